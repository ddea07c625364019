// What a site tells the centre, without a centre: the site file's [Site] section, the site label on
// the live values, the archive records as the import text with their own times, and the store's marks
// of what the centre has confirmed, also in a store made before the centre was known.
#include "ArchiveImages.h"
#include "ArchiveStore.h"
#include "CentreImport.h"
#include "SiteFile.h"
#include "SiteMetrics.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

TEST(SiteFile, TakesTheSiteSectionBesideTheLines)
{
    const SiteFileResult site = ParseSiteFile("[Site]\r\n"
                                              "Name=Котельная №1 ; the district's name\r\n"
                                              "Push=http://centre:8428\r\n"
                                              "[Line 1]\r\n"
                                              "Port=tcp://192.0.2.10:4001\r\n");
    ASSERT_EQ(site.error, QString());
    EXPECT_EQ(site.site.name, Q("Котельная №1"));
    EXPECT_EQ(site.site.pushUrl, Q("http://centre:8428"));
    ASSERT_EQ(site.lines.size(), 1u);
    EXPECT_EQ(site.lines[0].name, Q("Line 1"));

    const SiteFileResult without = ParseSiteFile("[Line 1]\nPort=/dev/ttyS0\n");
    EXPECT_EQ(without.site.name, QString());
    EXPECT_EQ(without.site.pushUrl, QString());
}

TEST(SiteFile, RefusesABadSiteSectionAndABadCentre)
{
    const struct {
        const char *contents;
        const char *error;
    } cases[] = {
        {"[Site]\nNames=A\n[A]\nPort=/dev/ttyS0\n", "Раздел «Site», Names: неизвестный ключ"},
        {"[Site]\nPush=centre:8428\n[A]\nPort=/dev/ttyS0\n",
         "Раздел «Site», Push: адрес центра «centre:8428» недопустим: нужен http://УЗЕЛ:ПОРТ"},
        {"[Site]\nPush=ftp://centre/\n[A]\nPort=/dev/ttyS0\n",
         "Раздел «Site», Push: адрес центра «ftp://centre/» недопустим: нужен http://УЗЕЛ:ПОРТ"},
        // The password never shows in the refusal.
        {"[Site]\nPush=http://agent:secret@/x\n[A]\nPort=/dev/ttyS0\n",
         "Раздел «Site», Push: адрес центра «http:///x» недопустим: нужен http://УЗЕЛ:ПОРТ"},
        {"[Site]\nName=A\n", "В файле площадки нет ни одной линии"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseSiteFile(c.contents).error, QString::fromUtf8(c.error)) << c.contents;
    for (const char *good : {"http://centre:8428", "https://centre.example/vm/", "http://127.0.0.1:8428"})
        EXPECT_EQ(CentreUrlProblem(Q(good)), QString()) << good;
}

TEST(SiteMetrics, ANamedSiteLabelsEverySeries)
{
    ControllerWatch watch{Q("Line 1"), 1, {}, false, 0, 0, {}};
    LoopStateReport loop{1, 1, kHeating, {}};
    loop.values[StateField::MainTemperature] = 54.5;
    ApplyPoll(watch, PollReport{1, true, 3125, {loop}}, 1800000000);
    const QString text = SiteMetricsText(Q("Котельная \"1\""), {watch}, {}, 0.5);
    for (const char *line : {
             "heatpilot_up{site=\"Котельная \\\"1\\\"\",line=\"Line 1\",address=\"1\",serial=\"3125\"} 1\n",
             "heatpilot_loop_temperature_celsius{site=\"Котельная \\\"1\\\"\",line=\"Line 1\",address=\"1\","
             "serial=\"3125\",loop=\"1\",sensor=\"supply_water\"} 54.5\n",
             "heatpilot_scrape_duration_seconds{site=\"Котельная \\\"1\\\"\"} 0.5\n",
         })
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
}

// A record of the loop at the time: supply 54.5 °C, return (t1) a sensor fault, t2 no value, the rest
// 0 °C; valve action 12.5 s, flow 3.4 m3/h, main relay on. Bytes as the controller writes them.
UnsentRecord Record(std::uint16_t serial, int loop, const QDateTime &time)
{
    UnsentRecord unsent{ControllerPlace{serial}, loop, Packed(time), {}};
    std::array<std::uint8_t, kArchRecordSize> &bytes = unsent.record.bytes;
    const PackedTime packed = Packed(time);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> (24 - 8 * i));
    bytes[4] = 109;        // 109 half degrees
    bytes[5] = 0;          // with its ninth bit: a sensor fault
    bytes[6] = 1;          // with its ninth bit: no value
    bytes[12] = 0b110;     // the ninth bits of t1 and t2
    bytes[14] = 125;       // valve action in tenths of a second
    bytes[16] = 34;        // flow in tenths of m3/h, low byte
    bytes[17] = 1 << 3;    // the main relay; flow's high bits 0
    unsent.record.slot = 7;
    return unsent;
}

TEST(CentreImport, EachRecordIsSampledAtItsOwnTimeWithoutFaultySensors)
{
    const QDateTime wallClock(QDate(2026, 12, 16), QTime(10, 15, 0), Qt::UTC);
    const qint64 at = QDateTime(wallClock.date(), wallClock.time(), Qt::LocalTime).toMSecsSinceEpoch();
    UnsentRecord noDate = Record(3125, 0, wallClock);
    noDate.record.bytes[0] = noDate.record.bytes[1] = noDate.record.bytes[2] = noDate.record.bytes[3] = 0;

    const QString text = QString::fromUtf8(CentreImportText(Q("Котельная"), {Record(3125, 1, wallClock), noDate}));
    const QString labels = Q("site=\"Котельная\",line=\"\",address=\"0\",serial=\"3125\",loop=\"2\"");
    for (const QString &line : {
             Q("heatpilot_archive_temperature_celsius{%1,sensor=\"t0\"} 54.5 %2\n"),
             Q("heatpilot_archive_temperature_celsius{%1,sensor=\"t3\"} 0 %2\n"),
             Q("heatpilot_archive_valve_action_seconds{%1} 12.5 %2\n"),
             Q("heatpilot_archive_flow_cubic_meters_per_hour{%1} 3.4 %2\n"),
             Q("heatpilot_archive_status{%1} 8 %2\n"),
             Q("# TYPE heatpilot_archive_temperature_celsius gauge\n"),
         })
        EXPECT_TRUE(text.contains(line.arg(labels).arg(at))) << line.arg(labels).arg(at).toStdString() << text.toStdString();
    // A faulty sensor and one without a value have no sample, never 0; a record without a date none at all.
    EXPECT_FALSE(text.contains(Q("sensor=\"t1\""))) << text.toStdString();
    EXPECT_FALSE(text.contains(Q("sensor=\"t2\""))) << text.toStdString();
    EXPECT_FALSE(text.contains(Q("loop=\"1\""))) << text.toStdString();
    EXPECT_EQ(text.count(Q("heatpilot_archive_status{")), 1);

    // Without a name the site label is left out.
    EXPECT_TRUE(QString::fromUtf8(CentreImportText(QString(), {Record(40000, 0, wallClock)}))
                    .contains(Q("heatpilot_archive_status{line=\"\",address=\"0\",serial=\"40000\",loop=\"1\"} 8 ")));
}

class CentreMarks : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(store_.Open(folder_.path())) << store_.Error().toStdString(); }
    static ControllerHarvest Harvest(std::uint16_t serial, int loop, int first, int count)
    {
        ControllerHarvest harvest{serial, {}, 0, Q("1.0"), QString(), {}};
        LoopHarvest &loopHarvest = harvest.loops.emplace_back();
        loopHarvest.loop = loop;
        for (int i = first; i < first + count; ++i)
            loopHarvest.records.push_back(Record(serial, loop, SlotTime(i)).record);
        return harvest;
    }
    QTemporaryDir folder_;
    ArchiveStore store_;
};

TEST_F(CentreMarks, WhatTheCentreConfirmedIsNotSentAgainAndNewRecordsAre)
{
    ASSERT_EQ(store_.Save(Harvest(3125, 0, 0, 5)), 5);
    ASSERT_EQ(store_.Save(Harvest(3126, 2, 0, 3)), 3);
    EXPECT_EQ(store_.NotAtCentre(std::nullopt, 100).size(), 8u);
    const std::vector<UnsentRecord> first = store_.NotAtCentre(ControllerPlace{3125}, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].record.Time(), Packed(SlotTime(0)));
    EXPECT_EQ(first[1].record.Time(), Packed(SlotTime(1)));
    ASSERT_TRUE(store_.MarkAtCentre(first)) << store_.Error().toStdString();

    // A harvest that brings the same records again leaves their marks alone.
    ASSERT_EQ(store_.Save(Harvest(3125, 0, 0, 7)), 2);
    const std::vector<UnsentRecord> rest = store_.NotAtCentre(ControllerPlace{3125}, 100);
    ASSERT_EQ(rest.size(), 5u);
    EXPECT_EQ(rest.front().record.Time(), Packed(SlotTime(2)));
    EXPECT_EQ(rest.back().record.Time(), Packed(SlotTime(6)));
    EXPECT_EQ(rest.front().loop, 0);
    EXPECT_EQ(store_.NotAtCentre(ControllerPlace{3126}, 100).size(), 3u);
    EXPECT_EQ(store_.NotAtCentre(ControllerPlace{3126}, 100).front().loop, 2);
}

} // namespace
