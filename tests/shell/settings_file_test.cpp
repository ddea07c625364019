// The settings file object and where the file lives.
#include "IniFile.h"
#include "SettingsPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

IniFile Parsed(const QByteArray &content)
{
    IniFile ini(QString{});
    ini.Parse(content);
    return ini;
}

TEST(SettingsFile, ReadsLeniently)
{
    const IniFile ini = Parsed("\xEF\xBB\xBF[General]\n"
                               "COM port = 7\r\n"
                               "  Left=-12\n"
                               "Top=abc\n"
                               "Empty=\n"
                               "Wide=4294967297\n"
                               "[PORTS]\r\n"
                               "com3=/dev/ttyACM0\n");
    struct Case {
        const char *section, *key;
        int value;
    };
    for (const Case c :
         {Case{"general", "com PORT", 7}, Case{"General", "Left", -12}, Case{"General", "Top", 99},
          Case{"General", "Empty", 99}, Case{"General", "Missing", 99}, Case{"Nowhere", "Left", 99},
          Case{"General", "Wide", 1}})
        EXPECT_EQ(ini.ReadInteger(QString::fromLatin1(c.section), QString::fromLatin1(c.key), 99), c.value)
            << c.section << '/' << c.key;
    EXPECT_EQ(ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM3"), QString()),
              QStringLiteral("/dev/ttyACM0"));
}

TEST(SettingsFile, WritesInPlaceAndKeepsTheRest)
{
    IniFile ini = Parsed("; note\n"
                         "[General]\n"
                         "Unknown=x\n"
                         "Left=1\n"
                         "\n"
                         "[Other]\n"
                         "b=2\n");
    ini.WriteInteger(QStringLiteral("GENERAL"), QStringLiteral("left"), 5);
    ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Top"), 6);
    ini.WriteInteger(QStringLiteral("Loop1Params"), QStringLiteral("mode"), 7);
    EXPECT_EQ(ini.Serialize(), QByteArray("; note\r\n"
                                          "[General]\r\n"
                                          "Unknown=x\r\n"
                                          "Left=5\r\n"
                                          "Top=6\r\n"
                                          "\r\n"
                                          "[Other]\r\n"
                                          "b=2\r\n"
                                          "[Loop1Params]\r\n"
                                          "mode=7\r\n"));
}

TEST(SettingsFile, SingleByteTextSurvivesASave)
{
    // "Котёл" in Windows-1251, as a settings file written on Windows may hold it.
    const QByteArray content("[General]\r\nNote=\xCA\xEE\xF2\xB8\xEB\r\nLeft=1\r\n");
    IniFile ini = Parsed(content);
    ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Left"), 2);
    EXPECT_EQ(ini.Serialize(), QByteArray("[General]\r\nNote=\xCA\xEE\xF2\xB8\xEB\r\nLeft=2\r\n"));
}

TEST(SettingsFile, MissingFileGivesDefaultsAndSaveCreatesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HeatPilot.INI"));
    IniFile ini(path);
    ini.Load();
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("General"), QStringLiteral("COM port"), 1), 1);
    ini.WriteInteger(QStringLiteral("General"), QStringLiteral("COM port"), 3);
    ASSERT_TRUE(ini.Save());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[General]\r\nCOM port=3\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("HeatPilot.INI")})
        << "no temporary file left behind";

    IniFile unwritable(dir.filePath(QStringLiteral("no-such-folder/HeatPilot.INI")));
    EXPECT_FALSE(unwritable.Save());
}

TEST(SettingsFile, LivesNextToTheProgramWithTheExtensionINI)
{
    QTemporaryDir dir;
    const struct {
        const char *program, *settings;
    } cases[] = {{"HeatPilot", "HeatPilot.INI"},
                 {"HeatPilot.exe", "HeatPilot.INI"},
                 {"heat.pilot.bin", "heat.pilot.INI"}};
    for (const auto &c : cases)
        EXPECT_EQ(SettingsFilePath(dir.filePath(QString::fromLatin1(c.program))),
                  dir.filePath(QString::fromLatin1(c.settings)));
}

} // namespace
