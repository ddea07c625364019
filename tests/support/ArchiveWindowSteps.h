// Steps of the window's "Читать архив" on loop 1 against the simulator, shared by the tests of the
// read through an archive store, whichever store it is.
#pragma once

#include "Archive.h"
#include "SimulatedController.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "state/archive/ArchiveTableView.h"

#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTest>

// Presses "Читать архив" of loop 1 and waits until the read has ended.
inline void ReadLoopOneArchive(MainWindow &form, SimulatedController &sim)
{
    sim.Controller().ClearRequests();
    Control<QTabWidget>(&form, "PageControl1")->setCurrentWidget(Control<QWidget>(&form, "TabState1"));
    QTest::mouseClick(Control<QPushButton>(&form, "btnGetArch1"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !form.ArchReadRun(); }, 60000));
}

// Data ring blocks of loop 1 asked for in the last read (the settings archive's two are not).
inline int LoopOneRingBlocksAsked(const SimulatedController &sim)
{
    int blocks = 0;
    for (const std::vector<std::uint8_t> &data : sim.Sent(CMD_ARCH_BLOCK_RD))
        if (data.size() == 5 && data[2] == 0 && (data[0] | data[1] << 8) >= kSettingsArchiveSize)
            ++blocks;
    return blocks;
}

// Every cell of loop 1's archive grid, row by row.
inline QStringList LoopOneArchiveCells(MainWindow &form)
{
    const ArchiveTableView *grid = Control<ArchiveTableView>(&form, "sgArch1");
    QStringList cells;
    for (int row = 0; row < grid->RowCount(); ++row)
        for (int column = 0; column < grid->ColCount(); ++column)
            cells << grid->Cells(column, row);
    return cells;
}
