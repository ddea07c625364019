// The pages of the window: one class per kind, the loop pages named for their loop from one table.
#include "ArchGrid.h"
#include "LoopPage.h"
#include "MainWindow.h"
#include "StatePage.h"
#include "StringGrid.h"
#include "WindowTest.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

namespace {

// A window on no port, with the test page shown.
class Pages : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings_.Write(QStringLiteral("[General]\nCOM port=0\nTesting=1\n") + PortsSection());
        window_ = std::make_unique<MainWindow>(settings_.Path());
    }

    // The page of that name for the loop: it knows its loop, and each control named is on it, the only
    // one of its name in the window, tagged with the loop.
    template <class Page> Page *LoopBound(const QString &pageName, int loop, const QStringList &controls)
    {
        auto *page = window_->findChild<Page *>(pageName);
        EXPECT_NE(page, nullptr) << pageName.toStdString();
        if (!page)
            return nullptr;
        EXPECT_EQ(page->LoopIndex(), loop);
        EXPECT_EQ(page->property("tag").toInt(), loop);
        for (const QString &name : controls) {
            const QList<QWidget *> found = window_->findChildren<QWidget *>(name);
            EXPECT_EQ(found.size(), 1) << name.toStdString();
            for (QWidget *control : found) {
                EXPECT_TRUE(page->isAncestorOf(control)) << name.toStdString();
                EXPECT_EQ(control->property("tag").toInt(), loop) << name.toStdString();
                EXPECT_FALSE(control->accessibleName().isEmpty()) << name.toStdString();
            }
        }
        return page;
    }

    TempSettings settings_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(Pages, EachLoopPageNamesItsControlsForItsLoop)
{
    for (int loop = 0; loop < 3; ++loop) {
        SCOPED_TRACE(loop);
        const QString n = QString::number(loop + 1);
        // The parameter editor of the first loop has no number.
        const QString edParam = loop == 0 ? QStringLiteral("edParam") : QStringLiteral("edParam") + n;
        auto *page =
            LoopBound<LoopPage>(QStringLiteral("TabLoop") + n, loop,
                                {QStringLiteral("sgParamsLoop") + n, QStringLiteral("sgRelayPrm") + n,
                                 QStringLiteral("sgBack") + n, QStringLiteral("sgShedule") + n, edParam,
                                 QStringLiteral("edBack") + n});
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->findChild<QLineEdit *>(edParam)->isHidden());
    }
}

TEST_F(Pages, EachStatePageNamesItsControlsForItsLoop)
{
    for (int loop = 0; loop < 3; ++loop) {
        SCOPED_TRACE(loop);
        const QString n = QString::number(loop + 1);
        auto *page = LoopBound<StatePage>(
            QStringLiteral("TabState") + n, loop,
            {QStringLiteral("sgState") + n, QStringLiteral("sgArchState") + n, QStringLiteral("sgArch") + n});
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->StateGrid()->objectName(), QStringLiteral("sgState") + n);
        // The archive table has a model of its own behind the same cell interface.
        EXPECT_NE(qobject_cast<ArchGrid *>(window_->findChild<QWidget *>(QStringLiteral("sgArch") + n)),
                  nullptr);
        for (const QString &button : {QStringLiteral("btnGetStateArch"), QStringLiteral("btnGetArch"),
                                      QStringLiteral("btnClrArch"), QStringLiteral("btnExportArch")}) {
            auto *control = window_->findChild<QPushButton *>(button + n);
            ASSERT_NE(control, nullptr) << button.toStdString();
            EXPECT_TRUE(page->isAncestorOf(control));
            EXPECT_EQ(control->property("tag").toInt(), loop);
            EXPECT_FALSE(control->text().isEmpty());
        }
        const QList<QLabel *> labels = page->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
            return label->text() == QStringLiteral("Архив контура ") + n;
        }));
    }
    EXPECT_EQ(Control<StringGrid>(window_.get(), "sgTestingState")->property("tag").toInt(), 3);
}

TEST_F(Pages, ArchiveReadDisablesEveryExchangeControlAndPortMenu)
{
    // Whether each control that starts an exchange (or changes the line) can be used.
    const auto usable = [this] {
        std::vector<bool> enabled;
        for (const char *button : {"btnCommonRD", "btnCommonWR", "btnSensRead", "btnCorrWR"})
            enabled.push_back(Control<QPushButton>(window_.get(), button)->isEnabled());
        for (const char *menu : {"COMSelector", "BaudSelector"})
            enabled.push_back(Control<QMenu>(window_.get(), menu)->isEnabled());
        return enabled;
    };
    ASSERT_EQ(usable(), std::vector<bool>(6, true));
    window_->SetArchReadRun(true);
    EXPECT_TRUE(window_->ArchReadRun());
    EXPECT_TRUE(window_->ExchangeBusy());
    EXPECT_EQ(usable(), std::vector<bool>(6, false));

    window_->SetArchReadRun(false);
    EXPECT_FALSE(window_->ArchReadRun());
    EXPECT_FALSE(window_->ExchangeBusy());
    EXPECT_EQ(usable(), std::vector<bool>(6, true));
}

} // namespace
