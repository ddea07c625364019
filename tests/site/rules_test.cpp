// The site agent's rules without a line: the site file's checks, the /metrics text and the poll
// reports between a line's worker and the agent.
#include "Archive.h"
#include "ArchiveStore.h"
#include "SiteFile.h"
#include "MonitorOutput.h"
#include "SiteMetrics.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// The first section ends its lines with CRLF and sets the poll, harvest and share keys; the second
// uses LF, a lower-case "port" and leaves most keys out. So line endings and key case must make no
// difference, an inline note must go together with the spaces before its semicolon, and omitted
// keys must get their defaults.
TEST(SiteFile, TakesTheLinesWithTheirKeysAndDefaults)
{
    const SiteFileResult site = ParseSiteFile(
        "; the boiler house\r\n"
        "[Line 1]\r\n"
        "Port=tcp://192.0.2.10:4001     ; a gateway\r\n"
        "Addresses=1, 2,3\r\n"
        "Poll=30\r\n"
        "LinkDelay=250 ; slow\r\n"
        "Harvest=0\r\n"
        "Share=0.0.0.0:9851 ; for the office\r\n"
        "ShareAllow=192.0.2.0/24, 2001:db8::1\r\n"
        "ShareIdle=60\r\n"
        "[Line 2]\n"
        "port=/dev/ttyUSB0\n"
        "Baud=9600\n");
    ASSERT_EQ(site.error, QString());
    // The count has to stop the test on failure, because both elements are taken by index below.
    ASSERT_EQ(site.lines.size(), 2u);
    const SiteLine &first = site.lines[0];
    EXPECT_EQ(first.name, Q("Line 1"));
    EXPECT_EQ(first.port, Q("tcp://192.0.2.10:4001"));
    EXPECT_EQ(first.addresses, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(first.pollSeconds, 30);
    EXPECT_EQ(first.linkDelayMs, 250);
    // Zero is a value of its own here and must not fall back to the 3600 seconds an omitted
    // Harvest gives. Poll has no such case: its range starts at 1.
    EXPECT_EQ(first.harvestSeconds, 0);
    EXPECT_EQ(first.share, Q("0.0.0.0:9851"));
    // Unlike Addresses, which becomes numbers, the allow list stays the text of the file, inner
    // space included.
    EXPECT_EQ(first.shareAllow, Q("192.0.2.0/24, 2001:db8::1"));
    EXPECT_EQ(first.shareIdleSeconds, 60);
    const SiteLine &second = site.lines[1];
    EXPECT_EQ(second.port, Q("/dev/ttyUSB0"));
    EXPECT_EQ(second.addresses, std::vector<int>{0}); // one controller, no address byte
    EXPECT_EQ(second.baud, 9600);
    EXPECT_EQ(second.pollSeconds, 30);
    EXPECT_EQ(second.harvestSeconds, 3600);
    EXPECT_EQ(second.share, QString()); // not shared
    EXPECT_EQ(second.shareIdleSeconds, 600);
}

TEST(SiteFile, RefusesAFileNamingTheLineAndTheKey)
{
    // The messages are compared in full, so rewording one in the parser means changing it here.
    // Names clash regardless of case, and the message quotes the spelling met second: "[a]" after
    // "[A]" is reported as «a», and "poll" after "Poll" as «poll».
    const struct {
        const char *contents;
        const char *error;
    } cases[] = {
        {"[A]\nPort=/dev/ttyS0\nPol=30\n", "Линия «A», Pol: неизвестный ключ"},
        {"[A]\nAddresses=1\n", "Линия «A», Port: не указан порт"},
        {"[A]\nPort=/dev/ttyS0\nAddresses=1,128\n", "Линия «A», Addresses: адрес «128» недопустим: нужен 1..127"},
        {"[A]\nPort=/dev/ttyS0\nAddresses=1,x\n", "Линия «A», Addresses: адрес «x» недопустим: нужен 1..127"},
        {"[A]\nPort=/dev/ttyS0\nAddresses=2,3,2\n", "Линия «A», Addresses: адрес 2 повторяется"},
        {"[A]\nPort=/dev/ttyS0\nPoll=0\n", "Линия «A», Poll: значение «0» недопустимо: нужно 1..86400"},
        {"[A]\nPort=/dev/ttyS0\nHarvest=-5\n", "Линия «A», Harvest: значение «-5» недопустимо: нужно 0..86400"},
        {"[A]\nPort=/dev/ttyS0\nBaud=fast\n", "Линия «A», Baud: значение «fast» недопустимо: нужно 1..2147483647"},
        {"[A]\nPort=/dev/ttyS0\n[a]\nPort=/dev/ttyS1\n", "Линия «a» описана дважды"},
        {"; nothing\n", "В файле площадки нет ни одной линии"},
        {"[A]\nPort=/dev/ttyS0\nPoll=30\npoll=5\n", "Линия «A», poll: ключ указан дважды"},
        {"[A]\nPort=/dev/ttyS0\n[B]\nPort=/dev/ttyS1\n[A]\nPort=/dev/ttyS2\n", "Линия «A» описана дважды"},
    };
    for (const auto &c : cases) {
        const SiteFileResult site = ParseSiteFile(c.contents);
        EXPECT_EQ(site.error, QString::fromUtf8(c.error)) << c.contents;
    }
    // The length is given because a QByteArray built from the bare literal would end at its first
    // zero byte and the case would test nothing. The 22 bytes are 4 for the section line, 15 for
    // the port, the zero byte, the newline and the literal's own terminator.
    const QByteArray withNul("[A]\nPort=/dev/ttyS0\0\n", 22);
    EXPECT_EQ(ParseSiteFile(withNul).error,
              QString::fromUtf8("Файл площадки не текстовый: в нем нулевые байты или кодировка UTF-32"));
}

TEST(SiteFile, AFileBeyondTheLimitIsRefusedUnread)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("site.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[A]\nPort=/dev/ttyS0\n");
    // These semicolons come after 20 bytes of valid text, so the file is 20 bytes over 1048576.
    // They form a comment line, which keeps the content valid and leaves size as the only reason
    // to refuse it.
    file.write(QByteArray(1024 * 1024, ';'));
    // Closing flushes the buffered writes; ReadSiteFile opens the file by its path and must see
    // its full size.
    file.close();
    EXPECT_EQ(ReadSiteFile(path).error, QString::fromUtf8("Файл площадки слишком велик: %1 (больше 1024 КБ)").arg(path));
    // Cutting the last 20 semicolons leaves exactly 1048576 bytes: the limit itself is still
    // accepted.
    ASSERT_TRUE(file.resize(1024 * 1024));
    EXPECT_TRUE(ReadSiteFile(path).error.isEmpty()) << ReadSiteFile(path).error.toStdString();
}

TEST(PackTime, IsTheInverseOfTheDecodingAndKeepsTheOrderAtTheEdges)
{
    const QDateTime time(QDate(2012, 3, 15), QTime(10, 20, 30));
    // The fixed number pins the packed format, since a round trip alone would also pass if both
    // directions changed together. It is 440936430, which leaves 37230 when divided by 86400: the
    // seconds of 10:20:30.
    EXPECT_EQ(PackTime(time), 0x1A4827EEu);
    EXPECT_EQ(DecodePackedTime(PackTime(time)), time);
    // One second later the day, month and every part of the time roll over at once, so a wrong
    // weight between the fields would show as a break in the order.
    const QDateTime leap(QDate(2024, 2, 29), QTime(23, 59, 59));
    EXPECT_EQ(DecodePackedTime(PackTime(leap)), leap);
    EXPECT_LT(PackTime(leap), PackTime(leap.addSecs(1)));
    // A history from before the controllers' calendar starts at its beginning, one far ahead at its end.
    EXPECT_EQ(PackTime(QDateTime(QDate(1999, 12, 31), QTime(23, 0))), 0u);
    EXPECT_EQ(PackTime(QDateTime(QDate(2200, 1, 1), QTime(0, 0))), 0xFFFFFFFFu);
}

LoopStateReport HeatingLoop(int address, double supply)
{
    LoopStateReport loop{address, 1, kHeating, {}};
    loop.values[StateField::MainTemperature] = supply;
    // The field is present but empty, which is different from a reading of 0. The metrics must
    // leave its series out, and the JSON round trip compares the values with this entry among
    // them.
    loop.values[StateField::ReturnWater] = std::nullopt;
    loop.values[StateField::Mode] = 1.0;
    return loop;
}

TEST(SiteMetrics, ControllersShareEachFamilyAndADownOneKeepsItsSeriesWithoutValues)
{
    // A watch starts blank, and ApplyPoll folds reports into it one after another, so the order of
    // the calls is part of each case. The last argument is the poll's time in seconds.
    ControllerWatch answering{Q("Line 1"), 1, {}, false, 0, 0, {}};
    ApplyPoll(answering, PollReport{1, true, 3125, {HeatingLoop(1, 54.5)}}, 1800000000.5);
    ControllerWatch silent{Q("Line 1"), 2, {}, false, 0, 0, {}};
    ApplyPoll(silent, PollReport{2, true, 3126, {HeatingLoop(2, 60)}}, 1800000000);
    // The failed report carries serial 0, yet the lines expected below still have serial 3126 and
    // the success time 1800000000. A failure must leave both alone, or the controller's series
    // would change labels whenever it stopped answering.
    ApplyPoll(silent, PollReport{2, false, 0, {}, ExchangeFault::NoAnswer}, 1800000030);
    // The quotes in the name exercise label escaping. With no successful poll the serial is
    // unknown and its label stays empty rather than "0".
    ControllerWatch neverSeen{Q("Line \"2\""), 0, {}, false, 0, 0, {}};
    ApplyPoll(neverSeen, PollReport{0, false, 0, {}, ExchangeFault::Damaged}, 1800000030);
    ApplyPoll(neverSeen, PollReport{0, false, 0, {}, ExchangeFault::Damaged}, 1800000031);
    ApplyPoll(neverSeen, PollReport{0, false, 0, {}, ExchangeFault::LineLost}, 1800000032);

    const QString text = SiteMetricsText(QString(), {answering, silent, neverSeen}, {}, 0.00025);
    // The newline ending each expected line pins the whole value: without it a fault count of 2
    // would also match 20.
    for (const char *line : {
             "heatpilot_up{line=\"Line 1\",address=\"1\",serial=\"3125\"} 1\n",
             "heatpilot_up{line=\"Line 1\",address=\"2\",serial=\"3126\"} 0\n",
             "heatpilot_up{line=\"Line \\\"2\\\"\",address=\"0\",serial=\"\"} 0\n",
             "heatpilot_last_success_timestamp_seconds{line=\"Line 1\",address=\"1\",serial=\"3125\"} 1800000000.5\n",
             "heatpilot_last_success_timestamp_seconds{line=\"Line 1\",address=\"2\",serial=\"3126\"} 1800000000\n",
             "heatpilot_exchange_failures_total{line=\"Line 1\",address=\"2\",serial=\"3126\"} 1\n",
             "heatpilot_exchange_failures_total{line=\"Line 1\",address=\"1\",serial=\"3125\"} 0\n",
             // Why they failed, in the codes the command line's exit codes come from.
             "heatpilot_exchange_faults_total{line=\"Line 1\",address=\"2\",serial=\"3126\",fault=\"no_answer\"} 1\n",
             "heatpilot_exchange_faults_total{line=\"Line \\\"2\\\"\",address=\"0\",serial=\"\",fault=\"damaged\"} 2\n",
             "heatpilot_exchange_faults_total{line=\"Line \\\"2\\\"\",address=\"0\",serial=\"\",fault=\"line_lost\"} 1\n",
             "heatpilot_loop_temperature_celsius{line=\"Line 1\",address=\"1\",serial=\"3125\",loop=\"1\","
             "sensor=\"supply_water\"} 54.5\n",
             "heatpilot_loop_mode{line=\"Line 1\",address=\"1\",serial=\"3125\",loop=\"1\"} 1\n",
             "# TYPE heatpilot_exchange_failures_total counter\n",
             "heatpilot_scrape_duration_seconds 0.00025\n",
         })
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    // The silent controller's values are gone with its answers; a missing sensor never reads 0.
    EXPECT_FALSE(text.contains(Q("address=\"2\",serial=\"3126\",loop="))) << text.toStdString();
    EXPECT_FALSE(text.contains(Q("sensor=\"return\""))) << text.toStdString();
    // Every family once, its samples together, as the exposition format demands.
    EXPECT_EQ(text.count(Q("# TYPE heatpilot_loop_temperature_celsius ")), 1);
    // The space after the name matters: without it a longer family name beginning with the same
    // letters would be counted too.
    EXPECT_EQ(text.count(Q("# TYPE heatpilot_up ")), 1);
    // Never a never-polled controller's last success: the series waits for one.
    EXPECT_FALSE(text.contains(Q("heatpilot_last_success_timestamp_seconds{line=\"Line \\\"2\\\"\"")));
}

TEST(SiteMetrics, PollReportsTravelAsJsonAndForeignLinesAreDropped)
{
    // The value -12.5 is exact in binary, so the comparison after the trip through text needs no
    // tolerance.
    const PollReport poll{2, true, 3126, {HeatingLoop(2, -12.5)}};
    const std::optional<PollReport> back = PollReportFromJson(PollReportJson(poll).toUtf8());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address, 2);
    EXPECT_TRUE(back->ok);
    EXPECT_EQ(back->serial, 3126);
    ASSERT_EQ(back->loops.size(), 1u);
    EXPECT_EQ(back->loops[0].values, poll.loops[0].values);
    const std::optional<PollReport> failed =
        PollReportFromJson(PollReportJson(PollReport{3, false, 0, {}, ExchangeFault::WrongCommand}).toUtf8());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->fault, ExchangeFault::WrongCommand);

    // A bad line has to yield no report at all, not a partly filled one. Besides text that is no
    // JSON object, the cases include a wrongly typed "ok", a serial of 70000, and failures whose
    // fault is absent or unknown.
    for (const char *line : {"", "not json", "[1,2]", "{\"ok\":true}", "{\"address\":1,\"ok\":\"yes\"}",
                             "{\"address\":1,\"ok\":true,\"serial\":70000}",
                             "{\"address\":1,\"ok\":false}", "{\"address\":1,\"ok\":false,\"fault\":\"gone\"}",
                             "{\"address\":1,\"ok\":true,\"serial\":1,\"loops\":[{\"loop\":4,\"layout\":0}]}",
                             "{\"address\":1,\"ok\":true,\"serial\":1,\"loops\":[{\"loop\":1,\"layout\":9}]}"})
        EXPECT_FALSE(PollReportFromJson(line)) << line;
}

} // namespace

namespace {

// The fast path for whole numbers and tenths writes what the general conversion writes.
TEST(ExpositionNumber, WritesWhatTheGeneralConversionWrites)
{
    // These values sit around the edges of the conversion. With 15 significant digits, 1e14 is
    // still written out while 1e15 turns to an exponent, as do 1e-7 and 2.5e-5; 0.05 is no whole
    // tenth, and -0.0 compares equal to 0.0 despite its sign.
    std::vector<double> values{0.0, -0.0, 0.05, 1e-7, 0.1, -0.5, -12.3, 99999999999.9, 1e13 - 0.1, 1e14, 1e15,
                               1.7e9, 1700000000.123, 4294967295.0, -32768.0, 1.0 / 3, 2.5e-5};
    // A step of 7 shares no factor with 10, so the sweep from -2000.0 to about 2000 meets every
    // last digit, whole numbers included, without trying all 40001 tenths.
    for (int tenths = -20000; tenths <= 20000; tenths += 7)
        values.push_back(tenths / 10.0);
    for (const double value : values)
        EXPECT_EQ(ExpositionNumber(value), QString::number(value, 'g', 15)) << value;
}

} // namespace
