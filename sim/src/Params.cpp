/*
 * Moves a LoopParams set to and from bytes. A layout is a list of parameter numbers, and each
 * number picks a member pointer from kFields, whose type settles whether one or two bytes travel.
 * Packing, unpacking and size all walk the same list, so they agree on order and width. A changed
 * list or a changed field type changes the byte format for every user of that layout.
 */
#include "Params.h"

#include <array>
#include <numeric>
#include <variant>

namespace km3040 {
namespace {

using Field =
    std::variant<std::uint8_t LoopParams::*, std::int16_t LoopParams::*, std::uint16_t LoopParams::*>;
using P = LoopParams;

// Every field, by parameter number: the controller's memory order.
const std::array<Field, kParamCount> kFields{
    &P::mode,
    &P::t_cycle,
    &P::t_action,
    &P::k_prop,
    &P::k_integr,
    &P::k_diff,
    &P::t_protect,
    &P::relay_mode,
    &P::t_pump_protect,
    &P::relay_alternating,
    &P::t_pump_work,
    &P::t_psens_fail,
    &P::flow_mode,
    &P::flow_limit,
    &P::k_slope1,
    &P::k_slope2,
    &P::T_point,
    &P::T_start,
    &P::T_quiet,
    &P::k_corr,
    &P::T_min,
    &P::T_max,
    &P::T_back_crit,
    &P::t_warmup,
    &P::T_max_back,
    &P::T_max_mixt,
    &P::T_summer,
    &P::T_summer_hist,
    &P::t_season_running,
    &P::t_season_pulse,
    &P::N_outsens,
    &P::t_arc,
    &P::average_on,
    &P::overwrite_on,
    &P::TR_outside,
    &P::TR_mixt,
    &P::TR_back,
    &P::TR_d_back,
    &P::TR_d_mixt,
    &P::TR_d_mixt_mode,
    &P::T_max_mixt_enable,
};

// The two parts together carry each of the 41 parameters once, 28 here and 13 in kPart2. A new
// parameter needs a place in kFields and in one of the parts.
constexpr std::array<std::uint8_t, 28> kPart1{0,  1,  2,  3,  4,  5,  6,  31, 32, 33, 14, 15, 16, 17,
                                              18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40};
// The order is not numeric: 8 comes between 37 and 39, and 39 goes before 38.
constexpr std::array<std::uint8_t, 13> kPart2{7, 34, 35, 36, 37, 8, 39, 38, 9, 10, 11, 12, 13};

// The settings layout is plain counting, 0, 1, 2 and on, so it follows the order of kFields by
// itself.
constexpr std::array<std::uint8_t, kParamCount> MemoryOrder()
{
    std::array<std::uint8_t, kParamCount> order{};
    for (int i = 0; i < kParamCount; ++i)
        order[i] = static_cast<std::uint8_t>(i);
    return order;
}
constexpr auto kSettings = MemoryOrder();

int FieldSize(std::uint8_t number)
{
    // The two other types the variant can hold are both 16 bits wide.
    return std::holds_alternative<std::uint8_t P::*>(kFields[number]) ? 1 : 2;
}

} // namespace

std::span<const std::uint8_t> Part1Layout()
{
    return kPart1;
}
std::span<const std::uint8_t> Part2Layout()
{
    return kPart2;
}
std::span<const std::uint8_t> SettingsLayout()
{
    return kSettings;
}

int LayoutSize(std::span<const std::uint8_t> layout)
{
    return std::accumulate(layout.begin(), layout.end(), 0,
                           [](int sum, std::uint8_t number) { return sum + FieldSize(number); });
}

void PackParams(const LoopParams &params, std::span<const std::uint8_t> layout, Writer &out)
{
    for (std::uint8_t number : layout) {
        std::visit(
            [&](auto member) {
                // The lambda is compiled once for each member type, and the width picks the call.
                // A signed value goes out as its 16-bit pattern, so -1 is sent as 0xFFFF.
                if constexpr (sizeof(params.*member) == 1)
                    out.Byte(params.*member);
                else
                    out.Word(static_cast<std::uint16_t>(params.*member));
            },
            kFields[number]);
    }
}

void UnpackParams(LoopParams &params, std::span<const std::uint8_t> layout, Reader &in)
{
    for (std::uint8_t number : layout) {
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(params.*member)>;
                // Only the chosen read is carried out, so the reader moves on by exactly the width
                // of the field. The cast gives a signed field its sign back.
                params.*member = static_cast<T>(sizeof(T) == 1 ? in.Byte() : in.Word());
            },
            kFields[number]);
    }
}

} // namespace km3040
