// The archive panel of a state page, for its loop: the archive header ("Получить состояние архива"), the
// data archive read ("Читать архив": header, settings archive, then on the worker the 510 blocks, or
// those the archive store lacks), the archive clear ("Очистить архив") and the archive table and chart.
// The state page owns it and hands over its archive controls once it has made them.
#pragma once

#include "ComData.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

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
    // loop: 0..2, archive: the loop's archive in the data image. `storeFolder`: the archive store the data
    // archive reads go through; empty: none.
    StateArchive(int loop, PageHost &host, LoopArchive &archive, const QString &storeFolder,
                 QObject *parent = nullptr);
    ~StateArchive() override;

    // Takes the page's archive controls: sets up the grids and connects the buttons. The page enables
    // and disables the header, read and clear buttons with its other exchange controls; the export
    // button stays as the reads leave it.
    void TakeControls(const ArchiveControls &controls);

    // A data archive read is under way (from the button press until its completion was handled).
    bool Reading() const { return reading_; }
    // Stops a running read and waits for the worker, before the window and the port go away. Its
    // reports are not handled any more.
    void StopRead();
    // "Отмена": the read ends after the block in progress; the table keeps what it showed.
    void CancelRead();

  signals:
    // A data archive read starts (true) or has ended (false): the line is the read's meanwhile.
    void ReadRunning(bool running);

  private:
    void RefreshHeader();
    void StartRecordsRead();
    void ClearLoopArchive();

    // The worker's two reports.
    void ArchProgress(int percent);
    void ArchCompleted(const ArchiveReadEnd &end);

    void SetupArchStateGrid(StringGrid *grid);
    void ShowArchHeader();
    void ClearArchHeader();
    // Reads the header into the loop's archive and its grid; answers success. Shows the outcome text.
    bool ReadArchHeaderShown();
    // After a failed read: what the export button will write, for the status bar.
    QString KeptExportText() const;
    // Ends a read early or late: the export button as it was, the line given back.
    void EndRead();
    void SetExportEnabled(bool enabled);

    const int loop_;
    PageHost &host_;
    LoopArchive &archive_;
    ArchiveControls controls_;
    bool exportEnabled_ = false; // a read found records
    const QString storeFolder_;
    SettingsArchive settingsRead_; // of the read under way, taken over with its table
    QPointer<ArchiveReader> worker_;
    QElapsedTimer readClock_; // since the first block was asked for
    bool reading_ = false;
    bool stopped_ = false; // the window is going away
    bool cancelled_ = false; // "Отмена" came before the worker started: no further exchange of the read
};
