#include "Transfer.h"

TransferResult Outcome(const ExchangeResult &result)
{
    return {result.ok, result.text};
}

ExchangeTexts Texts(const QString &sendFailed, const QString &receiveFailed, const QString &executionFailed,
                    const QString &success)
{
    ExchangeTexts texts;
    texts.sendFailed = sendFailed;
    texts.receiveFailed = receiveFailed;
    texts.executionFailed = executionFailed;
    texts.success = success;
    return texts;
}

ExchangeTexts StandardTexts(const QString &executionFailed, const QString &success)
{
    ExchangeTexts texts; // the standard send and receive texts
    texts.executionFailed = executionFailed;
    texts.success = success;
    return texts;
}

WakeRequest RequestWithByte(int value)
{
    WakeRequest request;
    request.Byte(static_cast<std::uint8_t>(value));
    return request;
}
