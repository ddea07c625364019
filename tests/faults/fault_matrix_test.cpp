// The fault matrix: each operation that talks to the controller, with each fault the simulator can
// put on its first exchange, through the real window. Every cell gives its text, no crash, no message
// box, the program's image taken over only as far as the answer carried it, and the controller
// changed only by a write it carried out.
#include "Archive.h"
#include "ExchangeWording.h"
#include "LoopState.h"
#include "SimulatedController.h"
#include "Wake.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "state/archive/ArchiveTableView.h"
#include "widgets/StringGrid.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

namespace {

using km3040::Fault;
using km3040::FaultKind;

enum class Outcome { Receive, Execution, Success };

// How a fault on the first exchange ends an operation, by whether it reads or writes.
struct FaultCase {
    FaultKind kind;
    const char *name;
    bool carriedOut; // the controller acts on the request
    Outcome read, write;
    bool damaged = false; // the answer begins but arrives broken: its receive error is "Ответ искажён"
};

// The status text of an outcome: the operation's own, but a damaged answer is told apart from none.
QString ExpectedText(const FaultCase &fault, Outcome outcome, const char *operationText)
{
    const QString text = QString::fromUtf8(operationText);
    if (!fault.damaged || outcome != Outcome::Receive)
        return text;
    // A write that went on past the failed step names its steps after the failure's own text.
    const QString received = QStringLiteral("Ошибка приема");
    return QStringLiteral("Ответ искажён") + (text.startsWith(received + u':') ? text.mid(received.size()) : QString());
}

constexpr FaultCase kFaults[] = {
    {FaultKind::NoAnswer, "no answer", false, Outcome::Receive, Outcome::Receive},
    {FaultKind::BadCrc, "bad CRC", true, Outcome::Receive, Outcome::Receive, true},
    {FaultKind::OtherCommand, "other command", true, Outcome::Execution, Outcome::Execution},
    {FaultKind::ShortAnswer, "short answer", true, Outcome::Execution, Outcome::Execution},
    // A status answer with a byte more still says 0 in its first byte.
    {FaultKind::LongAnswer, "long answer", true, Outcome::Execution, Outcome::Success},
    {FaultKind::Refuse, "refusal", false, Outcome::Execution, Outcome::Execution},
    {FaultKind::Delay, "delay within the timeout", true, Outcome::Success, Outcome::Success},
    {FaultKind::Noise, "noise before the answer", true, Outcome::Success, Outcome::Success},
    {FaultKind::LateAnswer, "late answer", true, Outcome::Receive, Outcome::Receive},
};

// After any fault, the next exchange gets its own answer: a late one never shifts the exchanges after it.
void ExpectNextExchangeGetsItsOwnAnswer(SerialLine &line, SimulatedController &controller)
{
    const std::uint16_t password = controller.With([](km3040::State &s) { return s.password; });
    const ExchangeResult next = Exchange(line, CMD_PASSWORD_RD, WakeRequest{});
    EXPECT_TRUE(next.ok) << ExchangeText(next).toStdString();
    EXPECT_EQ(next.answer.command, CMD_PASSWORD_RD);
    EXPECT_EQ(next.answer.UwordAt(0), password);
}

// The parts of the general data that the page's operations move.
struct Taken {
    std::array<std::uint16_t, kHolidayCount> holidays;
    std::uint16_t serialNumber;
    std::array<std::int16_t, kThermoCount> thermoCorr;
    std::array<std::uint16_t, kFlowCount> flowScale;
    bool operator==(const Taken &) const = default;
};

Taken TakenFrom(const GeneralData &data)
{
    return {data.holidays, data.serialNumber, data.thermoCorr, data.flowScale};
}

Taken TakenFrom(const km3040::State &s)
{
    Taken taken{s.holidays, s.serial, {}, {}};
    for (int i = 0; i < kThermoCount; ++i)
        taken.thermoCorr[static_cast<std::size_t>(i)] = s.sensors[static_cast<std::size_t>(i)].correction;
    for (int i = 0; i < kFlowCount; ++i)
        taken.flowScale[static_cast<std::size_t>(i)] = s.flows[static_cast<std::size_t>(i)].scale;
    return taken;
}

struct Operation {
    const char *button;
    std::uint8_t firstCommand;
    bool writes;
    std::array<const char *, 3> texts; // by Outcome
    // Whether what the operation's first exchange moves agrees between the program and the controller.
    bool (*firstStepAgrees)(const Taken &program, const Taken &controller);
};

const Operation kOperations[] = {
    {"btnCommonRD",
     CMD_HOLIDAY_RD,
     false,
     {"Ошибка приема", "Ошибка выполнения команды чтения праздничных дней", "Данные считаны из регулятора"},
     [](const Taken &p, const Taken &c) { return p.holidays == c.holidays; }},
    {"btnCommonWR",
     CMD_HOLIDAY_WR,
     true,
     {"Ошибка приема", "Ошибка выполнения команды записи праздничных дней", "Данные записаны в регулятор"},
     [](const Taken &p, const Taken &c) { return p.holidays == c.holidays; }},
    {"btnSensRead",
     CMD_THERMO_RD,
     false,
     {"Ошибка приема", "Ошибка выполнения команды чтения данных термодатчиков",
      "Данные датчиков расхода считаны"},
     [](const Taken &p, const Taken &c) { return p.thermoCorr[0] == c.thermoCorr[0]; }},
    {"btnCorrWR",
     CMD_THERMO_CORR_WR,
     true,
     {"Ошибка приема", "Ошибка записи корректировок термодатчиков", "Все корректировки записаны"},
     [](const Taken &p, const Taken &c) { return p.thermoCorr[0] == c.thermoCorr[0]; }},
};

// More ways an answer arrives broken, and noise that holds a start byte before a whole answer.
constexpr FaultCase kLineDamage[] = {
    {FaultKind::CutFrame, "answer cut short", true, Outcome::Receive, Outcome::Receive, true},
    {FaultKind::BadEscape, "broken escape", true, Outcome::Receive, Outcome::Receive, true},
    {FaultKind::FendNoise, "noise with a start byte", true, Outcome::Success, Outcome::Success},
};

TEST(FaultMatrix, GeneralPageOperationsGiveTheirTextAndKeepTheImages)
{
    std::vector<FaultCase> faults(std::begin(kFaults), std::end(kFaults));
    faults.insert(faults.end(), std::begin(kLineDamage), std::end(kLineDamage));
    for (const Operation &operation : kOperations) {
        for (const FaultCase &fault : faults) {
            SCOPED_TRACE(std::string(operation.button) + " / " + fault.name);
            // A fresh controller and window for each cell: a late answer of one cell stays out of the next.
            SimulatedController controller;
            TempSettings settings;
            MessageBoxWatcher boxes;
            auto form = ShowWindowOn(controller, settings);
            ASSERT_EQ(form->OpenPortNumber(), 1);
            GeneralData &image = form->Image().general;
            image.thermoCorr[0] = 7; // differs from the controller's, so a write of it shows
            const Taken programBefore = TakenFrom(image);
            const Taken controllerBefore = controller.With([](km3040::State &s) { return TakenFrom(s); });
            ASSERT_FALSE(operation.firstStepAgrees(programBefore, controllerBefore));
            controller.Controller().AddFault(operation.firstCommand, Fault{fault.kind});

            QTest::mouseClick(Control<QPushButton>(form.get(), operation.button), Qt::LeftButton);

            const Outcome outcome = operation.writes ? fault.write : fault.read;
            EXPECT_EQ(form->Status(),
                      ExpectedText(fault, outcome, operation.texts[static_cast<std::size_t>(outcome)]));
            EXPECT_EQ(controller.Commands().front(), operation.firstCommand);
            const Taken program = TakenFrom(image);
            const Taken controllerNow = controller.With([](km3040::State &s) { return TakenFrom(s); });
            if (operation.writes) {
                EXPECT_EQ(program, programBefore) << "a write leaves the program's image alone";
                EXPECT_EQ(operation.firstStepAgrees(program, controllerNow), fault.carriedOut);
            } else {
                EXPECT_EQ(controllerNow, controllerBefore) << "a read leaves the controller alone";
                EXPECT_EQ(operation.firstStepAgrees(program, controllerNow), outcome == Outcome::Success);
                if (outcome != Outcome::Success) {
                    EXPECT_EQ(program, programBefore) << "nothing taken from a failed read";
                }
            }
            EXPECT_TRUE(boxes.Seen().empty());
            ExpectNextExchangeGetsItsOwnAnswer(form->Line(), controller);
        }
    }
}

// --- The loop and state pages. ---

// What the program and the controller held before a cell's operation.
struct Before {
    LoopRecord loop;
    ArchHeader header;
    ManualState manual;
    km3040::State controller;
};

// One cell under way: the window, its controller and what they held before.
struct Scene {
    MainWindow &form;
    SimulatedController &controller;
    const Before &before;
    FaultKind kind;
    Outcome outcome;
    bool carriedOut;

    km3040::State Now()
    {
        return controller.With([](km3040::State &s) { return s; });
    }
    StringGrid *Grid(const char *name) { return Control<StringGrid>(&form, name); }
    QStringList Column(const char *grid, int col)
    {
        QStringList texts;
        for (int row = 0; row < Grid(grid)->RowCount(); ++row)
            texts << Grid(grid)->Cells(col, row);
        return texts;
    }
};

ArchHeader ProgramHeaderOf(const km3040::ArchiveHeader &h)
{
    return {h.running, h.loopMode, h.period, h.fills, h.startTime, h.startIndex};
}

bool SameHeader(const ArchHeader &a, const ArchHeader &b)
{
    return a.running == b.running && a.loopMode == b.loopMode && a.period == b.period && a.fills == b.fills &&
           a.startTime == b.startTime && a.startIndex == b.startIndex;
}

// Results by fault, in the order of kFaults.
using Outcomes = std::array<Outcome, std::size(kFaults)>;
constexpr Outcome R = Outcome::Receive, E = Outcome::Execution, S = Outcome::Success;

struct PageOperation {
    const char *page;   // shown first
    const char *button; // nullptr: the next tick of the page's polling
    std::uint8_t command;
    Outcomes outcomes;
    std::array<const char *, 3> texts; // by Outcome; a text ending in "..." is a prefix
    void (*check)(Scene &);
    void (*prepare)(MainWindow &, SimulatedController &) = nullptr; // before the fault is set
};

// A loop 1 archive on show: its header read, its table built from the controller's ring, its export on.
void ShowArchive(MainWindow &form, SimulatedController &controller)
{
    QTest::mouseClick(Control<QPushButton>(&form, "btnGetStateArch1"), Qt::LeftButton);
    const ArchImage image = controller.With([](km3040::State &s) {
        const std::vector<std::uint8_t> &memory = s.loops[0].archive.memory;
        return ArchImage(memory.begin() + kSettingsArchiveSize, memory.end());
    });
    // The view shows the table where it lives, as the window's own read leaves it: in the image.
    ArchTable &table = form.Image().archives[0].table;
    table = BuildArchiveTable(0, form.Image().archives[0].header, image);
    ASSERT_GT(table.archCount, 0);
    Control<ArchiveTableView>(&form, "sgArch1")->ShowTable(table);
    Control<QPushButton>(&form, "btnExportArch1")->setEnabled(true);
}

const PageOperation kPageOperations[] = {
    // A part-1 answer must carry its own command (a refusal or another command says what came); it
    // is taken as far as it goes: a short one is reported.
    {"TabLoop1",
     "btnGetParam1",
     CMD_PARAMS1_RD,
     {R, R, R, E, S, R, S, S, R},
     {"Ошибка приема...", "1-я часть параметров канала считана не полностью: ...", "Расписание считано"},
     [](Scene &s) {
         const LoopParams &program = s.form.Image().loops[0].params;
         const km3040::LoopParams controller = s.Now().loops[0].params;
         const LoopParams &before = s.before.loop.params;
         EXPECT_EQ(program.T_max_mixt_enable,
                   s.outcome == S ? controller.T_max_mixt_enable : before.T_max_mixt_enable);
         // The second parameter part is read only after an answer to the first.
         EXPECT_EQ(program.relay_mode, s.outcome == R ? before.relay_mode : controller.relay_mode);
         if (s.outcome == R) {
             EXPECT_EQ(program, before) << "nothing taken from a first part that did not arrive";
         }
     }},
    // The second parameter part, the curve and the schedule are written whatever the first part gave.
    {"TabLoop1",
     "btnSetParam1",
     CMD_PARAMS1_WR,
     {R, R, E, E, S, E, S, S, R},
     {"Ошибка приема: 1-я часть параметров; записаны: 2-я часть параметров, график обратной воды, расписание",
      "Ошибка выполнения: 1-я часть параметров; записаны: 2-я часть параметров, график обратной воды, "
      "расписание",
      "Расписание записано"},
     [](Scene &s) {
         EXPECT_EQ(s.form.Image().loops[0], s.before.loop) << "a write leaves the program's image alone";
         const km3040::LoopParams controller = s.Now().loops[0].params;
         EXPECT_EQ(controller.T_max_mixt_enable == s.before.loop.params.T_max_mixt_enable, s.carriedOut);
         EXPECT_EQ(controller.relay_mode, s.before.loop.params.relay_mode);
     }},
    // The state answer's length is not compared: a short one shows its missing flow as "--".
    {"TabState1",
     nullptr,
     CMD_LOOP_STATE_RD,
     {R, R, E, S, S, E, S, S, R},
     {"Ошибка приема", "Ошибка выполнения команды", "Состояние канала считано"},
     [](Scene &s) {
         const QStringList values = s.Column("sgState1", 1);
         const bool polling = Control<QTimer>(&s.form, "Timer1")->isActive();
         EXPECT_EQ(polling, s.outcome == S) << "a failed tick stops polling";
         if (s.outcome != S) {
             EXPECT_EQ(values, QStringList(kStateRowCount, QStringLiteral("--")));
         } else {
             EXPECT_NE(values[7], QStringLiteral("--"));                                      // the set-point
             EXPECT_EQ(values[21] == QStringLiteral("--"), s.kind == FaultKind::ShortAnswer); // the flow
         }
     }},
    {"TabState1",
     "btnOpen1",
     CMD_VALVE_MANUAL,
     {R, R, E, E, S, E, S, S, R},
     {"Ошибка приема", "Ошибка управления приводом", "Открывает"},
     [](Scene &s) {
         EXPECT_EQ(s.form.Image().manual.valve[0], s.outcome == S ? 2 : s.before.manual.valve[0]);
         const km3040::ManualControl manual = s.Now().loops[0].manual;
         EXPECT_EQ(manual.valve && manual.valveAction == 1, s.carriedOut);
     }},
    // The header must be 11 bytes of command 31.
    {"TabState1",
     "btnGetStateArch1",
     CMD_ARCH_HEADER_RD,
     {R, R, E, E, E, E, S, S, R},
     {"Ошибка приема", "Ошибка чтения заголовка архива", "Состояние архива считано"},
     [](Scene &s) {
         const ArchHeader &program = s.form.Image().archives[0].header;
         const ArchHeader expected =
             s.outcome == S ? ProgramHeaderOf(s.Now().loops[0].archive.header) : s.before.header;
         EXPECT_TRUE(SameHeader(program, expected));
         const QStringList values = s.Column("sgArchState1", 1);
         EXPECT_EQ(values.join(QString()).isEmpty(), s.outcome != S);
     }},
    // Whatever the controller answers, the table, the header display and the export are emptied.
    {"TabState1",
     "btnClrArch1",
     CMD_ARCH_CLEAR,
     {R, R, E, E, S, E, S, S, R},
     {"Ошибка приема", "Ошибка стирания архива", "Стирание архива выполнено"},
     [](Scene &s) {
         auto *table = Control<ArchiveTableView>(&s.form, "sgArch1");
         EXPECT_EQ(table->RowCount(), 2);
         EXPECT_TRUE(table->Cells(0, 1).isEmpty() && table->Cells(1, 1).isEmpty());
         EXPECT_TRUE(s.Column("sgArchState1", 1).join(QString()).isEmpty());
         EXPECT_FALSE(Control<QPushButton>(&s.form, "btnExportArch1")->isEnabled());
         EXPECT_TRUE(SameHeader(s.form.Image().archives[0].header, s.before.header));
         const bool cleared = s.Now().loops[0].archive.memory != s.before.controller.loops[0].archive.memory;
         EXPECT_EQ(cleared, s.carriedOut);
     },
     ShowArchive},
};

bool Matches(const QString &status, const QString &expected)
{
    if (expected.endsWith(QStringLiteral("...")))
        return status.startsWith(expected.chopped(3));
    return status == expected;
}

// A window on the controller, polling off unless the operation is a polling tick, its page shown and
// the program's loop 1 images unlike the controller's, so whatever moves shows.
std::unique_ptr<MainWindow> OpenCell(SimulatedController &controller, const TempSettings &settings,
                                 const PageOperation &operation)
{
    auto form = ShowWindowOn(controller, settings);
    EXPECT_EQ(form->OpenPortNumber(), 1);
    LoopRecord &loop = form->Image().loops[0];
    controller.With([&](km3040::State &s) {
        loop.params.T_max_mixt_enable = static_cast<std::uint8_t>(s.loops[0].params.T_max_mixt_enable ^ 1);
        loop.params.relay_mode = static_cast<std::uint8_t>(s.loops[0].params.relay_mode + 1);
        s.loops[0].manual = {};
    });
    form->Image().archives[0].header.startIndex = 77;

    Control<QTabWidget>(form.get(), "PageControl1")
        ->setCurrentWidget(Control<QWidget>(form.get(), operation.page));
    auto *timer1 = Control<QTimer>(form.get(), "Timer1");
    if (operation.button && timer1->isActive())
        QTest::mouseClick(Control<QPushButton>(form.get(), "btnPollingState1"), Qt::LeftButton);
    EXPECT_EQ(timer1->isActive(), operation.button == nullptr);
    if (operation.prepare)
        operation.prepare(*form, controller);
    return form;
}

TEST(FaultMatrix, LoopAndStatePageOperationsGiveTheirTextAndKeepTheImages)
{
    for (const PageOperation &operation : kPageOperations) {
        for (std::size_t f = 0; f < std::size(kFaults); ++f) {
            const FaultCase &fault = kFaults[f];
            const Outcome outcome = operation.outcomes[f];
            SCOPED_TRACE(std::string(operation.button ? operation.button : "a polling tick") + " / " +
                         fault.name);
            SimulatedController controller;
            TempSettings settings;
            MessageBoxWatcher boxes;
            const std::unique_ptr<MainWindow> form = OpenCell(controller, settings, operation);
            ControllerImage &image = form->Image();
            const Before before{image.loops[0], image.archives[0].header, image.manual,
                                controller.With([](km3040::State &s) { return s; })};
            controller.Controller().ClearRequests();
            controller.Controller().AddFault(operation.command, Fault{fault.kind});

            if (operation.button)
                QTest::mouseClick(Control<QPushButton>(form.get(), operation.button), Qt::LeftButton);
            else
                ASSERT_TRUE(WaitFor([&] { return !controller.Commands().empty(); }, 2500));
            Pump(operation.button ? 0 : 20);

            ASSERT_FALSE(controller.Commands().empty());
            EXPECT_EQ(controller.Commands().front(), operation.command);
            const QString text = ExpectedText(fault, outcome, operation.texts[static_cast<std::size_t>(outcome)]);
            EXPECT_TRUE(Matches(form->Status(), text)) << form->Status().toStdString() << " / " << text.toStdString();
            Scene scene{*form, controller, before, fault.kind, outcome, fault.carriedOut};
            operation.check(scene);
            EXPECT_TRUE(boxes.Seen().empty());
            Control<QTimer>(form.get(), "Timer1")->stop(); // the next exchange is the test's own
            ExpectNextExchangeGetsItsOwnAnswer(form->Line(), controller);
        }
    }
}

} // namespace
