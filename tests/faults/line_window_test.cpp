// The line as the engineer meets it in the window: a late answer that must not shift later exchanges,
// a refusal where loop parameters were asked for, values the controller holds outside their rows'
// limits, the line indicator, and a controller that goes away and comes back.
#include "SerialLine.h"
#include "SimulatedController.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

using km3040::Fault;
using km3040::FaultKind;

// Switching the page can itself talk to the controller: a state page makes its first poll within
// this call, so a test may read the status straight after it without waiting.
void ShowPage(MainWindow &form, const char *page)
{
    Control<QTabWidget>(&form, "PageControl1")->setCurrentWidget(Control<QWidget>(&form, page));
}

void Click(MainWindow &form, const char *button)
{
    QTest::mouseClick(Control<QPushButton>(&form, button), Qt::LeftButton);
}

QString Indicator(MainWindow &form)
{
    return Control<QLabel>(&form, "lblLine")->text();
}

// Compares the text in column 0 exactly and gives -1 when no row has it. Callers assert the result
// is not negative before they use it as a row, so a changed caption fails the test there.
int RowOf(StringGrid *grid, const QString &caption)
{
    for (int row = 0; row < grid->RowCount(); ++row)
        if (grid->Cells(0, row) == caption)
            return row;
    return -1;
}

// Answers the next message box named name with the button, as the engineer would click it.
void AnswerNextBox(const char *name, QMessageBox::StandardButton button)
{
    // The box runs its own event loop inside the click that opens it, so the test can't act until
    // it closes. Arm this before that click: the timer fires within the box's loop, and being
    // owned by qApp it outlives this function.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The cast gives null both when nothing modal is up and when the modal widget is no
        // message box. In those cases, or with another name, the timer just tries again 10 ms
        // later.
        if (!box || box->objectName() != QString::fromLatin1(name))
            return;
        box->button(button)->click();
        // Deleted later rather than at once, because this code runs inside the timer's own signal.
        // One call therefore answers one box.
        timer->deleteLater();
    });
    timer->start(10);
}

TEST(LineInWindow, LateStateAnswerLeavesTheNextLoopReadTrue)
{
    SimulatedController controller;
    TempSettings settings;
    MessageBoxWatcher boxes;
    // Set before the window exists, so the very first state poll is the exchange that meets it.
    controller.Controller().AddFault(CMD_LOOP_STATE_RD, Fault{FaultKind::LateAnswer});
    auto form = ShowWindowOn(controller, settings);
    ASSERT_EQ(form->OpenPortNumber(), 1);

    ShowPage(*form, "TabState1"); // the first poll gets no answer in time
    EXPECT_EQ(form->Status(), QStringLiteral("Ошибка приема"));
    ShowPage(*form, "TabLoop1");
    Click(*form, "btnGetParam1");

    // mode and t_cycle alone would not show that both exchanges kept their own answers; relay_mode
    // comes with the second parameter part, so it is compared as well.
    const LoopParams &program = form->Image().loops[0].params;
    const km3040::LoopParams truth = controller.With([](km3040::State &s) { return s.loops[0].params; });
    EXPECT_EQ(program.mode, truth.mode);
    EXPECT_EQ(program.t_cycle, truth.t_cycle);
    EXPECT_EQ(program.T_point, truth.T_point);
    EXPECT_EQ(program.relay_mode, truth.relay_mode);
    EXPECT_EQ(form->Status(), QStringLiteral("Расписание считано"));
    auto *grid = Control<StringGrid>(form.get(), "sgParamsLoop1");
    const int cycleRow = RowOf(grid, QStringLiteral("Время цикла, сек."));
    ASSERT_GE(cycleRow, 0);
    EXPECT_TRUE(grid->Item(1, cycleRow)->toolTip().isEmpty());
    // The record is not cleared in this test, so this covers every request since the window
    // opened.
    for (std::uint8_t command : controller.Commands())
        EXPECT_TRUE(command != CMD_PARAMS1_WR && command != CMD_PARAMS2_WR) << "nothing written unasked";
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST(LineInWindow, RefusalOfTheFirstPartKeepsTheLoopImage)
{
    SimulatedController controller;
    TempSettings settings;
    MessageBoxWatcher boxes;
    // The settings give loop 2 a known mode before any exchange, so an image overwritten by the
    // refusal would differ from it. Loop 2 is index 1 in the image.
    auto form = ShowWindowOn(controller, settings, QStringLiteral("[Loop2Params]\nmode=65\n"));
    ASSERT_EQ(form->OpenPortNumber(), 1);
    const LoopParams before = form->Image().loops[1].params;
    ASSERT_EQ(before.mode, 65); // a ventilation loop
    // The 2 is the code the refusal carries; the status below must repeat it as "код 2".
    controller.Controller().AddFault(CMD_PARAMS1_RD, Fault{FaultKind::Refuse, 2});

    ShowPage(*form, "TabLoop2");
    Click(*form, "btnGetParam2");
    EXPECT_EQ(form->Image().loops[1].params, before);
    EXPECT_TRUE(form->Status().startsWith(QStringLiteral("Ошибка приема: пришел ответ CMD_STATUS, код 2")))
        << form->Status().toStdString();
}

TEST(LineInWindow, ValuesOutsideTheirRangeAreFlaggedAndAWriteOfThemAsksFirst)
{
    SimulatedController controller;
    TempSettings settings;
    MessageBoxWatcher boxes;
    // Put straight into the controller's state, so the window meets the value only by reading it.
    // The grid shows tenths: -30718 becomes "-3071,8".
    controller.With([](km3040::State &s) { s.loops[0].params.t_cycle = -30718; });
    auto form = ShowWindowOn(controller, settings);
    ShowPage(*form, "TabLoop1");
    Click(*form, "btnGetParam1");

    EXPECT_EQ(form->Image().loops[0].params.t_cycle, -30718) << "kept as the controller sent it";
    EXPECT_TRUE(form->Status().contains(QStringLiteral("вне допустимого диапазона: Время цикла, сек.")))
        << form->Status().toStdString();
    auto *grid = Control<StringGrid>(form.get(), "sgParamsLoop1");
    const int cycleRow = RowOf(grid, QStringLiteral("Время цикла, сек."));
    ASSERT_GE(cycleRow, 0);
    EXPECT_EQ(grid->Cells(1, cycleRow), QStringLiteral("-3071,8"));
    EXPECT_EQ(grid->Item(1, cycleRow)->toolTip(), QStringLiteral("Вне допустимого диапазона"));

    // Closing the question is "Нет": nothing goes out.
    controller.Controller().ClearRequests();
    // The earlier read's requests were cleared just before, so any command found below would come
    // from this click. The question must also name the offending row.
    Click(*form, "btnSetParam1");
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_TRUE(boxes.Seen()[0].text.contains(QStringLiteral("Время цикла, сек.")));
    EXPECT_TRUE(controller.Commands().empty());
}

TEST(LineInWindow, OutOfRangeWriteGoesOutOnlyWhenConfirmed)
{
    SimulatedController controller;
    TempSettings settings;
    // The out-of-range value comes from the settings, so the program holds it without a read and
    // the controller gets it only through a confirmed write.
    auto form = ShowWindowOn(controller, settings, QStringLiteral("[Loop1Params]\nt_cycle=-1\n"));
    ShowPage(*form, "TabLoop1");
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        // Cleared on each pass, so the count below belongs to one answer: 0 after No, 1 after Yes.
        controller.Controller().ClearRequests();
        AnswerNextBox("OutOfRangeWrite", answer);
        Click(*form, "btnSetParam1");
        EXPECT_EQ(controller.Sent(CMD_PARAMS1_WR).size(), answer == QMessageBox::Yes ? 1u : 0u);
    }
    // The confirmed value arrives as it was, not pulled into the row's range.
    EXPECT_EQ(controller.With([](km3040::State &s) { return s.loops[0].params.t_cycle; }), -1);
}

TEST(LineInWindow, IndicatorFollowsPollingAndKeepsTheActionOutcome)
{
    SimulatedController controller;
    TempSettings settings;
    auto form = ShowWindowOn(controller, settings);
    auto *indicator = Control<QLabel>(form.get(), "lblLine");
    EXPECT_FALSE(indicator->accessibleName().isEmpty());
    EXPECT_EQ(Indicator(*form), QStringLiteral("COM1 @ 115200"));

    ShowPage(*form, "TabState1");
    Click(*form, "btnOpen1");
    EXPECT_EQ(form->Status(), QStringLiteral("Открывает"));
    // Counted after the action, so the wait below ends on a tick that came later than "Открывает".
    const auto ticks = controller.Sent(CMD_LOOP_STATE_RD).size();
    ASSERT_TRUE(WaitFor([&] { return controller.Sent(CMD_LOOP_STATE_RD).size() > ticks; }, 2500));
    // The wait ends once the request is recorded, which can be before the window has handled the
    // answer. This gives the tick time to finish, so a status it overwrote would show.
    Pump(50);
    EXPECT_EQ(form->Status(), QStringLiteral("Открывает")) << "a tick leaves the action's outcome";
    EXPECT_EQ(Indicator(*form), QStringLiteral("COM1 @ 115200: Связь есть"));

    // The last number is how many exchanges the fault meets: both reads below go unanswered, and
    // the indicator counts them as "(2)".
    controller.Controller().AddFault(CMD_HOLIDAY_RD, Fault{FaultKind::NoAnswer, 0, 2});
    ShowPage(*form, "TabCommon");
    Click(*form, "btnCommonRD");
    Click(*form, "btnCommonRD");
    Pump(20);
    EXPECT_EQ(Indicator(*form), QStringLiteral("COM1 @ 115200: Нет ответа (2)"));

    form->SelectPort(0);
    Pump(20);
    EXPECT_EQ(Indicator(*form), QStringLiteral("COM1: Порт закрыт"));
}

// Works the dialog "Задержка линии" as the engineer would once it is up: takes the delay offered.
void TakeOfferedLinkDelay()
{
    // The dialog holds up its caller as a message box does, so this too must be armed before the
    // action is triggered.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QStringLiteral("dlgLinkDelay"))
            return;
        QTest::mouseClick(Control<QPushButton>(dialog, "btnLinkDelaySuggested"), Qt::LeftButton);
        qobject_cast<QDialog *>(dialog)->accept();
        timer->deleteLater();
    });
    timer->start(10);
}

TEST(LineInWindow, LateAnswerOffersALinkDelayThatTheDialogKeepsForThePort)
{
    SimulatedController controller;
    TempSettings settings;
    auto form = ShowWindowOn(controller, settings);
    // One answer is held for 350 ms, beyond the 200 ms the read waits. The first click times out,
    // and the second finds that answer on the line.
    controller.Controller().AddFault(CMD_HOLIDAY_RD, Fault{FaultKind::Delay, 350, 1});
    ShowPage(*form, "TabCommon");
    Click(*form, "btnCommonRD"); // too late for its 200 ms
    Click(*form, "btnCommonRD"); // meets the late answer
    ASSERT_TRUE(WaitFor([&] { return Indicator(*form).contains(QStringLiteral("ответ пришел через")); }, 2000))
        << Indicator(*form).toStdString();
    // The simulator lets a delayed answer go as the next request comes: past the first one's 200 ms.
    const LineStatus status = form->Line().Status();
    // Kept now, because the checks after the dialog compare against it. The lateness is measured
    // and varies from run to run, so the expected delay is computed from it rather than written as
    // a fixed number.
    const int offered = status.suggestedLinkDelayMs;
    EXPECT_GE(status.lateAnswerMs, 200);
    EXPECT_EQ(offered, SuggestedLinkDelay(status.lateAnswerMs));
    EXPECT_TRUE(Indicator(*form).endsWith(QStringLiteral("задержка линии %1 мс").arg(offered)))
        << Indicator(*form).toStdString();

    TakeOfferedLinkDelay();
    Control<QAction>(form.get(), "actLinkDelay")->trigger();
    EXPECT_EQ(form->Line().LinkDelay(), offered);
    Pump(20);
    // Once the delay is in force, the indicator no longer offers it.
    EXPECT_FALSE(Indicator(*form).contains(QStringLiteral("задержка линии"))) << Indicator(*form).toStdString();

    // Kept for COM1: another port has none, COM1 has it again, and so has the settings file.
    form->SelectPort(0);
    EXPECT_EQ(form->Line().LinkDelay(), 0);
    form->SelectPort(1);
    EXPECT_EQ(form->Line().LinkDelay(), offered);
    // The window goes before the file is read, so anything it saves on closing is already there.
    form.reset();
    EXPECT_TRUE(settings.Read().contains(QStringLiteral("[LinkDelay]\r\nCOM1=%1").arg(offered)))
        << settings.Read().toStdString();
}

TEST(LineInWindow, VanishedControllerClosesThePortAndTheSameItemReconnects)
{
    QTemporaryDir dir;
    // The port's path is a link, so a new simulator with another device can later stand behind the
    // same COM1.
    const QString link = dir.filePath(QStringLiteral("km3040-port"));
    const QString later = dir.filePath(QStringLiteral("plugged-later"));
    // Optional, so the test can destroy the controller midway and build another in its place.
    std::optional<SimulatedController> controller(std::in_place);
    ASSERT_TRUE(QFile::link(controller->Device(), link));
    TempSettings settings;
    settings.Write(QStringLiteral("[General]\nCOM port=1\n") + PortsSection({{1, link}, {2, later}}));
    MessageBoxWatcher boxes;
    MainWindow form(settings.Path());
    form.show();
    ASSERT_EQ(form.OpenPortNumber(), 1);
    ShowPage(form, "TabState1");
    ASSERT_TRUE(Control<QTimer>(&form, "Timer1")->isActive());

    controller.reset(); // the other end of the line closes under polling
    EXPECT_TRUE(WaitFor(
        [&] {
            // Either text will do: a poll may go unanswered, or the closed line may be noticed
            // first.
            return Indicator(form).contains(QStringLiteral("Нет ответа")) ||
                   Indicator(form).contains(QStringLiteral("Порт закрыт"));
        },
        2000))
        << Indicator(form).toStdString();

    controller.emplace();
    // QFile::link does not replace an existing name, so the old link has to go first. Removing it
    // leaves its target alone.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(controller->Device(), link));
    Control<QAction>(&form, "rgCOM1")->trigger();
    ASSERT_EQ(form.OpenPortNumber(), 1);
    // The button toggles polling, so clicking it while polling already runs would stop it.
    if (!Control<QTimer>(&form, "Timer1")->isActive())
        Click(form, "btnPollingState1");
    EXPECT_TRUE(Control<QTimer>(&form, "Timer1")->isActive()) << form.Status().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Indicator(form) == QStringLiteral("COM1 @ 115200: Связь есть"); }, 2500))
        << Indicator(form).toStdString();

    // An adapter plugged in after start can be chosen once the menu has looked again.
    auto *com2 = Control<QAction>(&form, "rgCOM2");
    // Port 2's path names a link that does not exist yet, so its item starts out disabled.
    EXPECT_FALSE(com2->isEnabled());
    km3040::Controller second;
    // Declared after the controller it serves, so it is destroyed first.
    km3040::PtyServer server(second);
    ASSERT_TRUE(QFile::link(QString::fromStdString(server.DevicePath()), later));
    // Emitting the signal makes the menu look for ports again without opening a popup that would
    // wait for the user.
    emit Control<QMenu>(&form, "COMSelector")->aboutToShow();
    EXPECT_TRUE(com2->isEnabled());
    EXPECT_TRUE(Control<QAction>(&form, "rgCOM1")->isEnabled()) << "the open port stays choosable";
    EXPECT_TRUE(boxes.Seen().empty());
}

} // namespace
