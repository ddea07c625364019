// The line indicator as assistive technology reads it, and a controller whose adapter goes away and
// comes back: the port chosen again says so and the state page polls again.
#include "SimulatedController.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace {

// What a screen reader is told of the indicator: its name and its description.
std::pair<QString, QString> Accessible(QWidget *widget)
{
    // Without an interface the answer is two empty strings, so a comparison fails with a readable
    // difference instead of a null pointer being used.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? std::pair{face->text(QAccessible::Name), face->text(QAccessible::Description)}
                : std::pair<QString, QString>{};
}

TEST(LineBack, IndicatorsStateReachesAssistiveTechnologyAndTheSamePortResumesPolling)
{
    QTemporaryDir dir;
    // The settings name this link, not the device itself, so COM1 keeps one path while the device
    // behind it is replaced.
    const QString link = dir.filePath(QStringLiteral("km3040-port"));
    // Optional, so that the controller can be destroyed and built anew while the window lives on.
    std::optional<SimulatedController> controller(std::in_place);
    ASSERT_TRUE(QFile::link(controller->Device(), link));
    TempSettings settings;
    settings.Write(QStringLiteral("[General]\nCOM port=1\n") + PortsSection({{1, link}}));
    MessageBoxWatcher boxes;
    MainWindow form(settings.Path());
    form.show();
    ASSERT_EQ(form.OpenPortNumber(), 1);
    auto *indicator = Control<QLabel>(&form, "lblLine");
    auto *polling = Control<QTimer>(&form, "Timer1");
    const auto accessibleState = [&] { return Accessible(indicator).second; };
    EXPECT_EQ(Accessible(indicator), (std::pair{QStringLiteral("Связь"), QStringLiteral("COM1 @ 115200")}));

    // Showing the state page is enough to have the timer running; no button is pressed.
    Control<QTabWidget>(&form, "PageControl1")->setCurrentWidget(Control<QWidget>(&form, "TabState1"));
    ASSERT_TRUE(polling->isActive());
    // The description starts as "COM1 @ 115200" and gains its last part only once polling has had
    // an answer, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return accessibleState() == QStringLiteral("COM1 @ 115200: Связь есть"); }))
        << accessibleState().toStdString();

    controller.reset(); // the adapter is pulled out under polling
    // The loss is noticed while events are processed, not at the reset. The checks on the timer
    // and the indicator hold only after this message has appeared.
    ASSERT_TRUE(WaitFor([&] { return form.Status().contains(QStringLiteral("пропало")); }, 5000))
        << form.Status().toStdString();
    EXPECT_FALSE(polling->isActive());
    EXPECT_EQ(accessibleState(), QStringLiteral("COM1: Порт закрыт"));

    controller.emplace();
    // The new controller may get another device name, so the link has to be made again;
    // QFile::link does not replace an existing one, hence the removal first.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(controller->Device(), link));
    // The same port is chosen again: the action has to reopen it although its number has not
    // changed. Port, message and timer are checked at once, so all three must be settled when
    // trigger() returns.
    Control<QAction>(&form, "rgCOM1")->trigger();
    ASSERT_EQ(form.OpenPortNumber(), 1);
    EXPECT_EQ(form.Status(), QStringLiteral("Порт COM1 снова открыт"));
    EXPECT_TRUE(polling->isActive()) << "polling goes on without a press of its button";
    EXPECT_TRUE(WaitFor([&] { return accessibleState() == QStringLiteral("COM1 @ 115200: Связь есть"); }, 2500))
        << accessibleState().toStdString();
    // Covers the whole run: neither the loss nor the return may stop the user with a message box.
    EXPECT_TRUE(boxes.Seen().empty());
}

} // namespace

TEST(LineBack, ALongLineStateLeavesTheOutcomeMostOfTheStatusBar)
{
    SimulatedController controller;
    TempSettings settings;
    settings.Write(QStringLiteral("[General]\nCOM port=1\n") + PortsSection(controller.Device()));
    MessageBoxWatcher boxes;
    MainWindow form(settings.Path());
    form.resize(700, 500);
    form.show();
    auto *indicator = Control<QLabel>(&form, "lblLine");
    auto *bar = Control<QStatusBar>(&form, "StatusBar1");
    // Changes still queued for the indicator are delivered now; later they could overwrite the
    // text set below.
    QApplication::processEvents(); // the line's own news first
    // A line state with every note it can carry, wider than the window.
    const QString state = QStringLiteral("COM1 @ 115200, адрес 17: Связь есть; адаптер возвращает эхо; ответ "
                                         "пришел через 4310 мс: задержка линии 4400 мс")
                              .repeated(2);
    indicator->setText(state);
    const QString outcome = QStringLiteral("Ошибка выполнения: расписание (ПНД); записаны: 1-я часть параметров, "
                                           "2-я часть параметров, график обратной воды");
    form.SetStatus(outcome);
    // A layout is normally redone when events are next processed; forcing it here keeps the widths
    // below from being stale.
    bar->layout()->activate();

    // For a bar 700 pixels wide the indicator may take at most 233 and must start at 442 or
    // further right (466 less an allowance of 24).
    EXPECT_LE(indicator->width(), bar->width() / 3);
    EXPECT_GE(indicator->geometry().left(), bar->width() * 2 / 3 - 24) << "the outcome keeps the rest";
    // The limit on width may shorten only what is drawn: text() must still return the full string.
    EXPECT_EQ(indicator->text(), state) << "the whole state stays for assistive technology";
    // The outcome may be too long for its share of the bar as well, so the tool tip has to carry
    // it in full.
    EXPECT_EQ(bar->toolTip(), outcome);
}
