// The archive part of the three state pages: the archive header ("Получить состояние архива"), the data
// archive read ("Читать архив": header, settings archive, then on the worker the 510 blocks, or those
// the archive store lacks), the archive clear ("Очистить архив") and the archive table. One object
// serves the three loops; each state page hands over its archive controls.
#pragma once

#include "ComData.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <array>

class ArchiveChartView;
class ArchiveTableView;
class QPushButton;
class StringGrid;
class ArchiveReader;
struct ArchiveReadEnd;
class PageHost;

// One state page's archive controls.
struct ArchiveControls {
    StringGrid *sgArchState = nullptr;
    ArchiveTableView *sgArch = nullptr;
    QPushButton *btnGetStateArch = nullptr;
    QPushButton *btnGetArch = nullptr;
    QPushButton *btnClrArch = nullptr;
    QPushButton *btnExportArch = nullptr;
    ArchiveChartView *chartArch = nullptr; // the archive table as a chart
};

class StateArchive : public QObject {
    Q_OBJECT

  public:
    // `storeFolder`: the archive store the data archive reads go through; empty: none.
    StateArchive(PageHost &host, std::array<LoopArchive, kLoopCount> &archives, const QString &storeFolder,
                 QObject *parent = nullptr);
    ~StateArchive() override;

    // Takes the loop's controls: sets up the grids and connects the buttons. Its page enables and
    // disables the header, read and clear buttons with its other exchange controls; the export button
    // stays as the reads leave it.
    void AddLoop(int loop, const ArchiveControls &controls);

    // A data archive read is under way (from the button press until its completion was handled).
    bool Reading() const { return readingLoop_ >= 0; }
    // Stops a running read and waits for the worker, before the window and the port go away. Its
    // reports are not handled any more.
    void StopRead();
    // "Отмена": the read ends after the block in progress; the table keeps what it showed.
    void CancelRead();

    // The handlers of the buttons; loop = the button's tag.
    void btnGetStateArchClick(int loop);
    void btnGetArchClick(int loop);
    void btnClrArchClick(int loop);

  private:
    // The worker's two reports.
    void ArchProgress(int percent);
    void ArchCompleted(const ArchiveReadEnd &end);

    void SetupArchStateGrid(StringGrid *grid);
    void ShowArchHeader(int loop);
    void ClearArchHeader(int loop);
    // Reads the header into the loop's archive and its grid; answers success. Shows the outcome text.
    bool ReadArchHeaderShown(int loop);
    // After a failed read: what the export button will write, for the status bar.
    QString KeptExportText(int loop) const;
    // Ends a read early or late: the export button as it was, polling as on a page change.
    void EndRead();
    void SetExportEnabled(int loop, bool enabled);

    PageHost &host_;
    std::array<LoopArchive, kLoopCount> &archives_;
    std::array<ArchiveControls, kLoopCount> controls_{};
    std::array<bool, kLoopCount> exportEnabled_{}; // a read found records
    const QString storeFolder_;
    SettingsArchive settingsRead_;                 // of the read under way, taken over with its table
    QPointer<ArchiveReader> worker_;
    QElapsedTimer readClock_; // since the first block was asked for
    int readingLoop_ = -1;    // ArchLoop while a read runs
    bool stopped_ = false;    // the window is going away
};
