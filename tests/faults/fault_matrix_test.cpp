// The fault matrix of the general page: each operation that talks to the controller, with each fault
// the simulator can put on its first exchange, through the real window. Every cell gives its text,
// no crash, the program's image taken over only from a read that succeeded, and the controller
// changed only by a write it carried out.
#include "Main_unit.h"
#include "SimulatedController.h"
#include "WakeCodes.h"
#include "WindowTest.h"

#include <QPushButton>
#include <QTest>

#include <array>
#include <memory>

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
};

constexpr FaultCase kFaults[] = {
    {FaultKind::NoAnswer, "no answer", false, Outcome::Receive, Outcome::Receive},
    {FaultKind::BadCrc, "bad CRC", true, Outcome::Receive, Outcome::Receive},
    {FaultKind::OtherCommand, "other command", true, Outcome::Execution, Outcome::Execution},
    {FaultKind::ShortAnswer, "short answer", true, Outcome::Execution, Outcome::Execution},
    // A status answer with a byte more still says 0 in its first byte.
    {FaultKind::LongAnswer, "long answer", true, Outcome::Execution, Outcome::Success},
    {FaultKind::Refuse, "refusal", false, Outcome::Execution, Outcome::Execution},
    {FaultKind::Delay, "delay within the timeout", true, Outcome::Success, Outcome::Success},
    {FaultKind::Noise, "noise before the answer", true, Outcome::Success, Outcome::Success},
    {FaultKind::LateAnswer, "late answer", true, Outcome::Receive, Outcome::Receive},
};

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

TEST(FaultMatrix, GeneralPageOperationsGiveTheirTextAndKeepTheImages)
{
    for (const Operation &operation : kOperations) {
        for (const FaultCase &fault : kFaults) {
            SCOPED_TRACE(std::string(operation.button) + " / " + fault.name);
            // A fresh controller and window for each cell: a late answer of one cell stays out of the next.
            SimulatedController controller;
            TempSettings settings;
            MessageBoxWatcher boxes;
            settings.Write(QStringLiteral("[General]\nCOM port=1\n") + PortsSection(controller.Device()));
            auto form = std::make_unique<TForm1>(settings.Path());
            form->show();
            ASSERT_EQ(form->OpenPortNumber(), 1);
            GeneralData &image = form->Image().general;
            image.thermoCorr[0] = 7; // differs from the controller's, so a write of it shows
            const Taken programBefore = TakenFrom(image);
            const Taken controllerBefore = controller.With([](km3040::State &s) { return TakenFrom(s); });
            ASSERT_FALSE(operation.firstStepAgrees(programBefore, controllerBefore));
            controller.Controller().AddFault(operation.firstCommand, Fault{fault.kind});

            QTest::mouseClick(Control<QPushButton>(form.get(), operation.button), Qt::LeftButton);

            const Outcome outcome = operation.writes ? fault.write : fault.read;
            EXPECT_EQ(form->Status(), QString::fromUtf8(operation.texts[static_cast<std::size_t>(outcome)]));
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
        }
    }
}

} // namespace
