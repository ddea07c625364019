// A loop's live state: the state grids' captions by kind of loop, the value-to-text rules, the decoding
// of the state answer and of the control data, and the polling selection. No widgets.
#pragma once

#include "StateFields.h"
#include "Transfer.h"
#include "Wake.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class SerialLine;

// --- Value-to-text rules, shared with the archive table and its export. ---

// Tenths of a degree with one decimal; the markers 0x8000 (sensor fault) and 0x8001 (no value) as "А"
// and "--".
QString FormatTemp(std::int16_t value);
// A dry-running or pressure sensor byte: 0 is fine ("1"), anything else an alarm ("А").
QString FormatSensorFlag(std::uint8_t flag);
// The valve byte: 0 "стоп", 1 "откр", any other value "закр".
QString FormatValveState(std::uint8_t state);
// Tenths in the shortest decimal form: 125 -> "12,5", 120 -> "12" (user's decimal separator).
QString FormatTenths(qint64 tenths);
// What a value cell shows when there is no value for it (a failed read, a field the answer lacks).
QString MissingValueText();

// --- Captions and decoding by kind of loop. ---

// The rows of a state grid: one per field of the kind that shows the most.
inline constexpr int kStateRowCount = kStateFieldCount;
inline constexpr int kControlRowCount = 6;
inline constexpr int kControlAnswerSize = 12;

using StateTexts = std::array<QString, kStateRowCount>;
using ControlTexts = std::array<QString, kControlRowCount>;

// The row captions of a kind's state grid: its fields' captions, then empty rows.
const StateTexts &StateCaptions(LoopKind kind);
// The six captions of the control-data grid.
const ControlTexts &ControlCaptions();

// The value texts of a state answer in the rows of the kind's grid. A field beyond the received bytes
// shows "--"; rows the kind leaves empty get an empty text.
StateTexts DecodeLoopState(const WakeAnswer &answer, LoopKind kind);
// The fields the kind reports as numbers, for programs that read the state: temperatures in °C, the
// valve action time in seconds, the flow in m3/h, every other field its byte.
StateValues DecodeStateValues(const WakeAnswer &answer, LoopKind kind);

// Whether a state answer says the loop is under manual control; nothing when it is too short to say.
std::optional<bool> ManualControlOf(const WakeAnswer &answer);

// The value texts of a control-data answer, "--" for a field beyond the received bytes.
ControlTexts DecodeControlData(const WakeAnswer &answer);

// --- Reads. ---

// One read's outcome: the status text, and the value texts to show (nullopt: the grid keeps its
// values, as after a send failure).
template <class Texts> struct GridRead : TransferResult {
    std::optional<Texts> values;
    std::optional<WakeAnswer> answer; // the answer the values were decoded from, after a read that succeeded
};
using StateRead = GridRead<StateTexts>;
using ControlRead = GridRead<ControlTexts>;

// CMD_LOOP_STATE_RD for the loop selector, decoded for the kind of loop the grid that shows it is
// captioned for.
StateRead ReadLoopState(SerialLine &line, std::uint8_t loop, LoopKind kind);
// The same read for programs that watch the loop: the answer decoded as numbers only, nothing after a
// failed exchange.
struct StateValuesRead : TransferResult {
    std::optional<StateValues> values;
};
StateValuesRead ReadStateValues(SerialLine &line, std::uint8_t loop, LoopKind kind);
// CMD_CONTROL_DATA_RD for the loop selector; any answer frame is decoded.
ControlRead ReadControlData(SerialLine &line, std::uint8_t loop);

// --- Polling. ---

// What one tick of polling did. The status bar shows the state read's text, then the control read's.
struct PollTick {
    StateRead state;
    std::optional<ControlRead> control; // read only while the control data are polled
    bool Failed() const { return !state.ok || (control && !control->ok); }
};

// Which loop is polled, the kind its answers are decoded for, and whether the control data are read
// with its state (as the test page shows them).
class StatePoller {
  public:
    void Select(std::uint8_t loop, LoopKind kind, bool withControlData);
    bool PollsControlData() const { return withControlData_; }

    // One state read of the selection.
    StateRead ReadState(SerialLine &line) const;
    // The state read, then the control data when they are polled, whatever the first gave.
    PollTick Tick(SerialLine &line) const;

  private:
    std::uint8_t pollLoop_ = 0;
    LoopKind kind_ = kHeating;
    bool withControlData_ = false;
};
