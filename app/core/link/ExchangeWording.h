// The words for how exchanges and transfers ended: every status text of an exchange is chosen here,
// from the code, the operation and the command, the same in the window, heatpilot-cli and the site
// agent. The exchange and the transfers answer codes only (ExchangeFault.h).
#pragma once

#include "ExchangeFault.h"
#include "WakeFrame.h"

#include <QString>
#include <cstdint>

struct ExchangeResult;
struct LineStatus;

// The standard texts, where an operation has none of its own.
QString SendFailedText();      // the request did not leave
QString BusyLineText();        // the line never paused for the drain before a request: not sent
QString ReceiveFailedText();   // no answer (or none that could be taken)
QString ExecutionFailedText(); // the answer refused the command or answered another one
QString DamagedAnswerText();   // an answer began but arrived damaged: noise or a wrong rate, not silence

// The text of a failure of `operation`; command tells the item where the operation moves several.
QString FaultText(Operation operation, ExchangeFault code, std::uint8_t command = 0);
// The text of a success of `operation`; empty where it has none of its own.
QString SuccessText(Operation operation, std::uint8_t command = 0);
// One exchange's outcome as the traffic window and the status bar tell it; a part of a loop's
// parameters that came shorter than expected is told as such, not as read.
QString ExchangeText(const ExchangeResult &result);

// A part of a loop's parameters that came with fewer bytes than it has.
QString ShortPartText(int part, int received, int size);

// What came instead of the expected answer, for a status text: "CMD_STATUS, код 3",
// "CMD_LOOP_STATE_RD, 34 байт".
QString AnswerDescription(const WakeAnswer &answer);

// The settings archive's read failed (the state page, the CLI, the harvest).
QString SettingsArchiveReadFailedText();

// The status bar's line indicator: "COM1 @ 115200: Связь есть", "COM1 @ 115200: Нет ответа (3)",
// "COM1: Порт закрыт" (the port last open), "Порт закрыт"; with an address on the line
// "COM1 @ 115200, адрес 2: Связь есть"; "COM1 @ 115200: Ответ искажён (1)" for a damaged answer. An
// echoing adapter and a late answer's measured delay are added once known: "…: Связь есть; адаптер
// возвращает эхо", "…: Нет ответа (2); ответ пришел через 310 мс: задержка линии 400 мс".
QString LineIndicatorText(const LineStatus &status);
