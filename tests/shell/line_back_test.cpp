// The line indicator as assistive technology reads it, and a controller whose adapter goes away and
// comes back: the port chosen again says so and the state page polls again.
#include "SimulatedController.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace {

// What a screen reader is told of the indicator: its name and its description.
std::pair<QString, QString> Accessible(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? std::pair{face->text(QAccessible::Name), face->text(QAccessible::Description)}
                : std::pair<QString, QString>{};
}

TEST(LineBack, IndicatorsStateReachesAssistiveTechnologyAndTheSamePortResumesPolling)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("km3040-port"));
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

    Control<QTabWidget>(&form, "PageControl1")->setCurrentWidget(Control<QWidget>(&form, "TabState1"));
    ASSERT_TRUE(polling->isActive());
    EXPECT_TRUE(WaitFor([&] { return accessibleState() == QStringLiteral("COM1 @ 115200: Связь есть"); }))
        << accessibleState().toStdString();

    controller.reset(); // the adapter is pulled out under polling
    ASSERT_TRUE(WaitFor([&] { return form.Status().contains(QStringLiteral("пропало")); }, 5000))
        << form.Status().toStdString();
    EXPECT_FALSE(polling->isActive());
    EXPECT_EQ(accessibleState(), QStringLiteral("COM1: Порт закрыт"));

    controller.emplace();
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(controller->Device(), link));
    Control<QAction>(&form, "rgCOM1")->trigger();
    ASSERT_EQ(form.OpenPortNumber(), 1);
    EXPECT_EQ(form.Status(), QStringLiteral("Порт COM1 снова открыт"));
    EXPECT_TRUE(polling->isActive()) << "polling goes on without a press of its button";
    EXPECT_TRUE(WaitFor([&] { return accessibleState() == QStringLiteral("COM1 @ 115200: Связь есть"); }, 2500))
        << accessibleState().toStdString();
    EXPECT_TRUE(boxes.Seen().empty());
}

} // namespace
