// Fault codes as the edge tells them: the settings archive read's one wording per operation, the
// wording of faults the exchange tells apart but the engineer reads alike, and the exit codes.
#include "ExchangeWording.h"
#include "FaultExit.h"
#include "WakeCodes.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr std::array kEveryFault{ExchangeFault::NotSent,      ExchangeFault::BusyLine, ExchangeFault::Stopped,
                                 ExchangeFault::NoAnswer,     ExchangeFault::LineLost, ExchangeFault::Damaged,
                                 ExchangeFault::WrongCommand, ExchangeFault::Refused,  ExchangeFault::Short};

TEST(FaultWording, TheSettingsArchiveReadHasOneTextPerOperationWhateverTheFault)
{
    const struct {
        Operation operation;
        const char *text;
    } cases[] = {
        {Operation::SettingsArchiveRead, "Ошибка чтения архива настроек"},
        {Operation::SettingsArchiveExportRead, "Ошибка чтения архива конфигурации"},
    };
    for (const auto &c : cases)
        for (const ExchangeFault code : kEveryFault) {
            SCOPED_TRACE(static_cast<int>(code));
            EXPECT_EQ(FaultText(c.operation, code, CMD_ARCH_BLOCK_RD), QString::fromUtf8(c.text));
        }
    EXPECT_EQ(SettingsArchiveReadFailedText(), QString::fromUtf8(cases[0].text));
    EXPECT_TRUE(FaultText(Operation::SettingsArchiveRead, ExchangeFault::None).isEmpty());
}

TEST(FaultWording, FaultsToldApartByCodeReadAsTheOperationsOwnText)
{
    using enum ExchangeFault;
    const struct {
        Operation operation;
        ExchangeFault code;
        std::uint8_t command;
        const char *text;
    } cases[] = {
        // A lost line and a stopped operation read as the failed receive and send they were.
        {Operation::HolidaysRead, LineLost, CMD_HOLIDAY_RD, "Ошибка приема"},
        {Operation::HolidaysRead, Stopped, CMD_HOLIDAY_RD, "Ошибка передачи"},
        {Operation::HolidaysWrite, Refused, CMD_HOLIDAY_WR,
         "Ошибка выполнения команды записи праздничных дней"},
        {Operation::ArchiveClear, BusyLine, CMD_ARCH_CLEAR,
         "Линия занята посторонним обменом: данные идут без перерыва"},
        // The identity items are named by the command.
        {Operation::IdentityRead, NoAnswer, CMD_LINKADDR_RD, "Ошибка приема  LinkAddr"},
        {Operation::IdentityRead, Short, CMD_CLOCK_RD, "Ошибка чтения ClockData"},
        {Operation::IdentityWrite, NotSent, CMD_PASSWORD_WR, "Ошибка передачи Password"},
        {Operation::IdentityWrite, Refused, CMD_SN_WR, "Ошибка записи SN"},
        // A part read takes an answer to another command for none; a refusal is still a refusal.
        {Operation::LoopParamsPartRead, WrongCommand, CMD_PARAMS2_RD, "Ошибка приема"},
        {Operation::CurveRead, WrongCommand, CMD_GRAF_RD, "Ошибка выполнения команды CMD_GRAF_RD"},
        {Operation::ManualControl, Refused, CMD_VALVE_MANUAL, "Ошибка управления приводом"},
        {Operation::ManualControl, Refused, CMD_ALTER_MANUAL, "Ошибка управления реле"},
        {Operation::LoopParamsPartWrite, None, CMD_PARAMS2_WR, "2-я часть параметров канала установлена"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FaultText(c.operation, c.code, c.command), QString::fromUtf8(c.text));
    }
}

TEST(FaultExit, ALostLineIsAPortFailureAndEveryOtherFaultATransferFailure)
{
    EXPECT_EQ(ExitCodeOf(ExchangeFault::None), kExitOk);
    for (const ExchangeFault code : kEveryFault) {
        SCOPED_TRACE(static_cast<int>(code));
        EXPECT_EQ(ExitCodeOf(code), code == ExchangeFault::LineLost ? kExitPort : kExitTransfer);
    }
    // The values the README and --help list.
    EXPECT_EQ(static_cast<int>(ExitCodeOf(ExchangeFault::NoAnswer)), 1);
    EXPECT_EQ(static_cast<int>(ExitCodeOf(ExchangeFault::LineLost)), 3);
}

TEST(FaultExit, AFailedTransferNeverExitsAsASuccess)
{
    // A failure that names no exchange fault (an answer that could not be decoded) still fails.
    EXPECT_EQ(FailedTransferExit(ExchangeFault::None), kExitTransfer);
    EXPECT_EQ(FailedTransferExit(ExchangeFault::LineLost), kExitPort);
    EXPECT_EQ(FailedTransferExit(ExchangeFault::Refused), kExitTransfer);
}

} // namespace
