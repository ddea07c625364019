// What every transfer of the data image shares: its result and the one-byte request.
#pragma once

#include "ExchangeWording.h"
#include "Wake.h"

#include <QString>

// Each transfer runs its exchanges one after another and stops at the first failure; what earlier
// exchanges took over stays in the image. The code, operation and command are those of the step that
// decided the outcome (the failed one, or the transfer itself when all went); text is their wording.
struct TransferResult {
    bool ok = false;
    QString text; // the outcome to show
    ExchangeFault code = ExchangeFault::None;
    Operation operation = Operation::Plain;
    std::uint8_t command = 0;
};

// The outcome of one exchange, worded.
TransferResult Outcome(const ExchangeResult &result);
// A transfer of `operation` carried out whole, worded.
TransferResult Succeeded(Operation operation);
// A transfer of `operation` that failed for `code` (not in one exchange: in what it took), worded.
TransferResult Failed(Operation operation, ExchangeFault code, std::uint8_t command = 0);

// A request that carries one byte (an index or a loop number).
WakeRequest RequestWithByte(int value);
