// The outputs that monitoring systems read, and the line indicator and failure texts of network ports
// and addresses: plain functions, checked as tables.
#include "ExchangeWording.h"
#include "LoopState.h"
#include "MonitorOutput.h"
#include "PortFailure.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "Utf8.h"

#include <comframe.h>

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// A heating loop's answer: supply 55.5, return a sensor fault, room 1 no value, outdoor -5.2,
// valve time 9.6 s, flow 16.7 m3/h; the answer stops before the pressure sensor and the flow when cut.
WakeAnswer StateAnswer(int length = kStateAnswerSize)
{
    // Bytes not written below must read as zero: the table of the first test expects 0.0 at offset
    // 6, so the answer relies on its data starting zeroed.
    WakeAnswer answer;
    answer.length = static_cast<std::uint8_t>(length);
    // Stores a 16-bit number low byte first. The masks also carry negative values over: -52 is
    // 0xFFCC, so offset 10 gets 0xCC and offset 11 gets 0xFF.
    const auto word = [&answer](int offset, std::int16_t value) {
        answer.data[offset] = static_cast<std::uint8_t>(value & 0xFF);
        answer.data[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    };
    word(0, 555);
    // The two lowest 16-bit values are markers and not temperatures. Both must decode to no value;
    // read as tenths they would come out as -3276.8 and -3276.7.
    word(2, -32768);
    word(4, -32767);
    word(10, -52);
    word(18, 96);
    word(32, 167);
    answer.data[23] = 1;
    return answer;
}

// The number of the field at the offset, which a heating loop must report.
std::optional<double> NumberAt(const StateValues &values, int offset)
{
    // An unknown offset, or a field that heating does not show, is recorded as a failure before
    // nullopt is returned. Otherwise a mistyped offset would satisfy the rows that expect no
    // value.
    if (const std::optional<StateField> field = StateFieldAt(offset); field && InfoOf(*field).ShownBy(kHeating))
        return values[*field];
    ADD_FAILURE() << "no field at " << offset;
    return std::nullopt;
}

TEST(StateNumbers, UnitsAndAbsentValues)
{
    const StateValues numbers = DecodeStateValues(StateAnswer(), kHeating);
    // Words are kept in tenths (555 gives 55.5, -52 gives -5.2), while the byte at 23 is taken as
    // it stands. The comparison is exact, so the decoded number must be the same double as the
    // literal; 96 * 0.1, for one, gives 9.600000000000001 and would not match 9.6.
    const struct {
        int offset;
        std::optional<double> value;
    } cases[] = {{0, 55.5},         {2, std::nullopt}, {4, std::nullopt}, {10, -5.2},
                 {18, 9.6},         {23, 1.0},         {32, 16.7},        {6, 0.0}};
    for (const auto &c : cases)
        EXPECT_EQ(NumberAt(numbers, c.offset), c.value) << c.offset;
    // A short answer: the fields beyond it have no value, not 0.
    const StateValues cut = DecodeStateValues(StateAnswer(31), kHeating);
    // 31 bytes cover offsets 0 to 30. Offset 30 is therefore still a real zero, while 31 and 32
    // lie past the cut.
    EXPECT_EQ(NumberAt(cut, 31), std::nullopt);
    EXPECT_EQ(NumberAt(cut, 32), std::nullopt);
    EXPECT_EQ(NumberAt(cut, 30), 0.0);
}

TEST(StateOutputs, PrometheusAndJsonInTheCLocaleWithoutFaultySensors)
{
    // The default locale is shared by the whole process. Russian writes 55.5 as "55,5", so a
    // number formatted through the default locale would fail the checks below.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); // must not reach the numbers
    const LoopStateReport report{2, 1, kHeating, DecodeStateValues(StateAnswer(), kHeating)};
    const QString metrics = LoopStatePrometheus(report);
    // The two sensors without a value are looked for by label alone, so a sample of theirs in
    // whatever metric would be caught.
    const struct {
        const char *text;
        bool present;
    } cases[] = {
        {"# HELP heatpilot_loop_temperature_celsius ", true},
        {"# TYPE heatpilot_loop_temperature_celsius gauge\n", true},
        {"heatpilot_loop_temperature_celsius{address=\"2\",loop=\"1\",sensor=\"supply_water\"} 55.5\n", true},
        {"heatpilot_loop_temperature_celsius{address=\"2\",loop=\"1\",sensor=\"outdoor\"} -5.2\n", true},
        {"sensor=\"return\"", false}, // a sensor fault: no sample
        {"sensor=\"room1\"", false},  // no value: no sample
        {"heatpilot_loop_valve_action_seconds{address=\"2\",loop=\"1\"} 9.6\n", true},
        {"heatpilot_loop_flow_cubic_meters_per_hour{address=\"2\",loop=\"1\"} 16.7\n", true},
        {"# TYPE heatpilot_loop_pressure_alarm gauge\n", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(metrics.contains(Q(c.text)), c.present) << c.text << "\n" << metrics.toStdString();
    // No decimal comma in any sample's value.
    for (const QString &line : metrics.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Only what follows the last space is examined, because the label sets contain commas of
        // their own; lines starting with # hold no sample.
        if (!line.startsWith(QLatin1Char('#'))) {
            EXPECT_FALSE(line.section(QLatin1Char(' '), -1).contains(QLatin1Char(','))) << line.toStdString();
        }
    }

    const QString json = LoopStateJson(report);
    EXPECT_TRUE(json.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(json.count(QLatin1Char('\n')), 1) << json.toStdString(); // one object, one line
    // JSON keeps the key of a sensor without a value and writes null, where the Prometheus text
    // leaves the sample out.
    for (const char *part : {"\"address\":2", "\"loop\":1", "\"type\":\"heating\"", "\"supply_water\":55.5",
                             "\"return\":null", "\"room1\":null", "\"outdoor\":-5.2", "\"valve_action_seconds\":9.6"})
        EXPECT_TRUE(json.contains(Q(part))) << part << "\n" << json.toStdString();
    // The checks above do not end the test when they fail, so this line is still reached and later
    // tests do not inherit the Russian locale.
    QLocale::setDefault(QLocale::c());
}

TEST(StateOutputs, SensorNamesFollowTheLoopType)
{
    // The same bytes are decoded for three loop kinds: the number at offset 0 stays 55.5 and only
    // its sensor label changes.
    const struct {
        LoopKind kind;
        const char *sensor;
    } cases[] = {{kHeating, "sensor=\"supply_water\"} 55.5"},
                 {kVentilation, "sensor=\"supply_air\"} 55.5"},
                 {kHotWater, "sensor=\"hot_water\"} 55.5"}};
    for (const auto &c : cases)
        EXPECT_TRUE(LoopStatePrometheus({0, 3, c.kind, DecodeStateValues(StateAnswer(), c.kind)}).contains(Q(c.sensor)))
            << c.sensor;
}

TEST(ScanOutputs, TextJsonAndPrometheusEscapeWhatTheControllerSent)
{
    // The second version holds a quote, a backslash and a line break. The plain text passes them
    // on unchanged; JSON and the Prometheus label must escape all three, or the line break would
    // split one record into two lines.
    const std::vector<FoundController> found{{1, 3125, Q("КМ-3040 v2.14")}, {7, 40000, Q("a\"b\\c\nd")}};
    EXPECT_EQ(FoundControllersText(found), Q("Адрес 1: серийный номер 3125, версия КМ-3040 v2.14\n"
                                              "Адрес 7: серийный номер 40000, версия a\"b\\c\nd\n"));
    EXPECT_EQ(FoundControllersJson(found), Q("{\"address\":1,\"serial\":3125,\"version\":\"КМ-3040 v2.14\"}\n"
                                              "{\"address\":7,\"serial\":40000,\"version\":\"a\\\"b\\\\c\\nd\"}\n"));
    const QString metrics = FoundControllersPrometheus(found);
    EXPECT_TRUE(metrics.contains(Q("heatpilot_controllers_found 2\n"))) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains(Q("heatpilot_controller_info{address=\"7\",serial=\"40000\",version=\"a\\\"b\\\\c\\nd\"} 1\n")))
        << metrics.toStdString();
    // An empty scan still yields a sample with the value 0, so a reader can tell "none found" from
    // a missing metric.
    EXPECT_TRUE(FoundControllersPrometheus({}).contains(Q("heatpilot_controllers_found 0\n")));
}

TEST(OutputFormats, OnlyTheThreeNames)
{
    EXPECT_EQ(OutputFormatNamed(Q("text")), OutputFormat::Text);
    EXPECT_EQ(OutputFormatNamed(Q("json")), OutputFormat::Json);
    EXPECT_EQ(OutputFormatNamed(Q("prometheus")), OutputFormat::Prometheus);
    // The match is exact: another case, a trailing space and an empty name all give nullopt and
    // not a default format.
    for (const char *name : {"", "JSON", "xml", "prometheus "})
        EXPECT_EQ(OutputFormatNamed(Q(name)), std::nullopt) << name;
}

TEST(NetworkPorts, NamesHostsAndReasons)
{
    const struct {
        const char *device;
        bool network;
        const char *host;
    } ports[] = {{"tcp://10.0.0.5:4001", true, "10.0.0.5:4001"},
                 {"rfc2217://gw.site:7000", true, "gw.site:7000"},
                 {"/dev/ttyUSB0", false, "/dev/ttyUSB0"},
                 {"TCP://x:1", false, "TCP://x:1"}};
    for (const auto &p : ports) {
        EXPECT_EQ(IsNetworkPort(Q(p.device)), p.network) << p.device;
        EXPECT_EQ(NetworkHost(Q(p.device)), Q(p.host)) << p.device;
    }
    const QString gw = Q("tcp://10.0.0.5:4001");
    // The failures of a connection name the host and port only, while a badly written address is
    // quoted whole with its scheme so that the user sees what was entered. No error gives an empty
    // text.
    const struct {
        int error;
        const char *text;
    } reasons[] = {
        {COMFRAME_ERROR_REFUSED, "Шлюз 10.0.0.5:4001 не отвечает: соединение отклонено."},
        {COMFRAME_ERROR_TIMED_OUT, "Шлюз 10.0.0.5:4001 не отвечает: время ожидания соединения истекло."},
        {COMFRAME_ERROR_HOST_UNKNOWN, "Шлюз 10.0.0.5:4001 не найден: имя узла не известно сети."},
        {COMFRAME_ERROR_BAD_NAME,
         "Адрес шлюза tcp://10.0.0.5:4001 записан неверно: нужен tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ."},
        {COMFRAME_ERROR_NONE, ""},
    };
    for (const auto &r : reasons)
        EXPECT_EQ(NetworkFailureText(r.error, gw), Q(r.text)) << r.error;
    // Walks the error codes as a number range, so it depends on their order in comframe.h:
    // COMFRAME_ERROR_NONE must lie outside the range, since its text is empty.
    for (int error = COMFRAME_ERROR_BAD_NAME; error <= COMFRAME_ERROR_SYSTEM; ++error)
        EXPECT_FALSE(NetworkFailureText(error, gw).isEmpty()) << error;
}

TEST(LineIndicator, ShowsTheAddressWhenThereIsOne)
{
    // A port number other than 0 is shown as COM3 in place of the device name. Address 0 means no
    // address and leaves that part out; port number 0 falls back to the device name.
    LineStatus status{LineState::Answering, Q("rfc2217://10.0.0.5:4001"), 3, 115200, 0, 0, false};
    EXPECT_EQ(LineIndicatorText(status), Q("COM3 @ 115200: Связь есть"));
    status.address = 2;
    EXPECT_EQ(LineIndicatorText(status), Q("COM3 @ 115200, адрес 2: Связь есть"));
    status.portNumber = 0;
    EXPECT_EQ(LineIndicatorText(status), Q("rfc2217://10.0.0.5:4001 @ 115200, адрес 2: Связь есть"));
}

} // namespace
