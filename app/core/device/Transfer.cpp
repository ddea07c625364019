/*
 * Words an outcome and packs the text with the codes it came from.
 */
#include "Transfer.h"

TransferResult Outcome(const ExchangeResult &result)
{
    return {result.ok, ExchangeText(result), result.code, result.operation, result.command};
}

TransferResult Succeeded(Operation operation)
{
    return {true, SuccessText(operation), ExchangeFault::None, operation, 0};
}

TransferResult Failed(Operation operation, ExchangeFault code, std::uint8_t command)
{
    return {false, FaultText(operation, code, command), code, operation, command};
}

WakeRequest RequestWithByte(int value)
{
    WakeRequest request;
    // The cast keeps the low eight bits: 256 would become 0 and -1 would become 255.
    request.Byte(static_cast<std::uint8_t>(value));
    return request;
}
