// The window's status bar and what it lends the pages (PageHost): the window's line, the outcome text, the parent of their
// dialogs, a data archive read's progress bar, time left and "Отмена", the notes on what is set by hand,
// and the line's busy state.
#pragma once

#include "pages/PageHost.h"
#include "widgets/ElidedLabel.h" // the indicators it keeps in their place, the window's too

#include <QObject>

class ExchangeGuard;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

class StatusArea : public QObject, public PageHost {
    Q_OBJECT

  public:
    // Adds its parts to the bar after those there already; dialogs go on window; the pages exchange on
    // line, each exchange run by the guard.
    StatusArea(SerialLine &line, ExchangeGuard &guard, QStatusBar &bar, QWidget &window);

    SerialLine &Line() override { return line_; }

    void SetStatus(const QString &text) override;
    QString Status() const;
    void ShowEntryError(const QString &error) override;
    void RepaintStatus() override;
    QWidget *DialogParent() override { return &window_; }
    void SetProgress(int percent) override;
    void SetTimeLeft(const QString &text) override;

    bool ExchangeBusy() const override;
    void StopPolls() override;
    bool ExchangeStopped() const override;
    void WhenLineFree(const std::function<void()> &then) override;
    // The data archive is being read: the line is busy, and the read's progress shows.
    bool ArchiveReading() const { return archiveReading_; }
    void SetArchiveReading(bool reading);

    // The notes on what is set by hand, beside the status text; hidden when there is none.
    void ShowHandNotes(const QStringList &notes);

  protected:
    // The indicators beside the status text share at most a third of the bar each: the outcome of an
    // action always keeps most of it.
    bool eventFilter(QObject *watched, QEvent *event) override;

  signals:
    // "Отмена" of the read's progress.
    void CancelReadClicked();

  protected:
    bool Run(ExchangeKind kind, const std::function<void()> &exchange) override;

  private:
    SerialLine &line_;
    ExchangeGuard &guard_;
    QStatusBar &bar_;
    QWidget &window_;
    QProgressBar *progressBar_;
    QLabel *timeLeft_;
    ElidedLabel *handStates_;
    QLabel *exchangeStep_;
    QPushButton *cancelRead_;
    QString entryError_; // the refusal last shown
    bool archiveReading_ = false;
};
