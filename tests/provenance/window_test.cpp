// Nothing unseen goes to the controller, through the real window against the simulator: a write of
// values that were neither read from the connected controller nor entered nor opened asks first, and
// "Нет" sends none of them; a read that fails part way shows what it did not refresh; a refused entry
// stops the write that would send its group; values a failed poll left behind are shown as old; a
// profile holds only what was seen.
#include "Cp1251.h"
#include "IniFile.h"
#include "LoopGrids.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "pages/UnseenValues.h"
#include "profile/ProfileFiles.h"
#include "shell/MainWindow.h"
#include "widgets/AskToProceed.h"
#include "widgets/StringGrid.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using km3040::FaultKind;
using Bytes = std::vector<std::uint8_t>;

// The simulator keeps the comment as Cp1251 bytes, so expected text is converted before it is
// compared byte for byte with its state or with a sent request.
Bytes Cp1251Bytes(const char *utf8)
{
    const QByteArray bytes = ToCp1251(Q(utf8));
    return Bytes(bytes.begin(), bytes.end());
}

// Another controller than the one the settings file remembers: serial 3125, its own comment, address
// 5, corrections and a flow scale of its own.
void FillController(km3040::State &s)
{
    // Tests that fill the settings use SerNumber=3126, some with LinkAddr=2, so serial 3125 and
    // address 5 show at once whether a stale value reached the controller.
    s.serial = 3125;
    s.comment = Cp1251Bytes("Котельная №2");
    s.linkAddr = 5;
    s.password = 77;
    s.sensors[0].correction = -5;
    s.sensors[1].correction = 5;
    s.sensors[2].correction = 10;
    s.flows[1].scale = 25;
}

const std::vector<std::uint8_t> kIdentityWrites{CMD_SN_WR, CMD_COMMENT_WR, CMD_PASSWORD_WR, CMD_LINKADDR_WR,
                                                 CMD_CLOCK_WR};

// The tests drive the real window with mouse and keys and check the recorded questions, the status
// line, the marks on fields and cells, and the requests the simulator received. answer_ starts as
// false, which stands for "Нет", so a test has to set it to let unseen values through.
class UnseenValues : public ::testing::Test {
  protected:
    void SetUp() override
    {
        controller_.With(FillController);
        // The hook takes the place of the question's dialog: it records the text and returns
        // answer_ at once, so no test waits for a person to reply. It captures this and must
        // therefore not outlive the fixture.
        SetProceedQuestion([this](QWidget *, const QString &, const QString &text) {
            questions_ << text;
            return answer_;
        });
    }
    void TearDown() override
    {
        // The window goes first because questions_ and answer_ are declared after form_ and would
        // otherwise be destroyed before it. Then the hook is replaced by one that captures
        // nothing, as a later question would otherwise write into a dead fixture.
        form_.reset();
        SetProceedQuestion([](QWidget *, const QString &, const QString &) { return true; });
    }

    // The argument sections is settings text for the window to start with; without it the tests
    // expect the program's defaults. An ASSERT failing in here ends this helper, not the calling
    // test.
    void Open(const QString &sections = {})
    {
        form_ = ShowWindowOn(controller_, settings_, sections);
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        ASSERT_EQ(form_->OpenPortNumber(), 1);
        // Requests made while connecting are dropped here, which lets a test compare Commands()
        // with an exact list.
        controller_.Controller().ClearRequests();
    }

    template <class T> T *Get(const QString &name) { return Control<T>(form_.get(), name.toLatin1().constData()); }
    StringGrid *Grid(const QString &name) { return Get<StringGrid>(name); }
    void Click(const QString &button) { QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton); }
    void ShowPage(const QString &page)
    {
        Get<QTabWidget>(QStringLiteral("PageControl1"))->setCurrentWidget(form_->findChild<QWidget *>(page));
    }
    QString Status() const { return form_->Status(); }
    // Types over the first holiday with the page's cell editor and takes it with Enter.
    void EditFirstHoliday(const QString &text)
    {
        QTableWidget *table = Grid(QStringLiteral("sgHoliday"))->Table();
        // The model's index takes row then column, so this is row 0, column 1; StringGrid's Item
        // and Cells take the column first. The click opens edCommon over the cell.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(0, 1)).center());
        QLineEdit *editor = Get<QLineEdit>(QStringLiteral("edCommon"));
        ASSERT_TRUE(editor->isVisible());
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    bool Sent(std::uint8_t command) const { return !controller_.Sent(command).empty(); }
    bool SentAnyOf(const std::vector<std::uint8_t> &commands) const
    {
        return std::any_of(commands.begin(), commands.end(), [this](std::uint8_t c) { return Sent(c); });
    }
    // Whether a cell shows itself as not read (or not current), to the eye and to accessibility tools.
    static bool Marked(StringGrid *grid, int col, int row, const QString &reason)
    {
        // A cell without an item counts as not marked. The tooltip may hold other text next to the
        // reason, while the accessible description must be exactly the reason.
        const QTableWidgetItem *cell = grid->Item(col, row);
        return cell && cell->toolTip().contains(reason) &&
               cell->data(Qt::AccessibleDescriptionRole).toString() == reason;
    }

    SimulatedController controller_;
    TempSettings settings_;
    MessageBoxWatcher boxes_;
    std::unique_ptr<MainWindow> form_;
    QStringList questions_;
    bool answer_ = false;
};

// --- The general page. ---

TEST_F(UnseenValues, IdentityOfAnEarlierRunIsNotWrittenToAnotherController)
{
    // The settings remember controller 3126 while 3125 answers: the mismatch under which a general
    // write would give one device the number and address of another.
    Open(QStringLiteral("[General]\nSerNumber=3126\nLinkAddr=2\n"));
    Click(QStringLiteral("btnCommonWR"));

    ASSERT_EQ(questions_.size(), 1);
    EXPECT_TRUE(questions_[0].contains(Q("Серийный номер, комментарий, пароль, сетевой адрес и часы не считаны из этого "
                                         "регулятора: они из файла настроек (регулятор 3126).")))
        << questions_[0].toStdString();
    EXPECT_TRUE(questions_[0].contains(Q("Праздничные дни не считаны из этого регулятора")));
    EXPECT_TRUE(questions_[0].endsWith(Q("Записать?")));
    EXPECT_TRUE(controller_.Commands().empty()) << "\"Нет\" sends none of the groups";
    EXPECT_EQ(Status(), Q("Не записаны: Праздничные дни; Серийный номер, комментарий, пароль, сетевой адрес и часы"));
    controller_.With([](km3040::State &s) {
        EXPECT_EQ(s.serial, 3125);
        EXPECT_EQ(s.comment, Cp1251Bytes("Котельная №2"));
        EXPECT_EQ(s.linkAddr, 5);
    });

    // "Да" sends them, but never an empty comment that nobody read.
    answer_ = true;
    Click(QStringLiteral("btnCommonWR"));
    EXPECT_EQ(Status(), Q("Данные записаны в регулятор"));
    // Comparing the whole list checks order as well as content: holidays, serial, password,
    // address, clock, and no CMD_COMMENT_WR, because the settings gave no comment.
    EXPECT_EQ(controller_.Commands(), (Bytes{CMD_HOLIDAY_WR, CMD_SN_WR, CMD_PASSWORD_WR, CMD_LINKADDR_WR,
                                             CMD_CLOCK_WR}));
    controller_.With([](km3040::State &s) { EXPECT_EQ(s.comment, Cp1251Bytes("Котельная №2")); });
}

TEST_F(UnseenValues, AfterAReadTheGeneralWriteAsksNothing)
{
    Open(QStringLiteral("[General]\nSerNumber=3126\nLinkAddr=2\n"));
    Click(QStringLiteral("btnCommonRD"));
    ASSERT_EQ(Status(), Q("Данные считаны из регулятора"));
    controller_.Controller().ClearRequests();

    Click(QStringLiteral("btnCommonWR"));
    EXPECT_TRUE(questions_.isEmpty());
    EXPECT_EQ(Status(), Q("Данные записаны в регулятор"));
    EXPECT_EQ(controller_.Sent(CMD_COMMENT_WR).at(0), Cp1251Bytes("Котельная №2"));
    // The low byte goes first: 3125 = 0x0C35 is sent as 0x35, 0x0C. If nothing was sent, at(0)
    // throws, so a missing write fails the test too.
    EXPECT_EQ(controller_.Sent(CMD_SN_WR).at(0), (Bytes{0x35, 0x0C})); // 3125, its own
    EXPECT_EQ(controller_.Sent(CMD_LINKADDR_WR).at(0).back(), 5);
}

TEST_F(UnseenValues, TypedIdentityCountsAsEntered)
{
    Open(QStringLiteral("[General]\nSerNumber=3126\n"));
    QLineEdit *comment = Get<QLineEdit>(QStringLiteral("edComment"));
    comment->setFocus();
    QTest::keyClicks(comment, QStringLiteral("Boiler"));
    QTest::keyClick(comment, Qt::Key_Tab);
    EditFirstHoliday(QStringLiteral("5.3"));

    // One typed field covers its whole group: the comment vouches for the serial from the settings
    // too, and the typed holiday for the rest of the holidays. Without either of them the write
    // would ask.
    Click(QStringLiteral("btnCommonWR"));
    EXPECT_TRUE(questions_.isEmpty()) << questions_.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(controller_.Sent(CMD_COMMENT_WR).at(0), Cp1251Bytes("Boiler"));
}

// A read that fails part way: the fields it did not refresh are marked, the status names them, and the
// next write asks for the identity.
TEST_F(UnseenValues, FailedIdentityReadMarksTheFieldsItDidNotRefresh)
{
    Open(QStringLiteral("[General]\nSerNumber=3126\n"));
    // A fault holds its kind, an argument and the number of answers it applies to, so this one
    // loses the first password answer. Serial and comment were read before it and stay unmarked;
    // address and clock are not refreshed after it.
    controller_.Controller().AddFault(CMD_PASSWORD_RD, {FaultKind::NoAnswer, 0, 1});
    Click(QStringLiteral("btnCommonRD"));

    EXPECT_EQ(Status(), Q("Ошибка приема Password"));
    for (const char *field : {"edSerial", "edComment"})
        EXPECT_TRUE(Get<QLineEdit>(QLatin1String(field))->toolTip().isEmpty()) << field;
    for (const char *field : {"edPassword", "edNetAddr", "edClock"})
        EXPECT_EQ(Get<QLineEdit>(QLatin1String(field))->toolTip(), NotReadReason()) << field;

    controller_.Controller().ClearRequests();
    Click(QStringLiteral("btnCommonWR"));
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_FALSE(questions_[0].contains(Q("Праздничные дни"))) << "the holidays were read";
    EXPECT_TRUE(questions_[0].contains(Q("последнее чтение не удалось")));
    // The answer is still "Нет", which holds back the identity alone; the holidays, read before
    // the failure, are written without being named in the question.
    EXPECT_EQ(controller_.Commands(), (Bytes{CMD_HOLIDAY_WR}));

    // A read that succeeds clears the marks.
    Click(QStringLiteral("btnCommonRD"));
    EXPECT_TRUE(Get<QLineEdit>(QStringLiteral("edPassword"))->toolTip().isEmpty());
}

TEST_F(UnseenValues, RefusedFieldStopsTheWriteWithItsMessage)
{
    Open();
    Click(QStringLiteral("btnCommonRD"));
    controller_.Controller().ClearRequests();
    QLineEdit *password = Get<QLineEdit>(QStringLiteral("edPassword"));
    password->setFocus();
    password->selectAll();
    // 12345 is above the range 0-9999; leaving the field with Tab runs the check and puts the
    // message in the status.
    QTest::keyClicks(password, QStringLiteral("12345"));
    QTest::keyClick(password, Qt::Key_Tab);
    ASSERT_EQ(Status(), Q("Недопустимый пароль (0-9999)"));

    Click(QStringLiteral("btnCommonWR"));
    // The write has to stop at the refused field: the message stands, nothing is sent, and the
    // field has the focus with its text intact so that the entry can be corrected.
    EXPECT_EQ(Status(), Q("Недопустимый пароль (0-9999)"));
    EXPECT_TRUE(controller_.Commands().empty());
    EXPECT_EQ(QApplication::focusWidget(), password);
    EXPECT_EQ(password->text(), QStringLiteral("12345"));
}

TEST_F(UnseenValues, CorrectionsAreNotWrittenUntilReadWithTheSensors)
{
    Open();
    Click(QStringLiteral("btnCommonRD")); // reads no corrections
    controller_.Controller().ClearRequests();

    Click(QStringLiteral("btnCorrWR"));
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_TRUE(questions_[0].startsWith(Q("Корректировки датчиков и масштабы расхода не считаны из этого "
                                           "регулятора: они из значений программы по умолчанию.")))
        << questions_[0].toStdString();
    EXPECT_TRUE(controller_.Commands().empty());
    EXPECT_EQ(Status(), Q("Не записаны: Корректировки датчиков и масштабы расхода"));

    Click(QStringLiteral("btnSensRead")); // with corrections; polling starts
    Click(QStringLiteral("btnSensRead")); // and stops
    controller_.Controller().ClearRequests();
    Click(QStringLiteral("btnCorrWR"));
    EXPECT_EQ(questions_.size(), 1) << "no second question";
    EXPECT_EQ(Status(), Q("Все корректировки записаны"));
    // The values written are the ones just read, so the simulator still holds -5, 10 and 25;
    // defaults sent by mistake would show here.
    controller_.With([](km3040::State &s) {
        EXPECT_EQ(s.sensors[0].correction, -5);
        EXPECT_EQ(s.sensors[2].correction, 10);
        EXPECT_EQ(s.flows[1].scale, 25);
    });
}

TEST_F(UnseenValues, FailedSensorReadMarksTheCorrectionsItDidNotRefresh)
{
    Open();
    // Faults for one command are used in turn: the delay lets five temperature answers through,
    // then the sixth is lost. Row 5 is therefore refreshed and row 6 is not.
    controller_.Controller().AddFault(CMD_THERMO_RD, {FaultKind::Delay, 1, 5});
    controller_.Controller().AddFault(CMD_THERMO_RD, {FaultKind::NoAnswer, 0, 1});
    Click(QStringLiteral("btnSensRead"));

    StringGrid *thermo = Grid(QStringLiteral("sgThermo"));
    EXPECT_FALSE(Marked(thermo, 2, 5, NotReadReason()));
    EXPECT_TRUE(Marked(thermo, 2, 6, NotReadReason()));
    // Column 2 holds the corrections and gets the not-read reason; column 1 holds the measured
    // values, which are merely out of date.
    EXPECT_TRUE(Marked(thermo, 1, 6, NotCurrentReason()));
    EXPECT_TRUE(Marked(Grid(QStringLiteral("sgFlow")), 2, 1, NotReadReason()));
    Click(QStringLiteral("btnCorrWR"));
    // Five fresh corrections do not make the group seen; the failed read is enough for the write
    // to ask.
    EXPECT_EQ(questions_.size(), 1);
}

// --- The loop pages. ---

// What a loop read that fails at some steps marks and says, and what the next write then asks for.
struct LoopReadFault {
    const char *name;
    std::vector<std::pair<std::uint8_t, km3040::Fault>> faults;
    const char *status;
    // Each flag serves twice: it tells whether the read must mark that grid, and whether "Нет"
    // must then hold back that group's write.
    bool paramsMarked, curveMarked, scheduleMarked;
};

TEST_F(UnseenValues, FailedLoopReadMarksWhatItDidNotRefreshAndNamesEveryStep)
{
    // In the second case the answer is short by 3, so 40 - 3 = 37 bytes, and the read still goes
    // on to the curve; after its refusal the schedule is not refreshed either. In the last case
    // three setpoint answers pass and the fourth is lost, which is day 3 counted from 0, and the
    // schedule counts as not read.
    const LoopReadFault cases[] = {
        {"whole read", {}, "Расписание считано", false, false, false},
        {"part 1 short, curve refused",
         {{CMD_PARAMS1_RD, {FaultKind::ShortAnswer, 3, 1}}, {CMD_GRAF_RD, {FaultKind::Refuse, 0, 1}}},
         "1-я часть параметров канала считана не полностью: 37 байт из 40; "
         "Ошибка выполнения команды CMD_GRAF_RD",
         true,
         true,
         true},
        {"part 2 lost",
         {{CMD_PARAMS2_RD, {FaultKind::NoAnswer, 0, 1}}},
         "Ошибка приема",
         true,
         false,
         false},
        {"day 3 lost",
         {{CMD_SETPOINT_RD, {FaultKind::Delay, 1, 3}}, {CMD_SETPOINT_RD, {FaultKind::NoAnswer, 0, 1}}},
         "Ошибка приема",
         false,
         false,
         true},
    };
    for (const LoopReadFault &c : cases) {
        SCOPED_TRACE(c.name);
        // Question counts are per case, so those of the case before must go.
        questions_.clear();
        Open();
        ShowPage(QStringLiteral("TabLoop1"));
        // Faults are added after the window has connected, so its first requests cannot use them
        // up.
        for (const auto &[command, fault] : c.faults)
            controller_.Controller().AddFault(command, fault);
        Click(QStringLiteral("btnGetParam1"));
        EXPECT_EQ(Status(), Q(c.status));
        EXPECT_EQ(Marked(Grid(QStringLiteral("sgParamsLoop1")), 1, 1, NotReadReason()), c.paramsMarked);
        EXPECT_EQ(Marked(Grid(QStringLiteral("sgRelayPrm1")), 1, 0, NotReadReason()), c.paramsMarked);
        EXPECT_EQ(Marked(Grid(QStringLiteral("sgBack1")), 1, 0, NotReadReason()), c.curveMarked);
        EXPECT_EQ(Marked(Grid(QStringLiteral("sgShedule1")), 1, 1, NotReadReason()), c.scheduleMarked);

        // "Нет" sends none of the groups the read did not refresh; the others go.
        controller_.Controller().ClearFaults();
        controller_.Controller().ClearRequests();
        Click(QStringLiteral("btnSetParam1"));
        const bool anyMarked = c.paramsMarked || c.curveMarked || c.scheduleMarked;
        EXPECT_EQ(questions_.size(), anyMarked ? 1 : 0);
        // The parameters travel in two commands but form one group, so a failure in either part
        // holds back both.
        EXPECT_EQ(Sent(CMD_PARAMS1_WR) || Sent(CMD_PARAMS2_WR), !c.paramsMarked);
        EXPECT_EQ(Sent(CMD_GRAF_WR), !c.curveMarked);
        EXPECT_EQ(Sent(CMD_SETPOINT_WR), !c.scheduleMarked);
        // The writes above may have changed the simulator, so its values are filled in again once
        // the old window is gone and can no longer send.
        form_.reset();
        controller_.With(FillController);
    }
}

TEST_F(UnseenValues, LoopValuesFromTheSettingsFileAskBeforeTheyAreWritten)
{
    Open();
    ShowPage(QStringLiteral("TabLoop3"));
    Click(QStringLiteral("btnSetParam3"));
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_EQ(questions_[0], Q("Параметры контура 3 не считаны из этого регулятора: они из значений программы "
                               "по умолчанию.\nГрафик обратной воды контура 3 не считан из этого регулятора: он "
                               "из значений программы по умолчанию.\nРасписание контура 3 не считано из этого "
                               "регулятора: оно из значений программы по умолчанию.\nЗаписать?"));
    EXPECT_TRUE(controller_.Commands().empty());

    // An edited curve point is the engineer's: only it goes without asking... after "Нет" to the rest.
    QTableWidget *curve = Grid(QStringLiteral("sgBack3"))->Table();
    QTest::mouseClick(curve->viewport(), Qt::LeftButton, {}, curve->visualRect(curve->model()->index(0, 1)).center());
    QLineEdit *editor = Get<QLineEdit>(QStringLiteral("edBack3"));
    ASSERT_TRUE(editor->isVisible());
    editor->selectAll();
    // One typed point makes the whole curve count as entered, so it leaves the question and is
    // sent although "Нет" still holds back the other two groups.
    QTest::keyClicks(editor, QStringLiteral("45"));
    QTest::keyClick(editor, Qt::Key_Return);
    Click(QStringLiteral("btnSetParam3"));
    ASSERT_EQ(questions_.size(), 2);
    EXPECT_FALSE(questions_[1].contains(Q("График")));
    EXPECT_EQ(controller_.Commands(), (Bytes{CMD_GRAF_WR}));
    EXPECT_EQ(Status(), Q("График обратной воды записан; Не записаны: Параметры контура 3; Расписание контура 3"));

    // After a read everything writes as before.
    Click(QStringLiteral("btnGetParam3"));
    controller_.Controller().ClearRequests();
    Click(QStringLiteral("btnSetParam3"));
    EXPECT_EQ(questions_.size(), 2);
    EXPECT_EQ(Status(), Q("Расписание записано"));
    EXPECT_TRUE(Sent(CMD_PARAMS1_WR) && Sent(CMD_GRAF_WR) && Sent(CMD_SETPOINT_WR));
}

TEST_F(UnseenValues, RefusedCellEntryStopsTheLoopWrite)
{
    Open();
    ShowPage(QStringLiteral("TabLoop1"));
    Click(QStringLiteral("btnGetParam1"));
    controller_.Controller().ClearRequests();
    StringGrid *params = Grid(QStringLiteral("sgParamsLoop1"));
    // The rows of the parameter grid depend on the loop's kind, so the first numeric one is looked
    // up instead of using a fixed number. The kind is taken from the image as the read above left
    // it.
    const auto rows = GridRows(LoopGrid::Params, LoopKindOf(0, form_->Image().loops[0].params));
    const int row = static_cast<int>(std::find_if(rows.begin(), rows.end(),
                                                  [](const GridRow &r) { return r.kind == RowKind::Number; }) -
                                     rows.begin());
    QTableWidget *table = params->Table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 1)).center());
    QLineEdit *editor = Get<QLineEdit>(QStringLiteral("edParam"));
    ASSERT_TRUE(editor->isVisible());
    editor->selectAll();
    // No Enter follows: the text is still in the open editor when write is clicked, and the write
    // has to check it first and stop when it is refused.
    QTest::keyClicks(editor, QStringLiteral("abc"));

    Click(QStringLiteral("btnSetParam1"));
    EXPECT_EQ(Status(), Q("Недопустимое число"));
    EXPECT_TRUE(controller_.Commands().empty());
    EXPECT_TRUE(editor->isVisible());
}

// --- State values. ---

TEST_F(UnseenValues, StateValuesAFailedPollLeftBehindAreShownAsOld)
{
    Open();
    ShowPage(QStringLiteral("TabState1"));
    StringGrid *state = Grid(QStringLiteral("sgState1"));
    // Values arrive by polling once the page is shown, so the test waits for the first one;
    // without it there would be nothing to turn old.
    QTRY_VERIFY(!state->Cells(1, 0).isEmpty());
    EXPECT_FALSE(Marked(state, 1, 0, NotCurrentReason()));

    controller_.Controller().AddFault(CMD_LOOP_STATE_RD, {FaultKind::NoAnswer, 0, km3040::kAlways});
    // The wait is up to 10 seconds, against the 5 seconds of a plain QTRY_VERIFY, to give the poll
    // time to fail.
    QTRY_VERIFY_WITH_TIMEOUT(Marked(state, 1, 0, NotCurrentReason()), 10000);
    EXPECT_EQ(state->Item(1, 0)->foreground().color(), QColor(128, 128, 128));

    controller_.Controller().ClearFaults();
    // The button starts the polling again after the failure, and a fresh answer takes the mark
    // away.
    QTest::mouseClick(Get<QPushButton>(QStringLiteral("btnPollingState1")), Qt::LeftButton);
    QTRY_VERIFY(!Marked(state, 1, 0, NotCurrentReason()));
}

// --- Profiles. ---

TEST_F(UnseenValues, ProfileHoldsOnlyWhatWasSeenAndSaysWhatItLeftOut)
{
    Open();
    Click(QStringLiteral("btnCommonRD"));
    // Loop 3 is left out and the general read brings no corrections; these four groups are the
    // ones the status must name below.
    for (int loop : {1, 2}) {
        ShowPage(QStringLiteral("TabLoop%1").arg(loop));
        Click(QStringLiteral("btnGetParam%1").arg(loop));
    }
    ProfileFiles *profiles = form_->findChild<ProfileFiles *>();
    ASSERT_NE(profiles, nullptr);
    const QString path = QFileInfo(settings_.Path()).dir().filePath(QStringLiteral("site.ini"));
    ASSERT_TRUE(profiles->SaveAs(path));
    EXPECT_EQ(Status(), Q("Профиль сохранён: %1; не сохранены (не считаны, не введены): Корректировки датчиков "
                          "и масштабы расхода; Параметры контура 3; График обратной воды контура 3; "
                          "Расписание контура 3")
                            .arg(QDir::toNativeSeparators(path)));
    IniFile saved(path);
    ASSERT_TRUE(saved.Load());
    EXPECT_FALSE(saved.HasSection(QStringLiteral("Loop3Params")));
    // A null result means the key is absent; a stored default would later open as a seen value and
    // be written without asking.
    EXPECT_TRUE(saved.ReadString(QStringLiteral("General"), QStringLiteral("ThermoCorr0"), QString()).isNull());
    EXPECT_EQ(saved.ReadString(QStringLiteral("General"), QStringLiteral("SerNumber"), QString()), QStringLiteral("3125"));
    EXPECT_TRUE(saved.HasSection(QStringLiteral("Loop2Schedule")));

    // Opened in a new run, what it held writes without a question.
    form_.reset();
    Open();
    ASSERT_TRUE(form_->findChild<ProfileFiles *>()->Open(path));
    ShowPage(QStringLiteral("TabLoop2"));
    Click(QStringLiteral("btnSetParam2"));
    EXPECT_TRUE(questions_.isEmpty());
    EXPECT_EQ(Status(), Q("Расписание записано"));
}

} // namespace
