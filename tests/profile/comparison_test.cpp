// The comparison of a profile with the controller's settings: which keys are listed, with which
// captions and texts, and that only what the profile holds is compared.
#include "Profile.h"
#include "ProfileComparison.h"
#include "ProfileData.h"
#include "Utf8.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Hands CompareProfile a whole site without going through a file: the general part comes first and
// the loops second, as SiteSettings is filled by position.
SiteSettings SettingsOf(const SiteData &site)
{
    return {site.general, site.loops};
}

// The rows as one text each (UTF-8, so a failure prints readably).
std::vector<std::string> Texts(const std::vector<ProfileDifference> &rows)
{
    // One arg() call with all four texts replaces the markers in a single pass, so a percent sign
    // inside a caption or value is not taken for a marker.
    std::vector<std::string> texts;
    for (const ProfileDifference &row : rows)
        texts.push_back(QStringLiteral("%1 | %2 | %3 | %4")
                            .arg(row.section, row.caption, row.controllerText, row.profileText)
                            .toStdString());
    return texts;
}

// Each case changes a copy of the controller's site, saves it as a full profile, keeps the lines
// its filter accepts, loads the result and compares it with the unchanged controller. Saving and
// loading are thus exercised along with the comparison.
TEST(ProfileComparison, ListsEachKeyThatDiffersAsThePagesShowIt)
{
    const SiteData controller = Site(2); // loop 1 heating, loop 2 ventilation, loop 3 hot water
    const auto allLines = [](const QByteArray &, const QByteArray &) { return true; };
    const auto loop2ParamsOnly = [](const QByteArray &section, const QByteArray &) {
        return section == "Loop2Params";
    };
    const struct {
        const char *name;
        std::function<void(SiteData &)> change;
        std::function<bool(const QByteArray &, const QByteArray &)> keep;
        std::vector<std::string> rows;
    } cases[] = {
        {"equal", [](SiteData &) {}, allLines, {}},
        {"a loop parameter",
         [](SiteData &s) { s.loops[0].params.T_point = -125; },
         allLines,
         {"Контур 1: Параметры контура | Точка излома, °C | -5,2 | -12,5"}},
        {"a parameter the loop type hides, by its key",
         [](SiteData &s) { s.loops[0].params.T_back_crit = 300; },
         allLines,
         {"Контур 1: Параметры контура | T_back_crit | 0 | 300"}},
        {"the flow limit",
         [](SiteData &s) { s.loops[0].params.flow_limit = 200; },
         allLines,
         {"Контур 1: Ограничение расхода | Максимальный расход, м3/час | 12,5 | 20,0"}},
        {"general keys",
         [](SiteData &s) {
             // The high byte is the month and the low byte the day: 0x0C is 12 and 0x1F is 31,
             // shown as 31.12. The expected rows follow the list's order, password first, not the
             // order of these changes.
             s.general.holidays[0] = 0x0C1F;
             s.general.thermoCorr[3] = 25;
             s.general.password = 4321;
         },
         allLines,
         {"Общие данные | Пароль | 1002 | 4321", "Праздничные дни | Дата 1 | 03.01 | 31.12",
          "Температурные датчики | К1 Тобр. | -1,7 | 2,5"}},
        {"a curve point",
         [](SiteData &s) { s.loops[2].backWater[50] = 455; },
         allLines,
         {"Контур 3: График обратной воды | Тнв.+15,0 | 37,2 | 45,5"}},
        {"a schedule point",
         [](SiteData &s) {
             // 0x0700 is shown as 07:00, and 0x00D7 is 215 tenths of a degree, shown as 21,5.
             s.loops[1].schedule[1][0] = {0x0700, 0x00D7};
         },
         allLines,
         {"Контур 2: График отопления | ПНД 1 | 06:50 21,0 Р | 07:00 21,5 -"}},
        {"a profile of one loop compares that loop only",
         [](SiteData &s) {
             // These two changes and the curve point below are filtered out of the file, so they
             // must give no row. T_point of loop 2 stays in and is listed by its key with the raw
             // number, -125 rather than -12,5.
             s.general.password = 4321;
             s.loops[0].params.T_point = -125;
             s.loops[1].params.T_point = -125;
             s.loops[1].backWater[0] = 500;
         },
         loop2ParamsOnly,
         {"Контур 2: Параметры контура | T_point | -52 | -125"}},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SiteData wanted = controller;
        c.change(wanted);
        const QString full = dir.filePath(QStringLiteral("full.ini"));
        QString error;
        ASSERT_TRUE(SaveProfile(full, wanted.general, wanted.loops, error)) << error.toStdString();
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString path = dir.filePath(QStringLiteral("profile.ini"));
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
        kept.write(KeptLines(file.readAll(), c.keep));
        // Closing flushes the buffered lines; LoadProfile opens the file by its path and must find
        // them all.
        kept.close();

        SiteSettings profile;
        // LoadProfile records here which sections and keys the file had. Without it, settings the
        // profile lacks could not be told from settings that differ.
        ProfileContents held;
        ASSERT_TRUE(LoadProfile(path, profile.general, profile.loops, error, &held)) << error.toStdString();
        EXPECT_EQ(Texts(CompareProfile(SettingsOf(controller), profile, held)), c.rows);
    }
}

// A loop whose type the profile changes: the rows of both types' lists show the controller's and the
// profile's items.
TEST(ProfileComparison, ALoopTypeChangeShowsBothTypesItems)
{
    const SiteData controller = Site(2);
    SiteData wanted = controller;
    wanted.loops[1].params.mode = 0x02; // ventilation -> heating, PID -> the other law
    ProfileContents held;
    // Filled by hand, as no file is loaded here: index 1 is loop 2, and "Params" stands for its
    // section [Loop2Params].
    held.loopSections[1] = QStringList{QStringLiteral("Params")};
    const std::vector<std::string> rows =
        Texts(CompareProfile(SettingsOf(controller), SettingsOf(wanted), held));
    // front() on an empty vector is undefined, so an empty result has to end the test here.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Контур 2: Параметры контура | Тип регулятора | Вентиляция | Отопление");
}

} // namespace
