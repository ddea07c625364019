// Where the data image's groups came from, without a window: which groups a write may send without
// asking, the question's words, a profile saved with only some groups, and the range check of a
// profile before write-profile sends it.
#include "IniFile.h"
#include "Profile.h"
#include "ProfileData.h"
#include "Provenance.h"
#include "Utf8.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A loop's groups come from LoopGroups(loop), with the loop counted from 0: index 0 is the
// parameters, 1 the return water curve, 2 the schedule.
const GroupId kIdentity{ImageGroup::Identity};
const GroupId kHolidays{ImageGroup::Holidays};
const GroupId kCorrections{ImageGroup::Corrections};

IniFile SettingsWith(const QString &text)
{
    IniFile ini{QString()};
    ini.Parse(text.toUtf8());
    return ini;
}

TEST(Provenance, SeenOnlyWhenReadOnThisConnectionEnteredOrOpened)
{
    ImageProvenance provenance;
    // Values carried over from settings get an origin text but do not count as seen, so a write
    // after NewConnection would ask about the whole image. The text holds SerNumber and a holiday
    // but no correction, hence the two different origins expected below.
    provenance.CarryFromSettings(SettingsWith(QStringLiteral("[General]\nSerNumber=3126\nHoliday0=257\n")));
    provenance.NewConnection();
    for (const GroupId id : AllGroups())
        EXPECT_FALSE(provenance.Seen(id)) << GroupName(id).toStdString();
    EXPECT_EQ(provenance.Origin(kIdentity), Q("из файла настроек (регулятор 3126)"));
    EXPECT_EQ(provenance.Origin(kCorrections), Q("из значений программы по умолчанию"));

    provenance.MarkRead(kIdentity);
    provenance.MarkEntered(kHolidays);
    ProfileContents held;
    // One section of the loop at index 1 is enough for Groups() to yield that loop's parameters
    // and nothing of its curve; opening a partial profile must not vouch for the rest of the loop.
    held.loopSections[1] = QStringList{QStringLiteral("Params")};
    provenance.MarkOpened(held.Groups());
    EXPECT_TRUE(provenance.Seen(kIdentity));
    EXPECT_TRUE(provenance.Seen(kHolidays));
    EXPECT_TRUE(provenance.Seen(LoopGroups(1)[0]));
    EXPECT_FALSE(provenance.Seen(LoopGroups(1)[1]));

    // Another connection may have another controller behind it: what was read before is asked about.
    provenance.SetConnectedSerial(3125);
    // The serial is set before the reconnect because the origin has to name the controller that
    // was left, 3125, and no longer the 3126 of the settings.
    provenance.NewConnection();
    EXPECT_FALSE(provenance.Seen(kIdentity));
    EXPECT_EQ(provenance.Origin(kIdentity), Q("считаны до переподключения порта (регулятор 3125)"));
    // Typed values came from the user, not from the controller, so a reconnect does not make them
    // unseen.
    EXPECT_TRUE(provenance.Seen(kHolidays));
}

TEST(Provenance, WhatWasReadStaysReadWhenTheSameControllerAnswersAgain)
{
    struct Case {
        const char *what;
        QString line;
        std::uint16_t serial;
        bool seen;
    };
    // Both line and serial must match for an earlier read to count again: 3126 on the same line
    // fails on the serial, 3125 over TCP fails on the line.
    const Case cases[] = {
        {"the same controller at another rate", Q("/dev/ttyUSB0"), 3125, true},
        {"another controller on the line", Q("/dev/ttyUSB0"), 3126, false},
        {"the same serial number on another line", Q("tcp://192.0.2.10:4001"), 3125, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImageProvenance provenance;
        provenance.NewConnection(Q("/dev/ttyUSB0"));
        provenance.SetConnectedSerial(3125);
        provenance.MarkRead(kIdentity);
        provenance.MarkRead(LoopGroups(0)[0]);
        // Reconnecting suspends what was read even on the same line; SetConnectedSerial then
        // decides whether it comes back, so the two calls must stay in this order.
        provenance.NewConnection(c.line);
        EXPECT_FALSE(provenance.Seen(kIdentity)) << "not before the serial number is read again";
        provenance.SetConnectedSerial(c.serial);
        EXPECT_EQ(provenance.Seen(kIdentity), c.seen);
        EXPECT_EQ(provenance.Seen(LoopGroups(0)[0]), c.seen);
        EXPECT_FALSE(provenance.Seen(kHolidays)) << "never read";
    }
}

TEST(Provenance, FailedReadMarksTheGroupUntilReadOrOpened)
{
    ImageProvenance provenance;
    const GroupId curve = LoopGroups(0)[1];
    // Not read and seen are separate marks: an entry makes the curve seen, so it may be sent, yet
    // the failure mark stays until the successful read below.
    provenance.MarkReadFailed(curve);
    EXPECT_TRUE(provenance.NotRead(curve));
    provenance.MarkEntered(curve); // one point typed: the others are still not read
    EXPECT_TRUE(provenance.NotRead(curve));
    EXPECT_TRUE(provenance.Seen(curve));
    provenance.MarkRead(curve);
    EXPECT_FALSE(provenance.NotRead(curve));
}

TEST(Provenance, QuestionNamesEachGroupAndItsOrigin)
{
    ImageProvenance provenance;
    provenance.CarryFromSettings(SettingsWith(QStringLiteral("[General]\nSerNumber=3126\n")));
    // With a single group "Записать?" follows on the same line; the two groups below take a line
    // each and the question moves to a third.
    EXPECT_EQ(UnseenWriteQuestion(provenance, {kIdentity}),
              Q("Серийный номер, сетевой адрес и комментарий не считаны из этого регулятора: они из файла "
                "настроек (регулятор 3126). Записать?"));
    // A failed read does not replace the origin but is appended to it, since the values held are
    // still the old defaults.
    provenance.MarkReadFailed(LoopGroups(2)[2]);
    EXPECT_EQ(UnseenWriteQuestion(provenance, {kHolidays, LoopGroups(2)[2]}),
              Q("Праздничные дни не считаны из этого регулятора: они из значений программы по умолчанию.\n"
                "Расписание контура 3 не считано из этого регулятора: оно из значений программы по умолчанию, "
                "последнее чтение не удалось.\nЗаписать?"));
    EXPECT_EQ(UnseenGroups(provenance, {kIdentity, kHolidays}).size(), 2u);
}

class ProfileGroups : public ::testing::Test {
  protected:
    QString Path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
};

TEST_F(ProfileGroups, SavedWithSomeGroupsHoldsOnlyThoseEvenOverAnOldFile)
{
    const SiteData site = Site(1);
    const QString path = Path("site.ini");
    QString error;
    ASSERT_TRUE(SaveProfile(path, site.general, site.loops, error)); // a whole profile from before
    const std::vector<GroupId> held{kIdentity, LoopGroups(0)[0]};
    // The whole profile saved just before leaves the keys of the other groups in the file, so this
    // second save must remove what held does not list rather than merely skip writing it.
    ASSERT_TRUE(SaveProfile(path, site.general, site.loops, error, &held));

    IniFile saved(path);
    ASSERT_TRUE(saved.Load());
    const QString general = QStringLiteral("General");
    EXPECT_EQ(saved.ReadString(general, QStringLiteral("SerNumber"), {}), QStringLiteral("40001"));
    // The null default comes back when the key is absent, which tells a missing key from one
    // stored empty.
    EXPECT_TRUE(saved.ReadString(general, QStringLiteral("Holiday0"), {}).isNull());
    EXPECT_TRUE(saved.ReadString(general, QStringLiteral("FlowScale2"), {}).isNull());
    EXPECT_FALSE(saved.ReadString(QStringLiteral("Loop1Params"), QStringLiteral("t_cycle"), {}).isNull());
    EXPECT_TRUE(saved.Keys(QStringLiteral("Loop1BackWater")).isEmpty());
    EXPECT_TRUE(saved.Keys(QStringLiteral("Loop3Params")).isEmpty());

    // And it opens as just those groups.
    SiteData loaded;
    ProfileContents contents;
    ASSERT_TRUE(LoadProfile(path, loaded.general, loaded.loops, error, &contents)) << error.toStdString();
    // Identity alone is enough for the summary to say general data, so the missing holidays have
    // to be checked by their key prefix.
    EXPECT_EQ(contents.Summary(), Q("общие данные, контур 1"));
    EXPECT_FALSE(contents.HasGeneral(QStringLiteral("Holiday")));
}

TEST_F(ProfileGroups, ValuesOutsideTheirRangesAreNamedWithKeyAndRange)
{
    const SiteData site = Site(1);
    const QString path = Path("site.ini");
    QString error;
    ASSERT_TRUE(SaveProfile(path, site.general, site.loops, error));
    std::vector<GroupId> all = AllGroups();

    struct Case {
        const char *section;
        const char *key;
        const char *value;
        const char *named; // empty: accepted
    };
    // Holiday4 packs month and day: 3361 = 13 × 256 + 33, so month 13 and day 33 are both out of
    // range. Password 9999 is the upper limit itself and must pass, which shows that the limit is
    // inclusive.
    const Case cases[] = {
        {"General", "Password", "12345", "[General] Password=12345: допустимо 0..9999"},
        {"General", "Password", "9999", ""},
        {"General", "LinkAddr", "300", "[General] LinkAddr=300: допустимо 0..127"},
        {"General", "ThermoCorr3", "-105", "[General] ThermoCorr3=-105: допустимо -100..100"},
        {"General", "FlowScale0", "1001", "[General] FlowScale0=1001: допустимо 0..1000"},
        {"General", "Holiday4", "3361", "[General] Holiday4=3361: допустимо месяц × 256 + день, день 0..31, "
                                        "месяц 0..12"},
        {"Loop1Params", "flow_limit", "0", "[Loop1Params] flow_limit=0: допустимо 1..1250"},
        {"Loop1Params", "k_prop", "256", "[Loop1Params] k_prop=256: допустимо 0..255"},
        {"Loop1BackWater", "Temp_0", "50", "[Loop1BackWater] Temp_0=50: допустимо 150..900"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        IniFile ini(path);
        ASSERT_TRUE(ini.Load());
        const QString old = ini.ReadString(QLatin1String(c.section), QLatin1String(c.key), {});
        ini.WriteString(QLatin1String(c.section), QLatin1String(c.key), QLatin1String(c.value));
        // The check reads the file by its path, so the changed value has to be saved before it can
        // be found.
        ASSERT_TRUE(ini.Save());
        const QStringList found = ProfileValuesOutOfRange(path, all);
        if (*c.named)
            EXPECT_TRUE(found.contains(Q(c.named))) << found.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_FALSE(found.join(QLatin1Char('\n')).contains(QLatin1String(c.key)));
        // A group that is not to be written is not looked at.
        EXPECT_TRUE(ProfileValuesOutOfRange(path, {}).isEmpty());
        // Putting the old value back keeps one bad key from showing up in the next case's result.
        ini.WriteString(QLatin1String(c.section), QLatin1String(c.key), old);
        ASSERT_TRUE(ini.Save());
    }
}

} // namespace
