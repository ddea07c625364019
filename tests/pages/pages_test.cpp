// The pages of the window: one class per kind, the loop pages named for their loop from one table.
#include "ArchGrid.h"
#include "LoopPage.h"
#include "Main_unit.h"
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
        settings_.write(QStringLiteral("[General]\nCOM port=0\nTesting=1\n") + PortsSection());
        window_ = std::make_unique<TForm1>(settings_.path());
    }

    // The one control of that name in the whole window, on the page given.
    template <class T> T *Only(const QString &name, const QWidget *page)
    {
        const QList<T *> found = window_->findChildren<T *>(name);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        if (found.size() != 1)
            return nullptr;
        EXPECT_TRUE(page->isAncestorOf(found[0])) << name.toStdString();
        return found[0];
    }

    TempSettings settings_;
    std::unique_ptr<TForm1> window_;
};

TEST_F(Pages, EachLoopPageNamesItsControlsForItsLoop)
{
    for (int loop = 0; loop < 3; ++loop) {
        SCOPED_TRACE(loop);
        const QString n = QString::number(loop + 1);
        auto *page = Control<LoopPage>(window_.get(), qPrintable(QStringLiteral("TabLoop") + n));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->LoopIndex(), loop);
        EXPECT_EQ(page->property("tag").toInt(), loop);
        for (const QString &grid : {QStringLiteral("sgParamsLoop"), QStringLiteral("sgRelayPrm"),
                                    QStringLiteral("sgBack"), QStringLiteral("sgShedule")}) {
            auto *control = Only<StringGrid>(grid + n, page);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->property("tag").toInt(), loop);
            EXPECT_FALSE(control->accessibleName().isEmpty()) << grid.toStdString();
        }
        // The parameter editor of the first loop has no number.
        auto *edit =
            Only<QLineEdit>(loop == 0 ? QStringLiteral("edParam") : QStringLiteral("edParam") + n, page);
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->isHidden());
        EXPECT_NE(Only<QLineEdit>(QStringLiteral("edBack") + n, page), nullptr);
    }
}

TEST_F(Pages, EachStatePageNamesItsControlsForItsLoop)
{
    for (int loop = 0; loop < 3; ++loop) {
        SCOPED_TRACE(loop);
        const QString n = QString::number(loop + 1);
        auto *page = Control<StatePage>(window_.get(), qPrintable(QStringLiteral("TabState") + n));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->LoopIndex(), loop);
        EXPECT_EQ(page->property("tag").toInt(), loop);
        for (const QString &grid : {QStringLiteral("sgState"), QStringLiteral("sgArchState")}) {
            auto *control = Only<StringGrid>(grid + n, page);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->property("tag").toInt(), loop);
        }
        // The archive table has a model of its own behind the same cell interface.
        auto *archive = Only<ArchGrid>(QStringLiteral("sgArch") + n, page);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(archive->property("tag").toInt(), loop);
        for (const QString &button : {QStringLiteral("btnGetStateArch"), QStringLiteral("btnGetArch"),
                                      QStringLiteral("btnClrArch"), QStringLiteral("btnExportArch")}) {
            auto *control = Only<QPushButton>(button + n, page);
            ASSERT_NE(control, nullptr);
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
    const char *buttons[] = {"btnCommonRD", "btnCommonWR", "btnSensRead", "btnCorrWR"};
    const char *menus[] = {"COMSelector", "BaudSelector"};
    window_->SetArchReadRun(true);
    EXPECT_TRUE(window_->ArchReadRun());
    EXPECT_TRUE(window_->ExchangeBusy());
    for (const char *button : buttons)
        EXPECT_FALSE(Control<QPushButton>(window_.get(), button)->isEnabled()) << button;
    for (const char *menu : menus)
        EXPECT_FALSE(Control<QMenu>(window_.get(), menu)->isEnabled()) << menu;

    window_->SetArchReadRun(false);
    EXPECT_FALSE(window_->ArchReadRun());
    EXPECT_FALSE(window_->ExchangeBusy());
    for (const char *button : buttons)
        EXPECT_TRUE(Control<QPushButton>(window_.get(), button)->isEnabled()) << button;
    for (const char *menu : menus)
        EXPECT_TRUE(Control<QMenu>(window_.get(), menu)->isEnabled()) << menu;
}

} // namespace
