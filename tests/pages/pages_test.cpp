// The pages of the window: one class per kind, the loop pages named for their loop from one table.
#include "WindowTest.h"
#include "line/LineDialogs.h"
#include "loop/LoopPage.h"
#include "pages/DeferredPage.h"
#include "shell/MainWindow.h"
#include "state/StatePage.h"
#include "state/archive/ArchiveTableView.h"
#include "widgets/StringGrid.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>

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
        MakePageControls(window_.get());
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
        EXPECT_NE(qobject_cast<ArchiveTableView *>(window_->findChild<QWidget *>(QStringLiteral("sgArch") + n)),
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

// Start-up makes the page shown first; another page is made when it is first shown: whole, at the page
// control's size, its exchange buttons as the window last set them, its state grid captioned for the
// loop's type as it is then. Once the window has been painted, the pages not visited are made in the
// idle time.
TEST_F(Pages, APageIsMadeWhenFirstShownAndTheOthersOnceTheWindowIsPainted)
{
    auto *pages = Control<QTabWidget>(window_.get(), "PageControl1");
    QWidget *common = pages->currentWidget();
    const QList<DeferredPage *> deferred = window_->findChildren<DeferredPage *>();
    ASSERT_EQ(deferred.size(), 7); // three loop pages, three state pages, the test page
    for (const DeferredPage *page : deferred)
        EXPECT_FALSE(page->HasControls()) << page->objectName().toStdString();

    window_->show();
    window_->SetArchReadRun(true);
    for (const char *name : {"TabLoop2", "TabState2", "TabTesting"}) {
        QWidget *page = window_->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(page, nullptr) << name;
        pages->setCurrentWidget(page);
        EXPECT_EQ(page->geometry(), common->geometry()) << name;
        if (page->objectName() == QLatin1String("TabLoop2")) {
            auto *grid = window_->findChild<StringGrid *>(QStringLiteral("sgParamsLoop2"));
            ASSERT_NE(grid, nullptr);
            EXPECT_TRUE(grid->isVisible());
            EXPECT_FALSE(grid->Cells(0, 0).isEmpty());
            // An air heater from here on (as a read or a profile would make it), before its state page
            // is made.
            window_->Image().loops[1].params.mode |= 0x40;
            window_->SetupStateGrid(1);
        }
    }
    EXPECT_EQ(Control<StringGrid>(window_.get(), "sgState2")->Cells(0, 16),
              QStringLiteral("Состояние вентилятора"));
    const char *exchangeButtons[] = {"btnGetParam2", "btnSetParam2",  "btnPollingState2", "btnGetArch2",
                                     "btnClrArch2",  "btnValveAuto2", "btnSetTemp",       "btnStateTesting"};
    for (const char *button : exchangeButtons)
        EXPECT_FALSE(Control<QPushButton>(window_.get(), button)->isEnabled()) << button;
    window_->SetArchReadRun(false);
    for (const char *button : exchangeButtons)
        EXPECT_TRUE(Control<QPushButton>(window_.get(), button)->isEnabled()) << button;

    EXPECT_TRUE(WaitFor([&deferred] {
        return std::ranges::all_of(deferred, [](const DeferredPage *page) { return page->HasControls(); });
    }));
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

// The texts of the shown page that do not fit where they are shown: a grid cell narrower than any line
// of its text (which the grid would end with "…"), a column narrower than its heading, a button or
// label narrower than its caption; and a state grid's row shown without a caption.
QStringList CutTexts(QWidget *page)
{
    QStringList cut;
    for (QHeaderView *header : page->findChildren<QHeaderView *>()) {
        if (!header->isVisibleTo(page) || header->orientation() != Qt::Horizontal || !header->model())
            continue;
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int section = 0; section < header->count(); ++section) {
            const QString text = header->model()->headerData(section, Qt::Horizontal).toString();
            if (!header->isSectionHidden(section) &&
                header->fontMetrics().horizontalAdvance(text) + margin > header->sectionSize(section))
                cut << header->parentWidget()->objectName() + QLatin1String(": ") + text;
        }
    }
    for (StringGrid *grid : page->findChildren<StringGrid *>())
        if (grid->objectName().startsWith(QLatin1String("sgState")) && grid->isVisibleTo(page))
            for (int row = 0; row < grid->RowCount(); ++row)
                if (!grid->RowHidden(row) && grid->Cells(0, row).isEmpty())
                    cut << grid->objectName() + QStringLiteral(": row %1 without a caption").arg(row);
    for (StringGrid *grid : page->findChildren<StringGrid *>()) {
        if (!grid->isVisibleTo(page))
            continue;
        // The room an item view leaves on each side of a cell's text.
        const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid->Table()) + 1);
        for (int row = 0; row < grid->RowCount(); ++row)
            for (int col = 0; col < grid->ColCount(); ++col)
                for (const QString &line : grid->Cells(col, row).split(QLatin1Char('\n')))
                    if (grid->CellFontMetrics().horizontalAdvance(line) + margin > grid->ColWidth(col))
                        cut << grid->objectName() + QLatin1String(": ") + line;
    }
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(page) && button->width() < button->minimumSizeHint().width())
            cut << button->objectName() + QLatin1String(": ") + button->text();
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label->isVisibleTo(page) && !label->wordWrap() &&
            label->width() < label->minimumSizeHint().width())
            cut << label->objectName() + QLatin1String(": ") + label->text();
    return cut;
}

TEST_F(Pages, NoCaptionIsCutAtTheDefaultSizeNorMaximised)
{
    window_->show();
    auto *pages = window_->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    ASSERT_NE(pages, nullptr);
    const QSize defaultSize = window_->size();
    const auto checkEveryPage = [&](const char *loopType) {
        for (const bool maximised : {false, true}) {
            if (maximised) {
                window_->showMaximized();
            } else {
                window_->showNormal();
                window_->resize(defaultSize);
            }
            ASSERT_TRUE(WaitFor([&] { return window_->isMaximized() == maximised; }));
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                Pump();
                const QStringList cut = CutTexts(pages->widget(i));
                EXPECT_TRUE(cut.isEmpty()) << loopType << (maximised ? ", maximised, " : ", ")
                                           << pages->widget(i)->objectName().toStdString() << ": "
                                           << cut.join(QLatin1String("; ")).toStdString();
            }
        }
    };
    checkEveryPage("heating loops");
    // An air heater's captions are other ones: both loops become air heaters, as a read would make them.
    for (int loop : {0, 1}) {
        window_->Image().loops[static_cast<std::size_t>(loop)].params.mode = 0xE0;
        window_->findChild<LoopPage *>(QStringLiteral("TabLoop%1").arg(loop + 1))->FillLoopPage();
        window_->SetupStateGrid(loop);
    }
    ASSERT_EQ(Control<StringGrid>(window_.get(), "sgState1")->Cells(0, 16),
              QStringLiteral("Состояние вентилятора"));
    checkEveryPage("air heaters");
}

TEST_F(Pages, NoCaptionOfTheControllerSearchIsCut)
{
    ControllerScanDialog dialog(window_->Line(), window_.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QStringList cut = CutTexts(&dialog);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1String("; ")).toStdString();
}

} // namespace

namespace {

// The letter after a single '&' of a caption, in lower case; a null QChar without one.
QChar MnemonicLetter(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        ++i;
    }
    return {};
}

} // namespace

TEST_F(Pages, EveryButtonHasAMnemonicOfItsOwnOnItsPage)
{
    // Alt and a letter reach each button: on a page, the page's buttons, the status bar's and the menu
    // bar's first letters never share one; the traffic window's buttons are a group of their own.
    QMap<QChar, QString> menus;
    for (QAction *action : window_->findChild<QMenuBar *>(QStringLiteral("MainMenu1"))->actions())
        menus.insert(WithoutMnemonic(action->text()).at(0).toLower(), action->text());
    const QList<QPushButton *> statusButtons =
        window_->findChild<QStatusBar *>(QStringLiteral("StatusBar1"))->findChildren<QPushButton *>();
    ASSERT_FALSE(statusButtons.isEmpty());

    auto check = [&](const QString &group, const QList<QPushButton *> &buttons) {
        QMap<QChar, QString> taken = menus;
        for (QPushButton *button : buttons) {
            const QString name = group + QLatin1Char('/') + button->objectName();
            const QChar letter = MnemonicLetter(button->text());
            EXPECT_FALSE(letter.isNull()) << name.toStdString() << " has no mnemonic";
            if (letter.isNull())
                continue;
            EXPECT_FALSE(taken.contains(letter))
                << name.toStdString() << " shares Alt+" << QString(letter).toStdString() << " with "
                << taken.value(letter).toStdString();
            taken.insert(letter, button->objectName());
        }
    };
    auto *pages = window_->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    ASSERT_NE(pages, nullptr);
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QWidget *page = pages->widget(i);
        check(page->objectName(), page->findChildren<QPushButton *>() + statusButtons);
    }
    auto *traffic = window_->findChild<QDockWidget *>(QStringLiteral("TrafficDock"));
    ASSERT_NE(traffic, nullptr);
    check(traffic->objectName(), traffic->findChildren<QPushButton *>());
}
