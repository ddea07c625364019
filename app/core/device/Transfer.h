// What every transfer of the data image shares: its result and the texts of its exchanges.
#pragma once

#include "Wake.h"

#include <QString>

// Each transfer runs its exchanges one after another and stops at the first failure; what earlier
// exchanges took over stays in the image.
struct TransferResult {
    bool ok = false;
    QString text; // the outcome to show
};

TransferResult Outcome(const ExchangeResult &result);

// The exchange texts of an operation with wordings of its own.
ExchangeTexts Texts(const QString &sendFailed, const QString &receiveFailed, const QString &executionFailed,
                    const QString &success = {});
// The standard send and receive texts with an operation's own execution and success texts.
ExchangeTexts StandardTexts(const QString &executionFailed, const QString &success);

// A request that carries one byte (an index or a loop number).
WakeRequest RequestWithByte(int value);
