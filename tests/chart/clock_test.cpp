// The chart's time axis places a record's clock digits at the same digits of local time, as
// QDateTime(date, time) does, in zones with and without daylight saving time and across its changes.
#include "ArchiveChart.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

namespace {

// The process's zone as TZ names it, for the test's lifetime.
class ZoneScope {
  public:
    explicit ZoneScope(const char *zone)
    {
        if (const char *old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

qint64 Wall(const char *text)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    time.setTimeSpec(Qt::UTC);
    return time.toMSecsSinceEpoch();
}

qint64 AsQDateTimeDoes(qint64 wall)
{
    const QDateTime digits = QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC);
    return QDateTime(digits.date(), digits.time()).toMSecsSinceEpoch();
}

struct ClockCase {
    const char *zone;
    const char *first;
    const char *last;
    bool oneOffset; // whether the span is converted with one offset
};

void PrintTo(const ClockCase &c, std::ostream *out)
{
    *out << c.zone << ' ' << c.first << ".." << c.last;
}

class LocalWallClockTest : public testing::TestWithParam<ClockCase> {};

TEST_P(LocalWallClockTest, PlacesEveryTimeAsQDateTimeDoes)
{
    const ClockCase &c = GetParam();
    const ZoneScope zone(c.zone);
    const qint64 first = Wall(c.first);
    const qint64 last = Wall(c.last);
    LocalWallClock clock(first, last);
    EXPECT_EQ(clock.OneOffset(), c.oneOffset);
    // Every quarter hour of the span: the hour a change of offset skips or repeats among them.
    for (qint64 wall = first; wall <= last; wall += 15 * 60 * 1000)
        ASSERT_EQ(clock.Msecs(wall), AsQDateTimeDoes(wall))
            << c.zone << ' ' << QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC).toString(Qt::ISODate).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalWallClockTest,
    testing::Values(ClockCase{"UTC", "2026-12-14T00:00:00", "2026-12-16T12:00:00", true},
                    ClockCase{"Europe/Moscow", "2026-03-27T00:00:00", "2026-03-30T00:00:00", true},
                    ClockCase{"Europe/Berlin", "2026-12-14T00:00:00", "2026-12-16T12:00:00", true},
                    // The spring change (02:00 becomes 03:00) and the autumn one (03:00 back to 02:00).
                    ClockCase{"Europe/Berlin", "2026-03-28T00:00:00", "2026-03-30T00:00:00", false},
                    ClockCase{"Europe/Berlin", "2026-10-24T00:00:00", "2026-10-26T00:00:00", false},
                    // A change just beyond the span's end, where a margin keeps the one offset honest.
                    ClockCase{"Europe/Berlin", "2026-03-27T00:00:00", "2026-03-29T01:45:00", false}));

TEST(LocalWallClock, AnEmptySpanConvertsTimeByTime)
{
    LocalWallClock clock(1, 0);
    EXPECT_FALSE(clock.OneOffset());
    EXPECT_EQ(clock.Msecs(Wall("2026-12-14T10:00:00")), AsQDateTimeDoes(Wall("2026-12-14T10:00:00")));
}

} // namespace
