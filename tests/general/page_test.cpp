// The page "Общие" through the real window, against the controller simulator on a pseudo-terminal:
// buttons, fields, the shared cell editor, sensor polling and the general keys of the settings file.
#include "Cp1251.h"
#include "GeneralParams.h"
#include "LocaleScope.h"
#include "ScriptedPeer.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "widgets/StringGrid.h"
#ifdef HEATPILOT_OVER_GATEWAY
#include "Ser2NetGateway.h"
#endif

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono;
using km3040::Fault;
using km3040::FaultKind;
using Bytes = std::vector<std::uint8_t>;

// Encodes a UTF-8 literal in the one-byte code page in which the controller state keeps its texts,
// so a test can fill or compare those byte vectors directly. Each letter becomes one byte, which
// makes a position in the text also a position in the bytes.
Bytes Cp1251Bytes(const char *utf8)
{
    const QByteArray bytes = ToCp1251(Q(utf8));
    return Bytes(bytes.begin(), bytes.end());
}

// UTC is used so that equality and secsTo work on the bare calendar fields. With local time the
// results would depend on the time zone of the computer running the tests, and a daylight-saving
// change could shift them by an hour.
QDateTime Clock(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Builds the simulator's time from calendar parts: the date becomes a day count and the hours,
// minutes and seconds are added to it. The parts are taken as they are, so a test has to pass a
// date that exists.
km3040::LocalTime SimClock(int y, unsigned mo, unsigned d, int h, int mi, int s)
{
    return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// The way back from SimClock, so that both kinds of clock can be compared as QDateTime. The time
// is floored to its day, and what is left over is split into hours, minutes and seconds: a
// remainder of 86398 seconds gives 23:59:58.
QDateTime FromSimClock(km3040::LocalTime time)
{
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss t{time - day};
    return Clock(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())),
                 int(t.hours().count()), int(t.minutes().count()), int(t.seconds().count()));
}

// Types the text key by key; QTest has key codes for ASCII only, so other characters come as the
// text of a key event, as an input method delivers them.
void KeyIn(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // QTest::keyClick takes a char, so only characters below 0x80 can go that way. This also
        // gives them real key codes, which shortcuts and key handlers look at.
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, static_cast<char>(c.unicode()));
            continue;
        }
        // Key_unknown leaves the text as the only content of the event, so a line edit inserts the
        // character and no key binding matches. The events may live on the stack because sendEvent
        // delivers them before it returns and does not take ownership.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// What the simulated controller holds at the start of every test.
const char *const kVersion = "КМ-3040 в.2";
// The numero sign and the Cyrillic letters lie outside ASCII, so a read or write that skipped the
// code page conversion would show up in the comparisons.
const char *const kComment = "Котельная №1";

// Fills the state with values that differ from the window's defaults, so a test can tell a value
// that was read from one that was there before: serial 40000 against 0, password 1234 against
// 5947, address 17 against 0. The serial number is also above 32767, so handling it as a signed
// 16-bit number would fail.
void FillController(km3040::State &s)
{
    s.serial = 40000;
    s.version = Cp1251Bytes(kVersion);
    // Index 3 is just behind the hyphen, between the letters and "3040". The tests expect the
    // version without any trace of this byte, so it must not end the text early either.
    s.version.insert(s.version.begin() + 3, 0); // zero bytes are skipped
    s.comment = Cp1251Bytes(kComment);
    s.password = 1234;
    s.linkAddr = 17;
    s.clock = SimClock(2024, 3, 4, 10, 20, 30);
    s.holidays.fill(0);
    // A holiday is one 16-bit word with the month in the high byte and the day in the low one.
    // 0x0101 is shown as 01.01, and 0x0C19 has month 12 and day 25, shown as 25.12.
    s.holidays[0] = 0x0101;
    s.holidays[1] = 0x0C19;
    // Each sensor gets its own value in tenths of a degree, so a reading put in the wrong row is
    // noticed: sensor 4 holds 104 and shows as 10,4. The first four are then replaced by special
    // cases.
    for (int i = 0; i < km3040::kSensorCount; ++i)
        s.sensors[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>(100 + i), 0, 0};
    // A fault marker in place of a value, with 3 as the error code; the page shows it as "А
    // Err=3". The marker in the next sensor stands for no reading and shows as "--".
    s.sensors[0] = {km3040::kSensorFault, 0, 3};
    s.sensors[1] = {km3040::kNoValue, 0, 0};
    s.sensors[2] = {-200, 0, 0};
    // A reading with a correction, both in tenths: 215 and -5 come out on the page as 21,0, with
    // -0,5 in the correction column.
    s.sensors[3] = {215, -5, 0};
    // Flow value in tenths, then the scale: 123 shows as 12,3 and the scale as 10. The other two
    // flows cover zero and a negative value, which shows as -0,5.
    s.flows[0] = {123, 10};
    s.flows[1] = {0, 0};
    s.flows[2] = {-5, 1000};
}

// Fixture that drives the real window against a simulated controller. SetUp only fills the
// controller; each test calls Open or OpenOn itself, because the settings file must be complete
// before the window is built. Afterwards a test acts through Click, Type and EditCell, and looks
// at three places: the controls, the data behind them (Image) and what the controller received
// (Commands, Sent, With).
class GeneralPage : public ::testing::Test {
  protected:
    void SetUp() override { controller_.With(FillController); }
    // The window goes first, while the controller and the settings file still exist, because its
    // destruction writes that file. After Close() the pointer is already empty and this does
    // nothing.
    void TearDown() override { form_.reset(); }

    void Open(const QString &generalKeys = {}) { OpenOn(controller_.Device(), generalKeys); }

    // Opens the window on any device path, so a test can put its own far end in place of the
    // simulator. The generalKeys text lands inside [General], in front of the ports section, so
    // each key in it must be a full line with its newline. A failed ASSERT here leaves only this
    // function; the calling test runs on.
    void OpenOn(const QString &device, const QString &generalKeys = {})
    {
        settings_.Write(QStringLiteral("[General]\nCOM port=1\n") + generalKeys + PortsSection(PortFor(device)));
        form_ = std::make_unique<MainWindow>(settings_.Path());
        form_->show();
        form_->activateWindow();
        // QApplication::focusWidget gives null as long as no window of the program is active. The
        // tests that ask which control has the focus would fail at random without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }

#ifdef HEATPILOT_OVER_GATEWAY
    // The same tests with the controller behind ser2net (RFC 2217): COM1 is the gateway.
    QString PortFor(const QString &device)
    {
        // The gateway is kept in a member because it has to go on running after this call, for as
        // long as the window uses the returned URL.
        gateway_ = std::make_unique<gateway::Ser2Net>(device.toStdString(), gateway::Ser2Net::Mode::Rfc2217);
        return QString::fromStdString(gateway_->Url());
    }
    std::unique_ptr<gateway::Ser2Net> gateway_;
#else
    static QString PortFor(const QString &device) { return device; }
#endif

    // Ends the program the normal way: the settings file is written.
    void Close() { form_.reset(); }

    // Looks the control up anew on each call. Several tests close the window and open another, so
    // a control pointer kept across Close() would dangle.
    template <class T> T *Get(const char *name) { return Control<T>(form_.get(), name); }
    QLineEdit *Field(const char *name) { return Get<QLineEdit>(name); }
    StringGrid *Grid(const char *name) { return Get<StringGrid>(name); }
    QLineEdit *Editor() { return Field("edCommon"); }
    QTimer *Timer2() { return Get<QTimer>("Timer2"); }
    // A reference to the window's live data, not a copy. Tests rely on this to reset it in place
    // or to move clockTakenAt back, and the next click then works with the changed values.
    GeneralData &Image() { return form_->Image().general; }
    QString Status() const { return form_->Status(); }
    static QWidget *Focused() { return QApplication::focusWidget(); }

    // The exchange started by the button has run to its end when this returns, so the tests read
    // the status and the controller's requests on the very next line without waiting.
    void Click(const char *button) { QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton); }
    // Puts the focus into the field and replaces its text by typing.
    void Type(const char *field, const QString &text)
    {
        QLineEdit *edit = Field(field);
        // Moving the focus here makes the field that had it check and take its own entry, which is
        // why tests can fill several fields in a row without calling Leave. The entry typed now is
        // still pending: it reaches the data only when this field is left or Enter is pressed.
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        KeyIn(edit, text);
    }
    // Leaves by the Tab key as a user would, so the field's check runs. A field that refuses its
    // entry keeps the focus, so the caller can't assume that the focus has moved.
    void Leave(const char *field) { QTest::keyClick(Field(field), Qt::Key_Tab); }
    // The click goes to the viewport because that is the widget of a Qt item view that receives
    // mouse events, and visualRect is given in its coordinates. Note the order: these helpers take
    // column then row, the model takes row then column.
    void ClickCell(const char *grid, int col, int row)
    {
        QTableWidget *table = Grid(grid)->Table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, col)).center());
    }
    // Clicks the cell, types over the text of the editor that opens on it and presses Enter.
    void EditCell(const char *grid, int col, int row, const QString &text)
    {
        // Only plain ASCII text can be passed, because QTest::keyClicks types it. Nothing is
        // checked after Enter: for a refused entry the editor is still open and focused, and the
        // caller has to press Escape or mend the text. The ASSERTs return from this helper only,
        // not from the test.
        ClickCell(grid, col, row);
        ASSERT_TRUE(Editor()->isVisible()) << grid << " " << col << "," << row;
        ASSERT_EQ(Focused(), Editor());
        QTest::keyClicks(Editor(), text);
        QTest::keyClick(Editor(), Qt::Key_Return);
    }
    QString Cell(const char *grid, int col, int row) { return Grid(grid)->Cells(col, row); }
    // Returns the column without its heading rows. The holiday grid has no heading row, so its row
    // number is also the index in Image().holidays. The two sensor grids have one, so sensor 3
    // stands in row 4, while in the list returned here it is again element 3.
    QStringList Column(const char *grid, int col)
    {
        QStringList texts;
        for (int row = Grid(grid)->FixedRows(); row < Grid(grid)->RowCount(); ++row)
            texts << Cell(grid, col, row);
        return texts;
    }

    SimulatedController controller_;
    TempSettings settings_;
    MessageBoxWatcher boxes_;
    // Declared last and so destroyed first, before the message box watcher, the settings and the
    // controller that the window works with.
    std::unique_ptr<MainWindow> form_;
};

QStringList Repeated(const QString &text, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << text;
    return texts;
}

// --- Layout. ---

TEST_F(GeneralPage, FieldsCarryTheirLabelsAndGridsTheirHeadings)
{
    Open();
    const std::vector<std::pair<const char *, const char *>> fields{
        {"edSerial", "Серийный номер"}, {"edComment", "Комментарий"}, {"edPassword", "Пароль"},
        {"edNetAddr", "Сетевой адрес"}, {"edClock", "Часы"},
    };
    // Labels are matched by their buddy, not by their place or order. A label that merely stands
    // beside a field without being tied to it fails here, and its mnemonic would not lead to the
    // field.
    const QList<QLabel *> labels = form_->findChildren<QLabel *>();
    for (const auto &[name, caption] : fields) {
        const auto label =
            std::find_if(labels.begin(), labels.end(), [&](QLabel *l) { return l->buddy() == Field(name); });
        // Must stop the test, since the next line dereferences the iterator.
        ASSERT_NE(label, labels.end()) << name;
        EXPECT_EQ((*label)->text().remove(QLatin1Char('&')), Q(caption)) << name;
    }
    EXPECT_EQ(Grid("sgHoliday")->accessibleName(), Q("Празничные дни"));
    EXPECT_EQ(Grid("sgThermo")->accessibleName(), Q("Температурные датчики"));
    EXPECT_EQ(Grid("sgFlow")->accessibleName(), Q("Датчики расхода"));
    EXPECT_EQ(Get<QCheckBox>("cbSystemTime")->text(), Q("Использовать системное время"));
    EXPECT_TRUE(Get<QCheckBox>("cbSystemTime")->isChecked());
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnCommonRD")->text()), Q("Читать"));
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnCommonWR")->text()), Q("Записать"));
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnSensRead")->text()), Q("Опрос датчиков"));
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnCorrWR")->text()), Q("Запись корректировок"));
    EXPECT_FALSE(Editor()->isVisible());
}

TEST_F(GeneralPage, StartsFromTheDefaultsWithoutASettingsFile)
{
    Open();
    EXPECT_EQ(Field("edSerial")->text(), Q("0"));
    EXPECT_EQ(Field("edPassword")->text(), Q("5947"));
    EXPECT_EQ(Field("edNetAddr")->text(), Q("0"));
    EXPECT_EQ(Field("edComment")->text(), QString());
    // The data holds no clock until one is read or typed, although the field already shows the
    // computer's time. The write test for the clock depends on this difference.
    EXPECT_FALSE(Image().clock.isValid());
    const Checked<QDateTime> shown = CheckClock(Field("edClock")->text()); // the computer's time
    ASSERT_TRUE(shown);
    EXPECT_LE(std::abs(shown.value->secsTo(CurrentClock())), 5);

    QStringList titles;
    // The titles count from 1 while the data counts from 0, so "Дата 1" belongs to holidays[0] and
    // "Дата 16" to holidays[15].
    for (int row = 1; row <= 16; ++row)
        titles << QStringLiteral("Дата %1").arg(row);
    EXPECT_EQ(Column("sgHoliday", 0), titles);
    EXPECT_EQ(Column("sgHoliday", 1), Repeated(QStringLiteral("--.--"), 16));
    EXPECT_EQ(Cell("sgThermo", 0, 0), Q("Датчик"));
    EXPECT_EQ(Cell("sgThermo", 1, 0), Q("Температура"));
    EXPECT_EQ(Cell("sgThermo", 2, 0), Q("Коррекция"));
    EXPECT_EQ(Cell("sgThermo", 0, 14), Q("Tсетевая"));
    EXPECT_EQ(Column("sgThermo", 1), Repeated(QString(), 14)); // blank until the first read
    EXPECT_EQ(Column("sgThermo", 2), Repeated(Q("0,0"), 14));
    EXPECT_EQ(Cell("sgFlow", 1, 0), Q("Расход,м3/час"));
    EXPECT_EQ(Cell("sgFlow", 2, 0), Q("Имп/литр"));
    EXPECT_EQ(Column("sgFlow", 0), (QStringList{Q("Контур 1"), Q("Контур 2"), Q("Контур 3")}));
    EXPECT_EQ(Column("sgFlow", 1), Repeated(QString(), 3));
    EXPECT_EQ(Column("sgFlow", 2), Repeated(Q("10"), 3));
}

// --- "Читать" and "Записать". ---

TEST_F(GeneralPage, ReadShowsWhatTheControllerHolds)
{
    Open();
    Click("btnCommonRD");

    EXPECT_EQ(Status(), Q("Данные считаны из регулятора"));
    // Compares the whole list, so the order counts, and so does the absence of anything else:
    // opening the window has sent no request of its own. The numbers in ReadFailure::taken below
    // follow this same order, with the holidays as the step before the count starts.
    EXPECT_EQ(controller_.Commands(), (Bytes{CMD_HOLIDAY_RD, CMD_SN_RD, CMD_INFO_RD, CMD_COMMENT_RD,
                                             CMD_PASSWORD_RD, CMD_LINKADDR_RD, CMD_CLOCK_RD}));
    EXPECT_EQ(Field("edSerial")->text(), Q("40000"));
    EXPECT_EQ(Get<QLabel>("stVersion")->text(), Q(kVersion));
    EXPECT_EQ(Field("edComment")->text(), Q(kComment));
    EXPECT_EQ(Field("edPassword")->text(), Q("1234"));
    EXPECT_EQ(Field("edNetAddr")->text(), Q("17"));
    EXPECT_EQ(Field("edClock")->text(), Q("04.03.2024 10:20:30"));
    EXPECT_EQ(Column("sgHoliday", 1), QStringList({Q("01.01"), Q("25.12")}) + Repeated(Q("--.--"), 14));

    EXPECT_EQ(Image().serialNumber, 40000);
    EXPECT_EQ(Image().version, Q(kVersion));
    EXPECT_EQ(Image().comment, Q(kComment));
    EXPECT_EQ(Image().password, 1234);
    EXPECT_EQ(Image().netAddr, 17);
    EXPECT_EQ(Image().clock, Clock(2024, 3, 4, 10, 20, 30));
    EXPECT_EQ(Image().holidays[1], 0x0C19);
    EXPECT_EQ(Image().holidays[2], 0);
}

TEST_F(GeneralPage, WriteSendsWhatWasTypedInOrder)
{
    Open();
    Type("edSerial", QStringLiteral("4321"));
    Type("edComment", Q("Новая котельная"));
    Type("edPassword", QStringLiteral("42"));
    Type("edNetAddr", QStringLiteral("5"));
    // With the box checked the write would send the computer's time and the clock typed next would
    // be lost.
    Get<QCheckBox>("cbSystemTime")->setChecked(false);
    Type("edClock", QStringLiteral("31.12.2030 23:59:58"));
    // Row 2 is holidays[2]. The entry 8.3 is day 8, month 3, so the controller should end up with
    // 0x0308. The click on the grid also makes the clock field take its entry.
    EditCell("sgHoliday", 1, 2, QStringLiteral("8.3"));
    Click("btnCommonWR");

    EXPECT_EQ(Status(), Q("Данные записаны в регулятор"));
    EXPECT_EQ(controller_.Commands(), (Bytes{CMD_HOLIDAY_WR, CMD_SN_WR, CMD_COMMENT_WR, CMD_PASSWORD_WR,
                                             CMD_LINKADDR_WR, CMD_CLOCK_WR}));
    // The guard code goes out low byte first, followed by the one byte of the address.
    EXPECT_EQ(controller_.Sent(CMD_LINKADDR_WR).at(0), (Bytes{0xA5, 0x5A, 5}));          // guard code first
    // The bytes are second, minute, hour, day of the week, day, month and the year within the
    // century. The 2 is the day of the week, which the window has to work out from the date, as
    // nobody typed it.
    EXPECT_EQ(controller_.Sent(CMD_CLOCK_WR).at(0), (Bytes{58, 59, 23, 2, 31, 12, 30})); // a Tuesday
    controller_.With([](km3040::State &s) {
        EXPECT_EQ(s.serial, 4321);
        EXPECT_EQ(s.comment, Cp1251Bytes("Новая котельная"));
        EXPECT_EQ(s.password, 42);
        EXPECT_EQ(s.linkAddr, 5);
        EXPECT_EQ(FromSimClock(s.clock), Clock(2030, 12, 31, 23, 59, 58));
        EXPECT_EQ(s.holidays[2], 0x0308);
        EXPECT_EQ(s.holidays[0], kHolidayEmpty);
    });
}

TEST_F(GeneralPage, WrittenClockIsTheComputersUnlessOneWasSet)
{
    Open();
    // Unchecked and never set: the time of the write. The comment is empty and was never read, so it
    // is not sent at all: it would wipe the controller's own.
    Get<QCheckBox>("cbSystemTime")->setChecked(false);
    Click("btnCommonWR");
    ASSERT_EQ(Status(), Q("Данные записаны в регулятор"));
    EXPECT_TRUE(controller_.Sent(CMD_COMMENT_WR).empty());
    controller_.With(
        [](km3040::State &s) { EXPECT_LE(std::abs(FromSimClock(s.clock).secsTo(CurrentClock())), 5); });
    // The time sent was made up for this one write. Were it kept as a clock, it would count as one
    // that had been set, and the field would no longer stand for the computer's time.
    EXPECT_FALSE(Image().clock.isValid());

    // Checked: the computer's time even over a clock that was typed, and the field shows it.
    Type("edClock", QStringLiteral("01.01.2020 00:00:00"));
    // The field has to be left so that 2020 is really in the data before the box is checked.
    // Otherwise the test would not show that the computer's time wins over a set clock.
    Leave("edClock");
    ASSERT_EQ(Image().clock, Clock(2020, 1, 1, 0, 0, 0));
    Get<QCheckBox>("cbSystemTime")->setChecked(true);
    Click("btnCommonWR");
    ASSERT_EQ(Status(), Q("Данные записаны в регулятор"));
    EXPECT_LE(std::abs(Image().clock.secsTo(CurrentClock())), 5);
    EXPECT_EQ(Field("edClock")->text(), ClockText(Image().clock));
    // No tolerance here: the data must hold the very time that was sent, not a second look at the
    // computer's clock.
    controller_.With([this](km3040::State &s) { EXPECT_EQ(FromSimClock(s.clock), Image().clock); });
}

// One step of the read that goes wrong, and how many identity items were taken over before it
// (-1: the holidays failed).
struct ReadFailure {
    std::uint8_t command;
    FaultKind fault;
    const char *text;
    int taken;
};

TEST_F(GeneralPage, ReadStopsAtTheFirstFailingStepKeepingWhatItTook)
{
    // Rows follow the order of the read, and taken rises by one with each step. A damaged checksum
    // gives the same general message at each step. An intact answer with the wrong length or
    // command code gives the message of the step itself.
    const std::vector<ReadFailure> failures{
        {CMD_HOLIDAY_RD, FaultKind::BadCrc, "Ответ искажён", -1},
        {CMD_HOLIDAY_RD, FaultKind::ShortAnswer, "Ошибка выполнения команды чтения праздничных дней", -1},
        {CMD_SN_RD, FaultKind::BadCrc, "Ответ искажён", 0},
        {CMD_SN_RD, FaultKind::OtherCommand, "Ошибка чтения SN", 0},
        {CMD_INFO_RD, FaultKind::BadCrc, "Ответ искажён", 1},
        {CMD_INFO_RD, FaultKind::OtherCommand, "Ошибка чтения INFO", 1},
        {CMD_COMMENT_RD, FaultKind::BadCrc, "Ответ искажён", 2},
        {CMD_COMMENT_RD, FaultKind::OtherCommand, "Ошибка чтения Comment", 2},
        {CMD_PASSWORD_RD, FaultKind::BadCrc, "Ответ искажён", 3},
        {CMD_PASSWORD_RD, FaultKind::LongAnswer, "Ошибка чтения Password", 3},
        {CMD_LINKADDR_RD, FaultKind::BadCrc, "Ответ искажён", 4},
        {CMD_LINKADDR_RD, FaultKind::OtherCommand, "Ошибка чтения LinkAddr", 4},
        {CMD_CLOCK_RD, FaultKind::BadCrc, "Ответ искажён", 5},
        {CMD_CLOCK_RD, FaultKind::ShortAnswer, "Ошибка чтения ClockData", 5},
    };
    Open();
    for (const ReadFailure &failure : failures) {
        SCOPED_TRACE(failure.text);
        // Back to the defaults, so that values taken in the pass before can't be mistaken for ones
        // read now. The two "x" texts set next serve as markers that show whether the column was
        // emptied and the field refreshed.
        Image() = GeneralData{};
        Grid("sgHoliday")->SetCells(1, 0, QStringLiteral("x"));
        Field("edSerial")->setText(QStringLiteral("x"));
        controller_.Controller().ClearRequests();
        // The fault spoils one answer and is then used up. Later passes depend on this, because
        // they have to get through the steps that failed earlier in the table.
        controller_.Controller().AddFault(failure.command, Fault{failure.fault});

        Click("btnCommonRD");

        EXPECT_EQ(Status(), Q(failure.text));
        EXPECT_EQ(controller_.Commands().back(), failure.command); // nothing after the failing step
        // Each check below asks whether its item came before the failing step. With a failing
        // password read, taken is 3: serial number, version and comment are the controller's,
        // while the password is still 5947 and the address still 0.
        const int taken = failure.taken;
        if (taken < 0) {
            EXPECT_EQ(Column("sgHoliday", 1), Repeated(QString(), 16)); // emptied until the next read
            EXPECT_EQ(Image().holidays[0], kHolidayEmpty);
            EXPECT_EQ(Field("edSerial")->text(), QStringLiteral("x")); // the page is not refreshed
            continue;
        }
        EXPECT_EQ(Image().holidays[1], 0x0C19);
        EXPECT_EQ(Cell("sgHoliday", 1, 1), Q("25.12"));
        EXPECT_EQ(Image().serialNumber, taken > 0 ? 40000 : 0);
        EXPECT_EQ(Image().version, taken > 1 ? Q(kVersion) : QString());
        EXPECT_EQ(Image().comment, taken > 2 ? Q(kComment) : QString());
        EXPECT_EQ(Image().password, taken > 3 ? 1234 : 5947);
        EXPECT_EQ(Image().netAddr, taken > 4 ? 17 : 0);
        // The clock is the last step, so in none of these passes can it have been taken.
        EXPECT_FALSE(Image().clock.isValid());
        // The page shows the values read so far and the earlier ones for the rest.
        EXPECT_EQ(Field("edSerial")->text(), QString::number(Image().serialNumber));
        EXPECT_EQ(Get<QLabel>("stVersion")->text(), Image().version);
        EXPECT_EQ(Field("edPassword")->text(), QString::number(Image().password));
        EXPECT_EQ(Field("edNetAddr")->text(), QString::number(Image().netAddr));
    }
}

// No count of taken items is needed as in ReadFailure: a write is judged by the commands that
// reached the controller.
struct WriteFailure {
    std::uint8_t command;
    FaultKind fault;
    const char *text;
};

TEST_F(GeneralPage, WrittenClockRunsOnFromTheRead)
{
    Open();
    Get<QCheckBox>("cbSystemTime")->setChecked(false);
    Click("btnCommonRD");
    ASSERT_EQ(Image().clock, Clock(2024, 3, 4, 10, 20, 30));
    // Moving the moment of the read back has the same effect as waiting. The write should add the
    // time passed since then, so 10:20:30 becomes 10:33:30.
    Image().clockTakenAt -= minutes(13); // the engineer writes 13 minutes after the read
    Click("btnCommonWR");
    ASSERT_EQ(Status(), Q("Данные записаны в регулятор"));
    const Bytes sent = controller_.Sent(CMD_CLOCK_WR).at(0);
    ASSERT_EQ(sent.size(), 7u);
    // Bytes 0 to 2 are second, minute and hour. The expected 10:33:30 is 38010 seconds into the
    // day; the 2 seconds of tolerance cover the time the test itself takes between read and write.
    const int secondsSent = sent[2] * 3600 + sent[1] * 60 + sent[0];
    EXPECT_NEAR(secondsSent, 10 * 3600 + 33 * 60 + 30, 2) << "not the time of the read";
    const Checked<QDateTime> shown = CheckClock(Field("edClock")->text());
    ASSERT_TRUE(shown);
    EXPECT_NEAR(Clock(2024, 3, 4, 10, 33, 30).secsTo(*shown.value), 0, 2);
}

// A controller spoken to by its address on a shared line takes a new one: the clock after it, the
// window's line and the settings file follow it there.
TEST(GeneralPageOnASharedLine, AddressWriteTakesTheLineToTheNewAddress)
{
    // Set up by hand without the fixture, because here the controller's address and the
    // LineAddress key of the settings file must agree before the window opens: both are 2.
    km3040::Controller controller;
    controller.With([](km3040::State &s) {
        FillController(s);
        // These two lines have to come after FillController, which sets the address to 17.
        s.simulate = false;
        s.linkAddr = 2;
    });
    km3040::PtyServer server(std::vector<km3040::Controller *>{&controller});
    TempSettings settings;
    settings.Write(QStringLiteral("[General]\nCOM port=1\nLineAddress=2\n") +
                   PortsSection(QString::fromStdString(server.DevicePath())));
    MessageBoxWatcher boxes;
    auto form = std::make_unique<MainWindow>(settings.Path());
    form->show();
    ASSERT_EQ(form->OpenPortNumber(), 1);
    // Reading first fills the page with the controller's own values, so that the following write
    // changes nothing but the address.
    QTest::mouseClick(Control<QPushButton>(form.get(), "btnCommonRD"), Qt::LeftButton);
    ASSERT_EQ(form->Status(), Q("Данные считаны из регулятора"));
    QLineEdit *address = Control<QLineEdit>(form.get(), "edNetAddr");
    address->setFocus();
    address->selectAll();
    QTest::keyClicks(address, QStringLiteral("5"));
    QTest::keyClick(address, Qt::Key_Tab);

    QTest::mouseClick(Control<QPushButton>(form.get(), "btnCommonWR"), Qt::LeftButton);

    EXPECT_EQ(form->Status(), Q("Данные записаны в регулятор; регулятор теперь отвечает по адресу 5"));
    controller.With([](km3040::State &s) { EXPECT_EQ(s.linkAddr, 5); });
    EXPECT_FALSE(controller.Requests().empty());
    // The clock is written after the address. For this request to arrive, the window must have
    // turned to address 5 between two steps of the same write, not only at its end.
    EXPECT_EQ(controller.Requests().back().command, CMD_CLOCK_WR) << "the clock reached the new address";
    // A second read shows that the new address holds beyond the write that set it.
    QTest::mouseClick(Control<QPushButton>(form.get(), "btnCommonRD"), Qt::LeftButton);
    EXPECT_EQ(form->Status(), Q("Данные считаны из регулятора"));
    form.reset();
    EXPECT_EQ(settings.Value(QStringLiteral("General"), QStringLiteral("LineAddress")), QStringLiteral("5"));
}

TEST_F(GeneralPage, WriteStopsAtTheFirstFailingStep)
{
    // The full order of a write. Each pass expects the beginning of this list up to and including
    // the failing command.
    const Bytes order{CMD_HOLIDAY_WR,  CMD_SN_WR,       CMD_COMMENT_WR,
                      CMD_PASSWORD_WR, CMD_LINKADDR_WR, CMD_CLOCK_WR};
    const std::vector<WriteFailure> failures{
        {CMD_HOLIDAY_WR, FaultKind::Refuse, "Ошибка выполнения команды записи праздничных дней"},
        {CMD_HOLIDAY_WR, FaultKind::BadCrc, "Ответ искажён"},
        {CMD_SN_WR, FaultKind::Refuse, "Ошибка записи SN"},
        {CMD_SN_WR, FaultKind::BadCrc, "Ответ искажён"},
        {CMD_COMMENT_WR, FaultKind::OtherCommand, "Ошибка записи Comment"}, // an echo of its own code
        {CMD_PASSWORD_WR, FaultKind::Refuse, "Ошибка записи Password"},
        {CMD_LINKADDR_WR, FaultKind::Refuse, "Ошибка записи LinkAddr"},
        {CMD_LINKADDR_WR, FaultKind::BadCrc, "Ответ искажён"},
        {CMD_CLOCK_WR, FaultKind::Refuse, "Ошибка записи ClockData"},
    };
    Open();
    Type("edComment", QStringLiteral("Boiler")); // typed, so the comment is sent
    Leave("edComment");
    for (const WriteFailure &failure : failures) {
        SCOPED_TRACE(failure.text);
        controller_.Controller().ClearRequests();
        controller_.Controller().AddFault(failure.command, Fault{failure.fault});

        Click("btnCommonWR");

        EXPECT_EQ(Status(), Q(failure.text));
        const auto sent = controller_.Commands();
        // One past the failing command: for CMD_PASSWORD_WR, which is fourth, the expected list is
        // the first four commands. Each command in the table also occurs in the order list, so the
        // search can't run off the end.
        const auto end = std::find(order.begin(), order.end(), failure.command) + 1;
        EXPECT_EQ(sent, Bytes(order.begin(), end));
    }
}

TEST_F(GeneralPage, ClockAnswerThatIsNoDateStopsTheReadWithoutTakingIt)
{
    // A far end of our own: the simulator's clock is always a date.
    PtyPair pty;
    // Answers in place of the simulator with intact frames, so it is the content of the clock
    // answer that fails and not the exchange. Numbers come low byte first: 0x40, 0x9C is 0x9C40,
    // or 40000. The version has a zero byte between its letters and should read "AB".
    ScriptedPeer peer(pty, [](const Request &request) {
        switch (request.command) {
        case CMD_HOLIDAY_RD: return Frame(request.command, Bytes(32, 0));
        case CMD_SN_RD: return Frame(request.command, {0x40, 0x9C});
        case CMD_INFO_RD: return Frame(request.command, {0x41, 0x00, 0x42});
        case CMD_COMMENT_RD: return Frame(request.command, {});
        case CMD_PASSWORD_RD: return Frame(request.command, {0x01, 0x00});
        case CMD_LINKADDR_RD: return Frame(request.command, {0x09});
        case CMD_CLOCK_RD: return Frame(request.command, {0, 0, 0, 1, 4, 0, 24}); // month 0
        default: return Bytes{};
        }
    });
    OpenOn(QString::fromStdString(pty.slavePath()));
    Click("btnCommonRD");

    // The message of the clock step, not the one for a damaged answer. The items before it are in
    // the data, as after any failing step.
    EXPECT_EQ(Status(), Q("Ошибка чтения ClockData"));
    EXPECT_EQ(Image().serialNumber, 40000);
    EXPECT_EQ(Image().version, QStringLiteral("AB"));
    EXPECT_EQ(Image().netAddr, 9);
    EXPECT_FALSE(Image().clock.isValid());
    // The page is left as it was.
    EXPECT_EQ(Field("edSerial")->text(), Q("0"));
    EXPECT_EQ(Get<QLabel>("stVersion")->text(), QString());
    EXPECT_EQ(Column("sgHoliday", 1), Repeated(QStringLiteral("--.--"), 16)); // the holidays were read
}

// --- Fields. ---

struct FieldEntry {
    const char *field;
    const char *typed;
    const char *error; // empty: taken
};

TEST_F(GeneralPage, FieldsValidateWhenLeftAndKeepTheFocusOnAnError)
{
    // For most fields a value just past the limit is followed by the limit itself, so a bound that
    // is off by one fails on one side or the other. Each accepted value also differs from what the
    // field held before, which the last check of the loop requires.
    const std::vector<FieldEntry> entries{
        {"edSerial", "70000", "Недопустимый номер (0-65535)"},
        {"edSerial", "abc", "Недопустимый номер (0-65535)"},
        {"edSerial", "65535", ""},
        {"edPassword", "10000", "Недопустимый пароль (0-9999)"},
        {"edPassword", "9999", ""},
        {"edNetAddr", "128", "Недопустимый адрес (0-127)"},
        {"edNetAddr", "127", ""},
        {"edClock", "32.01.2024 10:00:00", "Недопустимые дата/время"},
        {"edClock", "01.01.2100 00:00:00", "Недопустимые дата/время"},
        {"edClock", "31.12.2099 23:59:59", ""},
    };
    Open();
    // With the box checked a wrong clock entry is replaced by the computer's time, and the check
    // that the typed text stays in the field would not hold.
    Get<QCheckBox>("cbSystemTime")->setChecked(false);
    // The four numeric and date values as one tuple: a refused entry must leave all of them alone,
    // and an accepted one must change at least one. The clock is the data's own, not the text in
    // the field.
    const auto snapshot = [this] {
        return std::tuple(Image().serialNumber, Image().password, Image().netAddr, Image().clock);
    };
    for (const FieldEntry &entry : entries) {
        SCOPED_TRACE(std::string(entry.field) + " " + entry.typed);
        // An accepted entry is expected to leave the status empty, so a message from the entry
        // before must not linger.
        form_->SetStatus(QString());
        const QString before = Field(entry.field)->text();
        const auto image = snapshot();

        Type(entry.field, Q(entry.typed));
        Leave(entry.field);

        if (*entry.error) {
            EXPECT_EQ(Status(), Q(entry.error));
            EXPECT_EQ(Focused(), Field(entry.field));
            EXPECT_EQ(Field(entry.field)->text(), Q(entry.typed));
            EXPECT_EQ(snapshot(), image);
            // A field with a refused entry does not let the focus go. Setting the old text gives
            // it something valid to leave with.
            Field(entry.field)->setText(before); // so the next field may be entered
        } else {
            EXPECT_EQ(Status(), QString());
            EXPECT_NE(Focused(), Field(entry.field));
            EXPECT_NE(snapshot(), image);
        }
    }
    EXPECT_EQ(Image().serialNumber, 65535);
    EXPECT_EQ(Image().password, 9999);
    EXPECT_EQ(Image().netAddr, 127);
    EXPECT_EQ(Image().clock, Clock(2099, 12, 31, 23, 59, 59));
}

TEST_F(GeneralPage, EnterInAFieldTakesItLikeLeaving)
{
    Open();
    Get<QCheckBox>("cbSystemTime")->setChecked(false);
    Type("edSerial", QStringLiteral("123"));
    QTest::keyClick(Field("edSerial"), Qt::Key_Return);
    EXPECT_EQ(Image().serialNumber, 123);
    Type("edSerial", QStringLiteral("70000"));
    QTest::keyClick(Field("edSerial"), Qt::Key_Return);
    EXPECT_EQ(Status(), Q("Недопустимый номер (0-65535)"));
    // The refused number must not replace the 123 taken a moment ago. The same Enter key thus
    // takes a good entry and holds on to a bad one.
    EXPECT_EQ(Image().serialNumber, 123);
    EXPECT_EQ(Focused(), Field("edSerial"));
    Field("edSerial")->setText(QStringLiteral("123"));

    const std::vector<std::pair<const char *, const char *>> refused{
        {"edPassword", "Недопустимый пароль (0-9999)"},
        {"edNetAddr", "Недопустимый адрес (0-127)"},
        {"edClock", "Недопустимые дата/время"},
    };
    for (const auto &[field, error] : refused) {
        SCOPED_TRACE(field);
        Type(field, QStringLiteral("x"));
        QTest::keyClick(Field(field), Qt::Key_Return);
        EXPECT_EQ(Status(), Q(error));
        EXPECT_EQ(Focused(), Field(field));
        Type(field, QStringLiteral("0"));
    }
    Type("edPassword", QStringLiteral("42"));
    QTest::keyClick(Field("edPassword"), Qt::Key_Return);
    Type("edNetAddr", QStringLiteral("7"));
    QTest::keyClick(Field("edNetAddr"), Qt::Key_Return);
    Type("edClock", QStringLiteral("02.03.2024 04:05:06"));
    QTest::keyClick(Field("edClock"), Qt::Key_Return);
    Type("edComment", Q("Котельная"));
    QTest::keyClick(Field("edComment"), Qt::Key_Return);
    EXPECT_EQ(Image().password, 42);
    EXPECT_EQ(Image().netAddr, 7);
    EXPECT_EQ(Image().clock, Clock(2024, 3, 2, 4, 5, 6));
    EXPECT_EQ(Image().comment, Q("Котельная"));
}

TEST_F(GeneralPage, RefusedSerialNumberIsNeitherWrittenNorStored)
{
    Open();
    // A good value taken first, different from the default 0. At the end it shows that the file
    // gets the last accepted number, neither the refused one nor the default.
    Type("edSerial", QStringLiteral("555"));
    Leave("edSerial");
    Type("edSerial", QStringLiteral("70000"));
    // The click on a grid does not get past the refusing field...
    ClickCell("sgHoliday", 1, 3);
    EXPECT_FALSE(Editor()->isVisible());
    EXPECT_EQ(Focused(), Field("edSerial"));
    EXPECT_EQ(Status(), Q("Недопустимый номер (0-65535)"));
    // ...and "Записать" refuses with the field's message rather than send the number from before.
    Click("btnCommonWR");
    EXPECT_EQ(Status(), Q("Недопустимый номер (0-65535)"));
    EXPECT_TRUE(controller_.Sent(CMD_SN_WR).empty());
    // Holidays are the first step of a write, before the serial number. That not even they were
    // sent shows the page is checked before the exchange starts.
    EXPECT_TRUE(controller_.Sent(CMD_HOLIDAY_WR).empty());
    EXPECT_EQ(Focused(), Field("edSerial"));
    Close();
    EXPECT_EQ(settings_.Value(QStringLiteral("General"), QStringLiteral("SerNumber")), QStringLiteral("555"));
}

TEST_F(GeneralPage, MendedEntryClearsItsErrorAndEmptiedHolidayMeansNoDate)
{
    // 781 is 0x030D, which is 13 March. The cell thus starts with a date, and emptying it is a
    // visible change.
    Open(QStringLiteral("Holiday5=781\n"));
    Type("edSerial", QStringLiteral("70000"));
    Leave("edSerial");
    ASSERT_EQ(Status(), Q("Недопустимый номер (0-65535)"));
    Type("edSerial", QStringLiteral("4321"));
    Leave("edSerial");
    EXPECT_EQ(Status(), QString());
    EXPECT_EQ(Image().serialNumber, 4321);

    EditCell("sgHoliday", 1, 5, QStringLiteral("32.1"));
    ASSERT_EQ(Status(), Q("Недопустимая дата"));
    // The editor is still open on row 5 with the refused text, so it is cleared there and Enter is
    // pressed again, without a new click on the cell.
    Editor()->clear(); // an emptied cell is no date, not a wrong one
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_FALSE(Editor()->isVisible());
    EXPECT_EQ(Status(), QString());
    EXPECT_EQ(Cell("sgHoliday", 1, 5), Q("--.--"));
    EXPECT_EQ(Image().holidays[5], kHolidayEmpty);
}

// With the box checked a wrong clock entry is handled differently from the other fields: the
// message appears and the focus stays, but the typed text gives way to the computer's time. The
// data keeps what it had, here no clock at all.
TEST_F(GeneralPage, ClockErrorWithSystemTimeShowsTheComputersTime)
{
    Open();
    const QDateTime before = Image().clock;
    Type("edClock", QStringLiteral("when?"));
    Leave("edClock");
    EXPECT_EQ(Status(), Q("Недопустимые дата/время"));
    EXPECT_EQ(Focused(), Field("edClock"));
    const Checked<QDateTime> shown = CheckClock(Field("edClock")->text());
    ASSERT_TRUE(shown);
    EXPECT_LE(std::abs(shown.value->secsTo(CurrentClock())), 5);
    EXPECT_EQ(Image().clock, before);
}

TEST_F(GeneralPage, CommentIsCutTo32CharactersAsItIsLeft)
{
    Open();
    // 39 characters, of which the first 32 end with the comma after the street name. The limit
    // counts characters, and the shortened text must appear both in the field and in the data.
    const QString typed = Q("Котельная на улице Первомайской, дом 12");
    Type("edComment", typed);
    Leave("edComment");
    EXPECT_EQ(Field("edComment")->text(), typed.left(32));
    EXPECT_EQ(Image().comment, typed.left(32));
}

// --- The holiday grid and the shared cell editor. ---

struct CellEntry {
    // Used both for the grid and for Image().holidays, which works because this grid has no
    // heading row.
    int row;
    const char *typed;
    const char *shown; // the cell afterwards; empty: refused
    std::uint16_t stored;
    const char *error;
};

TEST_F(GeneralPage, HolidaysAreEditedInPlace)
{
    // Zero parts are accepted but shown differently. "0.5" is stored as 0x0500 and, having no day,
    // shows as no date; "12.0" is stored as 0x000C and shows as 12.00. A day of 32 or a missing
    // month is a wrong date, while a third part makes it a wrong number.
    const std::vector<CellEntry> entries{
        {0, "5.3", "05.03", 0x0305, ""},         {1, "0.5", "--.--", 0x0500, ""},
        {2, "12.0", "12.00", 0x000C, ""},        {3, "-", "--.--", kHolidayEmpty, ""},
        {4, "32.1", "", 0, "Недопустимая дата"}, {4, "1.2.2024", "", 0, "Недопустимое число"},
        {4, "15", "", 0, "Недопустимая дата"},
    };
    // Rows 3 and 4 start with dates: 781 is 13 March and 1025, or 0x0401, is 1 April. The "-" thus
    // has something to empty, and the refused entries in row 4 have a date that must survive them.
    Open(QStringLiteral("Holiday3=781\nHoliday4=1025\n"));
    for (const CellEntry &entry : entries) {
        SCOPED_TRACE(entry.typed);
        const QString cellBefore = Cell("sgHoliday", 1, entry.row);
        const std::uint16_t before = Image().holidays[static_cast<std::size_t>(entry.row)];
        EditCell("sgHoliday", 1, entry.row, Q(entry.typed));
        if (*entry.shown) {
            EXPECT_FALSE(Editor()->isVisible());
            EXPECT_EQ(Focused(), Grid("sgHoliday")->Table());
            EXPECT_EQ(Cell("sgHoliday", 1, entry.row), Q(entry.shown));
            EXPECT_EQ(Image().holidays[static_cast<std::size_t>(entry.row)], entry.stored);
            continue;
        }
        EXPECT_EQ(Status(), Q(entry.error));
        EXPECT_TRUE(Editor()->isVisible());
        EXPECT_EQ(Focused(), Editor());
        EXPECT_EQ(Editor()->text(), Q(entry.typed));
        EXPECT_EQ(Image().holidays[static_cast<std::size_t>(entry.row)], before);
        // Leaving for another control is refused the same way; Escape gives up the entry.
        QTest::mouseClick(Get<QPushButton>("btnCorrWR"), Qt::LeftButton);
        EXPECT_EQ(Focused(), Editor());
        QTest::keyClick(Editor(), Qt::Key_Escape);
        EXPECT_FALSE(Editor()->isVisible());
        EXPECT_EQ(Cell("sgHoliday", 1, entry.row), cellBefore);
        EXPECT_EQ(Image().holidays[static_cast<std::size_t>(entry.row)], before);
    }
    // The titles are headings, not cells to edit.
    ClickCell("sgHoliday", 0, 5);
    EXPECT_FALSE(Editor()->isVisible());
    // The click on the title must not leave the current cell in the title column, or the next key
    // would act on a heading.
    EXPECT_EQ(Grid("sgHoliday")->Col(), 1);
}

TEST_F(GeneralPage, CellEditorFollowsTheKeysAndTakesTheEntryWhenLeft)
{
    Open();
    EditCell("sgHoliday", 1, 0, QStringLiteral("1.5"));
    // Down from the grid opens the editor on the next date, laid over its cell.
    QTest::keyClick(Grid("sgHoliday")->Table(), Qt::Key_Down);
    ASSERT_TRUE(Editor()->isVisible());
    EXPECT_EQ(Grid("sgHoliday")->Row(), 1);
    // The cell's rectangle is relative to the grid and the editor's geometry to its own parent, so
    // the corner has to be mapped before the two can be compared.
    const QRect cell = Grid("sgHoliday")->CellRect(1, 1);
    EXPECT_EQ(Editor()->geometry(),
              QRect(Grid("sgHoliday")->mapTo(Editor()->parentWidget(), cell.topLeft()), cell.size()));
    QTest::keyClicks(Editor(), QStringLiteral("9.5"));
    // Going to another grid takes the entry, and the editor moves along.
    ClickCell("sgFlow", 2, 1);
    // One editor serves all the grids, so the entry must be stored before the editor is filled
    // with the next cell's text. 9.5 is day 9, month 5: 0x0509.
    EXPECT_EQ(Image().holidays[1], 0x0509);
    EXPECT_EQ(Cell("sgHoliday", 1, 1), Q("09.05"));
    EXPECT_TRUE(Editor()->isVisible());
    EXPECT_EQ(Editor()->text(), Q("10"));
    // Only the editable column of a sensor grid opens it.
    QTest::keyClick(Editor(), Qt::Key_Escape);
    ClickCell("sgThermo", 1, 2);
    EXPECT_FALSE(Editor()->isVisible());
}

TEST_F(GeneralPage, CellEditorOpensFromTheKeyboard)
{
    Open();
    StringGrid *holidays = Grid("sgHoliday");
    holidays->setFocus(Qt::TabFocusReason); // tabbed into: the first date is current, no editor yet
    ASSERT_FALSE(Editor()->isVisible());
    // Enter opens the editor on the current cell, with the cell's text.
    QTest::keyClick(holidays->Table(), Qt::Key_Return);
    ASSERT_TRUE(Editor()->isVisible());
    EXPECT_EQ(Focused(), Editor());
    EXPECT_EQ(Editor()->text(), Q("--.--"));
    QTest::keyClick(Editor(), Qt::Key_Escape);
    // Typing opens it with the typed text in place of the cell's.
    QTest::keyClick(holidays->Table(), '5');
    // The key that opened the editor must already be in it. The rest is typed into the editor
    // itself, and together they have to read 5.3 with nothing left of the old cell text.
    ASSERT_TRUE(Editor()->isVisible());
    ASSERT_EQ(Focused(), Editor());
    QTest::keyClicks(Editor(), QStringLiteral(".3"));
    EXPECT_EQ(Editor()->text(), Q("5.3"));
    // Tab takes the entry and goes on to the control after the grid.
    QTest::keyClick(Editor(), Qt::Key_Tab);
    EXPECT_FALSE(Editor()->isVisible());
    EXPECT_EQ(Image().holidays[0], 0x0305);
    EXPECT_EQ(Cell("sgHoliday", 1, 0), Q("05.03"));
    EXPECT_EQ(Focused(), Grid("sgThermo")->Table());
    // F2 opens it as well; typing in a column that is not edited neither opens it nor moves the cell.
    QTest::keyClick(Grid("sgThermo")->Table(), Qt::Key_F2);
    // The current cell is in column 1, the readings, which can't be edited. Column 2 holds the
    // corrections and opens further down.
    EXPECT_FALSE(Editor()->isVisible());
    // A Qt item view by default answers typed characters with a keyboard search, which may move
    // the current cell. The two checks of column and row make sure that it does not happen here.
    KeyIn(Grid("sgThermo")->Table(), Q("К2"));
    EXPECT_FALSE(Editor()->isVisible());
    EXPECT_EQ(Grid("sgThermo")->Col(), 1);
    EXPECT_EQ(Grid("sgThermo")->Row(), 1);
    // An arrow key that reaches an editable cell opens the editor at once, just as Down did in the
    // holiday grid.
    QTest::keyClick(Grid("sgThermo")->Table(), Qt::Key_Right);
    ASSERT_TRUE(Editor()->isVisible());
    QTest::keyClick(Editor(), Qt::Key_Escape);
    QTest::keyClick(Grid("sgThermo")->Table(), Qt::Key_F2);
    EXPECT_TRUE(Editor()->isVisible());
    EXPECT_EQ(Editor()->text(), Q("0,0"));
}

// --- Sensors. ---

TEST_F(GeneralPage, CorrectionsAndScalesInTheUsersNumbers)
{
    Open();
    // Corrections are kept in tenths and rounded to half degrees: 0,3 becomes 0,5 and is stored as
    // 5. The same rounding works away from zero below it, so -0,3 gives -5. Row 1 is sensor 0
    // because of the heading row.
    EditCell("sgThermo", 2, 1, QStringLiteral("0,3"));
    EXPECT_EQ(Cell("sgThermo", 2, 1), Q("0,5"));
    EXPECT_EQ(Image().thermoCorr[0], 5);
    EditCell("sgThermo", 2, 4, QStringLiteral("-0,3"));
    EXPECT_EQ(Image().thermoCorr[3], -5);
    EditCell("sgThermo", 2, 2, QStringLiteral("10,3"));
    EXPECT_EQ(Status(), Q("Превышен диапазон"));
    EXPECT_EQ(Focused(), Editor());
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_EQ(Image().thermoCorr[1], 0);

    EditCell("sgFlow", 2, 3, QStringLiteral("1000"));
    EXPECT_EQ(Image().flowScale[2], 1000);
    // 1000 was accepted just above, so this is the first value past the upper limit.
    EditCell("sgFlow", 2, 1, QStringLiteral("1001"));
    EXPECT_EQ(Status(), Q("Превышен диапазон"));
    QTest::keyClicks(Editor(), QStringLiteral("2,5"));
    QTest::keyClick(Editor(), Qt::Key_Return);
    // Scales are whole numbers, so a decimal comma makes the entry no number at all, a different
    // message from the one for the range. The correction column does accept the comma.
    EXPECT_EQ(Status(), Q("Недопустимое число"));
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_EQ(Image().flowScale[0], 10);

    Click("btnCorrWR");
    EXPECT_EQ(Status(), Q("Все корректировки записаны"));
    // All 14 corrections are sent, not just the two that were edited.
    EXPECT_EQ(controller_.Sent(CMD_THERMO_CORR_WR).size(), 14u);
    // The sensor's index, then the correction as a signed 16-bit number, low byte first: -5 is
    // 0xFFFB, sent as FB FF. The scale below goes the same way, 1000 being 0x03E8, sent as E8 03.
    EXPECT_EQ(controller_.Sent(CMD_THERMO_CORR_WR).at(3), (Bytes{3, 0xFB, 0xFF}));
    EXPECT_EQ(controller_.Sent(CMD_FLOW_SCALE_WR).at(2), (Bytes{2, 0xE8, 0x03}));
    controller_.With([](km3040::State &s) {
        EXPECT_EQ(s.sensors[0].correction, 5);
        EXPECT_EQ(s.sensors[3].correction, -5);
        EXPECT_EQ(s.flows[2].scale, 1000);
        EXPECT_EQ(s.flows[0].scale, 10);
    });
}

TEST_F(GeneralPage, CorrectionsInAnEnglishLocale)
{
    // Must stand before Open, since the window forms its first numbers while it is being built,
    // and must stay in force while entries are typed.
    LocaleScope english(English());
    Open();
    EXPECT_EQ(Cell("sgThermo", 2, 1), Q("0.0"));
    EditCell("sgThermo", 2, 1, QStringLiteral("0.3"));
    EXPECT_EQ(Cell("sgThermo", 2, 1), Q("0.5"));
    EXPECT_EQ(Image().thermoCorr[0], 5);
    // In this locale the comma is not the decimal sign. The entry has to be refused, not taken as
    // some other number.
    EditCell("sgThermo", 2, 2, QStringLiteral("0,3"));
    EXPECT_EQ(Status(), Q("Недопустимое число"));
}

TEST_F(GeneralPage, CorrectionWriteStopsAtTheFirstFailure)
{
    Open();
    controller_.Controller().AddFault(CMD_THERMO_CORR_WR, Fault{FaultKind::Refuse});
    Click("btnCorrWR");
    EXPECT_EQ(Status(), Q("Ошибка записи корректировок термодатчиков"));
    EXPECT_TRUE(controller_.Sent(CMD_FLOW_SCALE_WR).empty());

    // The fault from the first click is used up, so the corrections now go through and the write
    // gets as far as the flow scales.
    controller_.Controller().AddFault(CMD_FLOW_SCALE_WR, Fault{FaultKind::Refuse});
    Click("btnCorrWR");
    EXPECT_EQ(Status(), Q("Ошибка записи масштаба датчиков расхода"));
}

TEST_F(GeneralPage, PollingShowsReadingsAndMarkersEverySecond)
{
    Open();
    Click("btnSensRead");

    // The message of the flow read, which is the second half: temperatures are read first, then
    // flows.
    EXPECT_EQ(Status(), Q("Данные датчиков расхода считаны"));
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnSensRead")->text()), Q("Закончить опрос"));
    ASSERT_TRUE(Timer2()->isActive());
    EXPECT_EQ(Timer2()->interval(), 1000);
    EXPECT_EQ(Column("sgThermo", 1).mid(0, 5),
              (QStringList{Q("А Err=3"), Q("--"), Q("-20,0"), Q("21,0"), Q("10,4")}));
    // The first read also takes over the corrections and scales from the controller. The later
    // ticks don't, which is what the second half of the test shows.
    EXPECT_EQ(Cell("sgThermo", 2, 4), Q("-0,5"));
    EXPECT_EQ(Column("sgFlow", 1), (QStringList{Q("12,3"), Q("0,0"), Q("-0,5")}));
    EXPECT_EQ(Column("sgFlow", 2), (QStringList{Q("10"), Q("0"), Q("1000")}));
    EXPECT_EQ(Image().thermoCorr[3], -5);

    // Ticks read without corrections: those being edited stay.
    EditCell("sgThermo", 2, 1, QStringLiteral("1"));
    // Changes readings and one correction together. The new readings must appear on the page while
    // the correction 20 must not, so sensor 3 stays at -0,5.
    controller_.With([](km3040::State &s) {
        s.sensors[2].value = -100;
        s.sensors[3].correction = 20;
        s.flows[0].value = 456;
    });
    Timer2()->setInterval(10); // a test need not wait a second per tick
    // Waits for a flow cell because flows are read after the temperatures. Once it has changed,
    // the temperature cells of the same tick are up to date too and can be checked without
    // waiting.
    ASSERT_TRUE(WaitFor([this] { return Cell("sgFlow", 1, 1) == Q("45,6"); }));
    EXPECT_EQ(Cell("sgThermo", 1, 3), Q("-10,0"));
    EXPECT_EQ(Cell("sgThermo", 2, 1), Q("1,0"));
    EXPECT_EQ(Cell("sgThermo", 2, 4), Q("-0,5"));
    EXPECT_EQ(Image().thermoCorr[0], 10);
    EXPECT_EQ(Image().thermoCorr[3], -5);

    Click("btnSensRead");
    EXPECT_FALSE(Timer2()->isActive());
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnSensRead")->text()), Q("Опрос датчиков"));
}

TEST_F(GeneralPage, PollingStopsOnTheFirstFailure)
{
    Open();
    Click("btnSensRead");
    ASSERT_TRUE(Timer2()->isActive());
    // One value for all sensors, unlike any from the first read, so the column shows how far the
    // failing tick got.
    controller_.With([](km3040::State &s) {
        for (auto &sensor : s.sensors)
            sensor = {500, 0, 0};
    });
    // Sensors 0 to 4 answer, sensor 5 does not.
    controller_.Controller().AddFault(CMD_THERMO_RD, Fault{FaultKind::Delay, 1, 5});
    // Faults for one command are used up in the order they were added. The one before it only
    // delays five answers, so this one hits the sixth request, which is for sensor 5.
    controller_.Controller().AddFault(CMD_THERMO_RD, Fault{FaultKind::BadCrc});
    Timer2()->setInterval(10);
    ASSERT_TRUE(WaitFor([this] { return !Timer2()->isActive(); }));

    EXPECT_EQ(Status(), Q("Ответ искажён"));
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnSensRead")->text()), Q("Опрос датчиков"));
    // Five new readings, then sensor 5 still with 10,5 from the first read (100 + 5 tenths). What
    // was read before the failure stays on the page.
    EXPECT_EQ(Column("sgThermo", 1).mid(0, 6),
              (QStringList{Q("50,0"), Q("50,0"), Q("50,0"), Q("50,0"), Q("50,0"), Q("10,5")}));
    EXPECT_EQ(Cell("sgFlow", 1, 1), Q("12,3")); // no flow read after the failure
}

TEST_F(GeneralPage, PollingDoesNotStartWhenTheFirstReadFails)
{
    Open();
    // The flow read is the second half of the first read. Its failure must keep the timer from
    // starting even though the temperatures have come through.
    controller_.Controller().AddFault(CMD_FLOW_RD, Fault{FaultKind::OtherCommand});
    Click("btnSensRead");
    EXPECT_EQ(Status(), Q("Ошибка выполнения команды чтения датчиков расхода"));
    EXPECT_FALSE(Timer2()->isActive());
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnSensRead")->text()), Q("Опрос датчиков"));
    EXPECT_EQ(Cell("sgThermo", 1, 3), Q("-20,0")); // the temperatures were read
    EXPECT_EQ(Cell("sgFlow", 1, 1), QString());
}

TEST_F(GeneralPage, ArchiveReadPausesPollingAndItsClickStartsItAgain)
{
    Open();
    Click("btnSensRead");
    ASSERT_TRUE(Timer2()->isActive());

    // Sets the state of an archive read directly, without running one, since only its effect on
    // the polling matters here.
    form_->SetArchReadRun(true);
    EXPECT_FALSE(Timer2()->isActive());
    EXPECT_FALSE(Get<QPushButton>("btnSensRead")->isEnabled());
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnSensRead")->text()), Q("Закончить опрос")) << "left as it was";
    const std::size_t reads = controller_.Commands().size();
    Pump(50);
    EXPECT_EQ(controller_.Commands().size(), reads) << "the line is left to the archive";

    form_->SetArchReadRun(false);
    // The end of the archive read frees the line but does not resume polling by itself.
    EXPECT_FALSE(Timer2()->isActive());
    // The caption still reads as if polling were on, yet this click starts it. The button thus has
    // to go by whether polling is running and not by its own text.
    Click("btnSensRead");
    EXPECT_TRUE(Timer2()->isActive());
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnSensRead")->text()), Q("Закончить опрос"));
    EXPECT_GT(controller_.Commands().size(), reads);
}

// --- The general keys of the settings file. ---

TEST_F(GeneralPage, GeneralKeysAreLoadedAndWrittenBackAtTheEnd)
{
    // Key numbers count from 0. ThermoCorr13 is in row 14 and FlowScale1 in row 2, below the
    // headings, while Holiday15 is in row 15 of a grid without one. The address keeps only its low
    // byte: 300 - 256 = 44. 3097 is 0x0C19, 25 December.
    Open(QStringLiteral("LinkAddr=300\nPassword=77\nHoliday15=3097\nThermoCorr13=15\nFlowScale1=250\n"));
    EXPECT_EQ(Field("edNetAddr")->text(), Q("44"));
    EXPECT_EQ(Field("edPassword")->text(), Q("77"));
    EXPECT_EQ(Cell("sgHoliday", 1, 15), Q("25.12"));
    EXPECT_EQ(Cell("sgThermo", 2, 14), Q("1,5"));
    EXPECT_EQ(Cell("sgFlow", 2, 2), Q("250"));

    // This read replaces the holidays, password and address from the file but does not touch
    // corrections and scales. That is why ThermoCorr13 and FlowScale1 come back unchanged below,
    // while Holiday15 turns to 0.
    Click("btnCommonRD"); // serial number 40000 from the controller
    EditCell("sgThermo", 2, 4, QStringLiteral("-0,5"));
    Close();

    // Reads the file itself, so it is of use only after Close() has written it.
    const auto key = [this](const char *name) { return settings_.Value(QStringLiteral("General"), Q(name)); };
    EXPECT_EQ(key("SerNumber"), Q("40000"));
    EXPECT_EQ(key("Password"), Q("1234"));
    EXPECT_EQ(key("LinkAddr"), Q("17"));
    EXPECT_EQ(key("ThermoCorr3"), Q("-5"));
    EXPECT_EQ(key("ThermoCorr13"), Q("15"));
    EXPECT_EQ(key("FlowScale1"), Q("250"));
    EXPECT_EQ(key("Holiday0"), Q("257"));
    EXPECT_EQ(key("Holiday1"), Q("3097"));
    EXPECT_EQ(key("Holiday15"), Q("0"));
    EXPECT_EQ(key("LinkAddrGuard"), QString()); // never written
}

TEST_F(GeneralPage, EntryStillBeingTypedIsTakenWhenTheWindowCloses)
{
    Open();
    ClickCell("sgHoliday", 1, 0);
    QTest::keyClicks(Editor(), QStringLiteral("5.3"));
    Type("edPassword", QStringLiteral("4321")); // the holiday is taken as the editor is left
    Close();                                    // the password is still being typed
    // The file holds the holiday word in decimal: month 3 and day 5 give 3 * 256 + 5 = 773. The
    // 7.3 further down gives 775 in the same way.
    EXPECT_EQ(settings_.Value(QStringLiteral("General"), QStringLiteral("Holiday0")), Q("773"));
    EXPECT_EQ(settings_.Value(QStringLiteral("General"), QStringLiteral("Password")), Q("4321"));

    Open();
    ClickCell("sgHoliday", 1, 1);
    QTest::keyClicks(Editor(), QStringLiteral("7.3"));
    Close(); // the editor still open: its entry is taken too
    EXPECT_EQ(settings_.Value(QStringLiteral("General"), QStringLiteral("Holiday1")), Q("775"));

    Open(QStringLiteral("Password=4321\n"));
    // While the window is open a refused entry holds the focus, but it must not hold up closing.
    // The entry is dropped and the password loaded from the file is written back.
    Type("edPassword", QStringLiteral("10000")); // refused: the value before stays
    Close();
    EXPECT_EQ(settings_.Value(QStringLiteral("General"), QStringLiteral("Password")), Q("4321"));
}

TEST_F(GeneralPage, GuardCodeFromTheSettingsFile)
{
    Open(QStringLiteral("LinkAddrGuard=4660\n"));
    Click("btnCommonWR");
    // 4660 is 0x1234, sent low byte first as 34 12. The 0 behind it is the default address, as
    // nothing was read or typed.
    EXPECT_EQ(controller_.Sent(CMD_LINKADDR_WR).at(0), (Bytes{0x34, 0x12, 0}));
    EXPECT_EQ(Status(), Q("Ошибка записи LinkAddr")); // not the guard this controller wants
    Close();
    // A guard code that came from the file is kept in it even after the controller has refused it.
    // Without such a key none is added, as the test of the general keys checks.
    EXPECT_EQ(settings_.Value(QStringLiteral("General"), QStringLiteral("LinkAddrGuard")),
              QStringLiteral("4660"));
}

} // namespace
