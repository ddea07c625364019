// The general data of the controller: transfers, the rules for what the engineer types, display texts
// and the general keys of the settings file. Plain functions over the data image; no widgets.
#pragma once

#include "ComData.h"
#include "Numbers.h"
#include "Transfer.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

class IniFile;
class SerialLine;

// --- The general groups of section "General": each key or indexed row once, with the range of its stored
// integer and the group of the data image it belongs to. The typed-value rules, the profile checks and
// the profile comparison all read these. ---
struct ValueRange {
    qint64 min;
    qint64 max;
};
inline constexpr ValueRange kSerialRange{0, 65535};
inline constexpr ValueRange kPasswordRange{0, 9999};
inline constexpr ValueRange kNetAddrRange{0, 127};
inline constexpr ValueRange kHolidayRange{0, 65535};     // month × 256 + day
inline constexpr ValueRange kCorrectionRange{-100, 100}; // tenths of a degree
inline constexpr ValueRange kScaleRange{0, 1000};

struct GeneralKeyGroup {
    QString key; // the key, or the base of an indexed row ("Holiday" for "Holiday0" ...)
    int count;   // 1 for a single key, else the length of the row
    ValueRange range;
    ImageGroup group;
    // The key of index i of the group: the key itself for a single key.
    QString KeyAt(int i) const { return count == 1 ? key : key + QString::number(i); }
};
// In the order of the image groups: identity, holidays, corrections.
std::span<const GeneralKeyGroup> GeneralKeyGroups();
// The group whose key or row base is key; nothing for a key no group has.
const GeneralKeyGroup *FindGeneralKeyGroup(const QString &key);

// --- Rules for typed values. ---
Checked<std::uint16_t> CheckSerial(const QString &text);
Checked<std::uint16_t> CheckPassword(const QString &text);
Checked<std::uint8_t> CheckNetAddr(const QString &text);
Checked<QDateTime> CheckClock(const QString &text);
inline constexpr int kCommentFieldWidth = 32;
QString CutComment(const QString &text);
Checked<std::uint16_t> CheckHoliday(const QString &text);
Checked<std::int16_t> CheckCorrection(const QString &text);
Checked<std::uint16_t> CheckScale(const QString &text);

// --- Display texts. ---
QString HolidayText(std::uint16_t holiday);
QString ThermoName(int sensor);
QString TemperatureText(std::int16_t temperature, std::uint8_t status);
QString CorrectionText(std::int16_t correction);
QString FlowText(std::int16_t flow);
QString ScaleText(std::uint16_t scale);

// --- The controller's clock record: seconds, minutes, hours, ISO day of week, day, month, year - 2000.
using ClockRecord = std::array<std::uint8_t, 7>;
ClockRecord PackClock(const QDateTime &clock);
// Nothing when the bytes are no date and time of 2000..2099 (the day of the week is not looked at).
std::optional<QDateTime> DecodeClock(const std::uint8_t *record);

// The controller's clock as taken now (read, entered or written), and that clock running on since:
// what the controller shows at this moment. Invalid while the clock was never taken.
void TakeClock(GeneralData &data, const QDateTime &clock);
QDateTime RunningClock(const GeneralData &data);

// A text item of the controller (version, comment): every answer byte but 0, one character each.
QString TextFromAnswer(const WakeAnswer &answer);

// --- Transfers. ---
// The identity items in the order they are read.
enum IdentityItem : int { kItemSerial, kItemVersion, kItemComment, kItemPassword, kItemNetAddr, kItemClock };
inline constexpr int kIdentityItemCount = 6;

struct IdentityReadResult : TransferResult {
    // False when the clock answer was no date: the page is then left as it was.
    bool refreshPage = true;
    int taken = 0; // items 0..taken-1 were taken over by this read
};

struct SensorReadResult : TransferResult {
    int taken = 0; // sensors 0..taken-1 were taken over by this read
};

TransferResult ReadHolidays(SerialLine &line, GeneralData &data);
TransferResult WriteHolidays(SerialLine &line, const GeneralData &data);
// Serial number, version text, comment, password, network address and clock.
IdentityReadResult ReadIdentity(SerialLine &line, GeneralData &data);
// The same items but the version text; the clock is sent running on from when it was taken, one never
// set as now, and is taken as sent. The comment is left out where withComment is not set (an empty one
// never read from the controller). Where the line speaks to an address and the controller took a new
// one, the steps after it and the line go to the new address, and the outcome says so.
TransferResult WriteIdentity(SerialLine &line, GeneralData &data, const QDateTime &now,
                             bool withComment = true);
// Temperatures and status codes, and the corrections too when withCorrections is set.
SensorReadResult ReadThermo(SerialLine &line, GeneralData &data, bool withCorrections);
TransferResult WriteThermoCorrections(SerialLine &line, const GeneralData &data);
// Flows, and the scales too when withCorrections is set.
SensorReadResult ReadFlows(SerialLine &line, GeneralData &data, bool withCorrections);
TransferResult WriteFlowScales(SerialLine &line, const GeneralData &data);
// Temperature corrections, then flow scales.
TransferResult WriteAllCorrections(SerialLine &line, const GeneralData &data);

// --- The general keys of section "General" of the settings file. ---
void LoadGeneralKeys(const IniFile &ini, GeneralData &data);
void SaveGeneralKeys(IniFile &ini, const GeneralData &data);
