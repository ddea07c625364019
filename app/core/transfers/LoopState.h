// A loop's live state: the row layouts of the state grids by loop type, the value-to-text rules, the
// decoding of the state answer and of the control data, and the polling selection. No widgets.
#pragma once

#include "Transfer.h"
#include "Wake.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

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

// --- Layouts of the state grids. ---

// The layout a state grid was captioned in; the same numbers as the loop type.
enum StateLayoutKind : std::uint8_t { kLayoutHeating = 0, kLayoutVentilation = 1, kLayoutHotWater = 2 };

inline constexpr int kStateRowCount = 22;
inline constexpr int kControlRowCount = 6;
inline constexpr int kStateGridCount = 4;  // sgState1..3 (tags 0..2) and sgTestingState (tag 3)
inline constexpr int kTestingGridTag = 3;  // sgTestingState: always heating captions
inline constexpr int kTestingPollLoop = 3; // the selector the test page polls with when it opens
inline constexpr int kStateAnswerSize = 34;
inline constexpr int kControlAnswerSize = 12;
inline constexpr int kStateCaptionWidth = 200;
inline constexpr int kStateValueWidth = 48;

using StateTexts = std::array<QString, kStateRowCount>;
using ControlTexts = std::array<QString, kControlRowCount>;

// The layout of the grid with this tag when its loop has this type (0 heating, 1 ventilation, 2 hot
// water); the test page's grid (tag 3) is always heating, a type out of range counts as heating.
std::uint8_t LayoutOfGrid(int gridTag, int loopType);
// The 22 row captions of a layout; an empty caption where the layout shows nothing.
const StateTexts &StateCaptions(std::uint8_t layout);
// The six captions of the control-data grid.
const ControlTexts &ControlCaptions();

// The value texts of a state answer in the rows of the layout. A field beyond the received bytes shows
// "--"; rows the layout leaves empty get an empty text.
StateTexts DecodeLoopState(const WakeAnswer &answer, std::uint8_t layout);
// A field of the state answer as a number, for programs that read the state: offset names the field
// (its place in the answer). Temperatures in °C, the valve action time in seconds, the flow in m3/h,
// every other field its byte. No value for a sensor fault, a temperature without a value, or a field
// beyond the received bytes.
struct StateNumber {
    int offset = 0;
    std::optional<double> value;
    bool operator==(const StateNumber &) const = default;
};
// The fields the layout shows, in its row order.
std::vector<StateNumber> LoopStateNumbers(const WakeAnswer &answer, std::uint8_t layout);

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

// CMD_LOOP_STATE_RD for the loop selector, decoded in the layout of the grid that shows it.
StateRead ReadLoopState(SerialLine &line, std::uint8_t loop, std::uint8_t layout);
// CMD_CONTROL_DATA_RD for the loop selector; any answer frame is decoded.
ControlRead ReadControlData(SerialLine &line, std::uint8_t loop);

// --- Polling. ---

// What one tick of polling did. The status bar shows the state read's text, then the control read's.
struct PollTick {
    StateRead state;
    std::optional<ControlRead> control; // read only while the test page's grid is polled
    bool Failed() const { return !state.ok || (control && !control->ok); }
};

// Which loop is polled into which grid, and the layout each state grid was last captioned in.
class StatePoller {
  public:
    int PollGrid() const { return pollGrid_; } // the tag of the grid that shows the answers
    std::uint8_t StateLayout(int gridTag) const;
    bool PollsControlData() const { return pollGrid_ == kTestingGridTag; }

    // Stores and returns the layout of the grid for its loop's type (see LayoutOfGrid).
    std::uint8_t SetupLayout(int gridTag, int loopType);
    void Select(std::uint8_t loop, int gridTag);

    // One state read of the selection.
    StateRead ReadState(SerialLine &line) const;
    // The state read, then the control data when the test page's grid is polled, whatever the first
    // gave.
    PollTick Tick(SerialLine &line) const;

  private:
    std::uint8_t pollLoop_ = 0;
    int pollGrid_ = 0;
    std::array<std::uint8_t, kStateGridCount> layouts_{};
};
