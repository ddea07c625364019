// Profiles as files: what is written, what is read back, what survives, and the files that are refused.
#include "GeneralParams.h"
#include "IniFile.h"
#include "Profile.h"
#include "ProfileData.h"
#include "Utf8.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test a temporary folder of its own and the means to place raw bytes in it and read
// them back. The tests write or save a file, load it into a site that already has known values,
// then check both what was taken over and what stayed, so a refused or partial profile shows up as
// a changed field.
class Profiles : public ::testing::Test {
  protected:
    // Only builds the path; nothing is created, so a test may also name a file that is not there.
    QString PathOf(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
    void WriteFile(const QString &path, const QByteArray &content) const
    {
        // ASSERT_TRUE returns from this helper alone, and works here because the helper returns
        // void; the calling test runs on after a failure.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray ReadFile(const QString &path)
    {
        // An unreadable file gives an empty array, the same as an empty file.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Made anew for each test and removed with its contents afterwards, so file names can repeat
    // between tests.
    QTemporaryDir dir_;
};

TEST_F(Profiles, WhatIsSavedIsLoadedBack)
{
    const SiteData saved = Site(3);
    const QString path = PathOf("site.ini");
    QString error;
    ASSERT_TRUE(SaveProfile(path, saved.general, saved.loops, error)) << error.toStdString();

    SiteData loaded; // the defaults
    ASSERT_TRUE(LoadProfile(path, loaded.general, loaded.loops, error)) << error.toStdString();
    // The loops are compared whole but the general part field by field: linkAddrGuard is not
    // carried by a profile and so is left out of the list.
    EXPECT_EQ(loaded.loops, saved.loops);
    EXPECT_EQ(loaded.general.serialNumber, saved.general.serialNumber);
    EXPECT_EQ(loaded.general.password, saved.general.password);
    EXPECT_EQ(loaded.general.netAddr, saved.general.netAddr);
    EXPECT_EQ(loaded.general.holidays, saved.general.holidays);
    EXPECT_EQ(loaded.general.thermoCorr, saved.general.thermoCorr);
    EXPECT_EQ(loaded.general.flowScale, saved.general.flowScale);

    // A profile serves any computer and port: none of the window's or the port's keys go in, and it
    // is in the settings file's format (CRLF).
    const QByteArray text = ReadFile(path);
    for (const char *key : {"COM port", "COM baud rate", "Left=", "Top=", "[Ports]", "Testing"})
        EXPECT_FALSE(text.contains(key)) << key;
    // This match also proves that the file was read: an empty text would pass every check of the
    // loop above.
    EXPECT_TRUE(text.contains("[General]\r\nSerNumber=40003\r\n"));
}

TEST_F(Profiles, SavingOverAFileKeepsItsOtherLines)
{
    const QString path = PathOf("site.ini");
    // A file with a comment before the first section, a section of its own, and a foreign key and
    // a port key inside [General], the section that the save updates.
    WriteFile(path, Q("; Школа 5, котельная\r\n[Site]\r\nName=Школа 5\r\n[General]\r\nSerNumber=1\r\n"
                      "Note=keep me\r\nCOM port=7\r\n")
                        .toUtf8());
    const SiteData site = Site(0);
    QString error;
    ASSERT_TRUE(SaveProfile(path, site.general, site.loops, error)) << error.toStdString();

    IniFile ini(path);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString(Q("Site"), Q("Name"), {}), Q("Школа 5"));
    EXPECT_EQ(ini.ReadString(Q("General"), Q("Note"), {}), Q("keep me"));
    // Saving does not write the port key, but it does not remove one that is already there either.
    EXPECT_EQ(ini.ReadInteger(Q("General"), Q("COM port"), 0), 7);
    // The one line that had to change: 1 gives way to the serial number of Site(0).
    EXPECT_EQ(ini.ReadInteger(Q("General"), Q("SerNumber"), 0), 40000);
    EXPECT_TRUE(QString::fromUtf8(ReadFile(path)).startsWith(Q("; Школа 5, котельная\r\n")));
}

TEST_F(Profiles, AFileThatIsNoProfileChangesNothing)
{
    // A folder exists under its name but cannot be opened as a file, so it gets the same reason as
    // the missing one.
    QDir(dir_.path()).mkdir(QStringLiteral("folder"));
    WriteFile(PathOf("empty.ini"), {});
    WriteFile(PathOf("other.ini"), "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n[Window]\r\nLeft=3\r\n");
    WriteFile(PathOf("text.ini"), "Just a note, no sections.\n");
    QFile huge(PathOf("huge.ini")); // chosen under "Все файлы": read whole, it would hold the window
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The start is acceptable profile data, so the size alone can be the cause of the refusal.
    huge.write("[General]\r\nSerNumber=9\r\n");
    // 17 MiB, set by resizing rather than by writing that much data.
    ASSERT_TRUE(huge.resize(17 * 1024 * 1024));
    huge.close();
    const struct {
        const char *name;
        const char *reason;
    } cases[] = {
        {"missing.ini", "Профиль не прочитан: "},          {"folder", "Профиль не прочитан: "},
        {"empty.ini", "В файле нет данных контроллера: "}, {"other.ini", "В файле нет данных контроллера: "},
        {"text.ini", "В файле нет данных контроллера: "},  {"huge.ini", "Файл слишком велик для профиля: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so a value taken over by one refused file cannot hide in the
        // next comparison.
        SiteData site = Site(1);
        const SiteData before = site;
        QString error;
        EXPECT_FALSE(LoadProfile(PathOf(c.name), site.general, site.loops, error));
        EXPECT_EQ(error, Q(c.reason) + QDir::toNativeSeparators(PathOf(c.name)));
        EXPECT_EQ(site.loops, before.loops);
        EXPECT_EQ(site.general.serialNumber, before.general.serialNumber);
        EXPECT_EQ(site.general.holidays, before.general.holidays);
    }
}

// A profile takes over what it holds and nothing else: the rest of the image stays as it was.
TEST_F(Profiles, APartialProfileTakesOverOnlyWhatItHolds)
{
    const QString full = PathOf("full.ini");
    QString error;
    ASSERT_TRUE(SaveProfile(full, Site(5).general, Site(5).loops, error));
    const QString path = PathOf("partial.ini");
    // The holidays of [General] and the whole of [Loop1Params], nothing else.
    WriteFile(path, KeptLines(ReadFile(full), [](const QByteArray &section, const QByteArray &line) {
                  return (section == "General" && (line.startsWith('[') || line.startsWith("Holiday"))) ||
                         section == "Loop1Params";
              }));
    // A site other than the saved one: its values differ from those in the file, so a field taken
    // over by mistake can be seen.
    SiteData site = Site(1);
    const SiteData before = site;
    ProfileContents taken;
    ASSERT_TRUE(LoadProfile(path, site.general, site.loops, error, &taken)) << error.toStdString();

    EXPECT_EQ(taken.Summary(), Q("общие данные, контур 1"));
    // The holiday keys are recorded as one group, by the name they share without the number.
    EXPECT_EQ(taken.generalGroups, QStringList{Q("Holiday")});
    EXPECT_EQ(site.general.holidays, Site(5).general.holidays);
    EXPECT_EQ(site.general.serialNumber, before.general.serialNumber);
    EXPECT_EQ(site.general.password, before.general.password);
    EXPECT_EQ(site.general.netAddr, before.general.netAddr);
    EXPECT_EQ(site.general.thermoCorr, before.general.thermoCorr);
    EXPECT_EQ(site.general.flowScale, before.general.flowScale);
    EXPECT_EQ(site.loops[0].params, Site(5).loops[0].params);
    // Loop 1 is taken over by section: its parameters change, while the curve and the schedule,
    // which the file lacks, stay.
    EXPECT_EQ(site.loops[0].backWater, before.loops[0].backWater);
    EXPECT_EQ(site.loops[0].schedule, before.loops[0].schedule);
    EXPECT_EQ(site.loops[1], before.loops[1]);
    EXPECT_EQ(site.loops[2], before.loops[2]);
}

// A section cut short would take the rest from the defaults: the whole profile is refused by name.
TEST_F(Profiles, ASectionCutShortRefusesTheWholeProfile)
{
    const QString full = PathOf("full.ini");
    QString error;
    ASSERT_TRUE(SaveProfile(full, Site(5).general, Site(5).loops, error));
    const QByteArray text = ReadFile(full);
    // The reason names the section and the first key that fails. In "two-params" mode and t_cycle
    // are present, so the next one, t_action, is named. A key that is present but holds no number,
    // as in "garbage-scale", has a message of its own.
    const struct {
        const char *name;
        QByteArray content;
        const char *reason;
    } cases[] = {
        {"cut-schedule", text.left(text.lastIndexOf("Day5_point3_temp")),
         "Раздел [Loop3Schedule] профиля неполон: нет ключа Day5_point3_temp"},
        {"two-params", "[Loop1Params]\r\nmode=2\r\nt_cycle=77\r\n",
         "Раздел [Loop1Params] профиля неполон: нет ключа t_action"},
        {"no-last-holiday",
         KeptLines(text,
                   [](const QByteArray &, const QByteArray &line) { return !line.startsWith("Holiday15"); }),
         "Раздел [General] профиля неполон: нет ключа Holiday15"},
        {"garbage-scale", QByteArray(text).replace("FlowScale1=10", "FlowScale1=ten"),
         "Раздел [General] профиля: значение ключа FlowScale1 не число"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathOf(c.name);
        WriteFile(path, c.content);
        SiteData site = Site(1);
        const SiteData before = site;
        EXPECT_FALSE(LoadProfile(path, site.general, site.loops, error));
        EXPECT_EQ(error, Q(c.reason) + Q(": ") + QDir::toNativeSeparators(path));
        // In "cut-schedule" the sections before the cut are complete, yet none of them is taken
        // over: the whole file has to be checked before the site is changed.
        EXPECT_EQ(site.loops, before.loops);
        EXPECT_EQ(site.general.serialNumber, before.general.serialNumber);
        EXPECT_EQ(site.general.holidays, before.general.holidays);
    }
}

TEST_F(Profiles, TheGuardCodeStaysTheInstallations)
{
    const QString path = PathOf("guard.ini");
    WriteFile(path, "[General]\r\nSerNumber=5\r\nLinkAddrGuard=1234\r\n");
    SiteData site;
    // Differs from the 1234 in the file, so the check below tells which of the two was kept.
    site.general.linkAddrGuard = 4321; // from this computer's settings file
    QString error;
    ASSERT_TRUE(LoadProfile(path, site.general, site.loops, error)) << error.toStdString();
    // The serial number shows that the profile was really loaded and the guard code alone passed
    // over.
    EXPECT_EQ(site.general.serialNumber, 5);
    EXPECT_EQ(site.general.linkAddrGuard, 4321);

    // The site still holds 4321 here, so the key is absent because saving leaves it out, not
    // because there was no value.
    ASSERT_TRUE(SaveProfile(PathOf("saved.ini"), site.general, site.loops, error));
    EXPECT_FALSE(ReadFile(PathOf("saved.ini")).contains("LinkAddrGuard"));
}

TEST_F(Profiles, ASaveThatFailsSaysWhy)
{
    const SiteData site = Site(0);
    // The parent folder does not exist and saving does not create it, which makes the write fail
    // on any platform.
    const QString path = PathOf("no-such-folder/site.ini");
    QString error;
    EXPECT_FALSE(SaveProfile(path, site.general, site.loops, error));
    EXPECT_EQ(error, Q("Профиль не записан: ") + QDir::toNativeSeparators(path));
}

} // namespace
