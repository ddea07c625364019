// The service test mode: the controller works with 14 simulated temperatures instead of its sensors
// until normal operation is restored; the loop watched meanwhile is chosen by its number. No widgets.
#pragma once

#include "Numbers.h"
#include "Transfer.h"

#include <QString>
#include <array>
#include <cstdint>

class SerialLine;

inline constexpr int kTestTempCount = 14;
// The word sent for a field that is not a number (the sensor-fault marker).
inline constexpr std::uint16_t kTestTempNotANumber = 0x8000;

struct TestTempField {
    const char *name;      // object name of the edit field
    const char *label;     // its label, UTF-8
    const char *startText; // its text at start, UTF-8
};
// The 14 fields in the order of the request.
const std::array<TestTempField, kTestTempCount> &TestTempFields();
std::array<QString, kTestTempCount> TestTempStartTexts();

enum class TenthsEntry {
    Number,     // taken and rewritten in the shortest form
    NotANumber, // rewritten as "?" and sent as 0x8000
    OutOfRange, // a number beyond the 16-bit word (-3276.8 .. 3276.7): neither taken nor rewritten
};

// The typed temperature in tenths (user's decimal separator, halves to even), or why it is none.
struct TypedTenths {
    TenthsEntry entry = TenthsEntry::NotANumber;
    std::int16_t tenths = 0;
};
TypedTenths ParseTestTemp(const QString &text);

// Converts the text of one field and appends its word to the request (2 bytes, low byte first), then
// rewrites the text: a number in its shortest form, anything else as "?" with the word 0x8000. A number
// out of range leaves the request and the text alone; the caller refuses the whole request then.
TenthsEntry EditToTenths(QString &text, WakeRequest &request);

// The request of "Установить" from the 14 field texts, with the texts rewritten. When a field holds a
// number beyond the 16-bit word, nothing is rewritten and error names the field.
struct TestTempRequest {
    WakeRequest request;
    std::array<QString, kTestTempCount> texts;
    QString error;         // not empty: refused, nothing to send
    int refusedField = -1; // the field error names
};
TestTempRequest BuildTestTempRequest(const std::array<QString, kTestTempCount> &texts);

// "Установить": CMD_TEST_TEMP_SET with the 28 bytes; an answer to another command counts as refused.
TransferResult SetTestTemps(SerialLine &line, const WakeRequest &request);
// "Восстановить работу": CMD_TEST_TEMP_RESET; an answer to another command counts as not received.
TransferResult ResetTestTemps(SerialLine &line);

// The loop selector for the loop number typed into edTestingChn: the low 8 bits of n - 1 (0 gives 255),
// or the message when the text is no whole number.
Checked<std::uint8_t> CheckTestingLoop(const QString &text);
