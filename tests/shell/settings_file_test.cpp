// The settings file object and where the file lives.
#include "IniFile.h"
#include "SettingsPath.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs IniFile mostly in memory: Parsed hands it raw bytes, then a test reads keys, writes keys,
// and compares what Serialize returns with the expected bytes. The comparisons are made on bytes
// rather than text, since a save has to leave encoding, spacing and foreign lines alone except
// where a value changed. The tests that need a real file use a temporary folder and go through
// Load and Save, where a file that could not be read must block the save but a missing one must
// not. The last test needs no IniFile and checks how the settings path follows from the program's
// path.
IniFile Parsed(const QByteArray &content)
{
    IniFile ini(QString{});
    ini.Parse(content);
    return ini;
}

TEST(SettingsFile, ReadsLeniently)
{
    // One input mixes what the parser has to accept: a UTF-8 mark before the first header, both
    // kinds of line end, blanks around keys and values, and section names in another case than the
    // lookups use.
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
    // The default 99 occurs nowhere in the file, so getting it back proves that the value was
    // missing, empty or not a number. "Wide" does not fall back: 4294967297 is 2^32 + 1, and the
    // low 32 bits that remain give 1.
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
    // The input has bare LF line ends while the expected output has CRLF on each line, so
    // Serialize sets the line ends even for lines no write touched.
    IniFile ini = Parsed("; note\n"
                         "[General]\n"
                         "Unknown=x\n"
                         "Left=1\n"
                         "\n"
                         "[Other]\n"
                         "b=2\n");
    // Found without regard to case, so the existing line gets the 5 and keeps the file's spelling
    // "Left" rather than the caller's "left".
    ini.WriteInteger(QStringLiteral("GENERAL"), QStringLiteral("left"), 5);
    // A new key goes after the last key of its section, ahead of the blank line that separates it
    // from [Other].
    ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Top"), 6);
    // A section that does not exist yet is added at the end of the file, with no blank line put
    // before it.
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
    // 0xCA followed by 0xEE is not valid UTF-8, so decoding this file as UTF-8 and encoding it
    // again would replace the letters. The write to "Left" must leave the bytes of the "Note" line
    // as they came.
    EXPECT_EQ(ini.Serialize(), QByteArray("[General]\r\nNote=\xCA\xEE\xF2\xB8\xEB\r\nLeft=2\r\n"));
}

TEST(SettingsFile, LinesTheProgramDoesNotChangeAreWrittenBackByteForByte)
{
    // Windows-1251: "…" is 0x85 and the no-break space 0xA0; neither is a blank to be trimmed.
    const QByteArray content("; kept as written  \r\n"
                             "[ General ]\r\n"
                             "Unknown  =  x y  \r\n"
                             "Note=\x85\xA0\xCA\xEE\xF2\xB8\xEB\xA0\x85\r\n"
                             "\tLeft\t= 1\r\n"
                             "Top =  2\t\r\n"
                             "Left\xA0=9\r\n"
                             "  \r\n"
                             "[Other]\r\n"
                             "stray text\r\n");
    IniFile ini = Parsed(content);
    // The tabs around the key do not hide it, so its value is read as 1 and the write has nothing
    // to change. The later line whose key ends in 0xA0 is a different key and must not be taken
    // for this one.
    ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Left"), 1); // the value it has
    EXPECT_EQ(ini.Serialize(), content) << "nothing changed, nothing rebuilt";

    ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Top"), 3);
    QByteArray expected = content;
    // Only the part after the value is lost: "Top =  2" followed by a tab becomes "Top =  3", with
    // both blanks after the equals sign kept and the tab gone.
    expected.replace("Top =  2\t\r\n", "Top =  3\r\n");
    EXPECT_EQ(ini.Serialize(), expected) << "a changed key keeps its line up to the value";
}

TEST(SettingsFile, OnlyAsciiBlanksAndTabsAreTrimmedWhenAKeyIsLookedUp)
{
    // The literal is split after the 0xA0 of "Top" because a hex escape takes in every hex digit
    // that follows; joined, the 6 would become part of the escape.
    const IniFile ini = Parsed("[General]\n"
                               " \tCOM port\t =\t 7 \t\n"
                               "\xA0Left=5\n"
                               "Top=\xA0"
                               "6\n"
                               "Note=\x85text\xA0\n");
    const QString general = QStringLiteral("General");
    EXPECT_EQ(ini.ReadInteger(general, QStringLiteral("COM port"), 99), 7);
    EXPECT_EQ(ini.ReadInteger(general, QStringLiteral("Left"), 99), 99) << "0xA0 is part of the key";
    EXPECT_EQ(ini.ReadInteger(general, QStringLiteral("Top"), 99), 99) << "0xA0 is part of the value";
    // toLatin1 gives back 0x85 and 0xA0 only if each byte of a file without a mark was read as the
    // character with the same code. The blank before the line end is not in the value, while the
    // 0xA0 before it is.
    EXPECT_EQ(ini.ReadString(general, QStringLiteral("Note"), QString()).toLatin1(),
              QByteArray("\x85text\xA0"));
}

TEST(SettingsFile, Utf8FileKeepsItsByteOrderMarkAndText)
{
    const QByteArray content("\xEF\xBB\xBF[General]\r\n"
                             "Note=\xC2\xA0\xD0\x9A\xD0\xBE\xD1\x82\xD1\x91\xD0\xBB\xC2\xA0\r\n"
                             "Left=1\r\n");
    IniFile ini = Parsed(content);
    // With the mark in front, the bytes C2 A0 are read as one no-break space, and it stays part of
    // the value at both ends.
    EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("Note"), QString()),
              QStringLiteral("\u00A0Котёл\u00A0"));
    ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Left"), 2);
    QByteArray expected = content;
    expected.replace("Left=1", "Left=2");
    EXPECT_EQ(ini.Serialize(), expected);
}

// Windows editors save UTF-16 with a byte-order mark; the profile functions keep it so.
TEST(SettingsFile, Utf16FileIsReadAndWrittenBackInUtf16)
{
    const QString text = QStringLiteral("[General]\r\nNote=Котёл №2\r\nLeft=1\r\n[Mine]\r\nalpha = 1\r\n");
    for (const auto encoding : {QStringEncoder::Utf16LE, QStringEncoder::Utf16BE}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        // An encoder writes its mark only at the start of its output, so each file built here gets
        // an encoder of its own; a reused one would leave the mark out.
        QStringEncoder encode(encoding, QStringEncoder::Flag::WriteBom);
        const QByteArray content = encode(text);
        IniFile ini = Parsed(content);
        EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("Note"), {}),
                  QStringLiteral("Котёл №2"));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Mine"), QStringLiteral("alpha"), 0), 1);
        EXPECT_EQ(ini.Serialize(), content) << "unchanged byte for byte";
        QStringEncoder encodeWithSecondMark(encoding, QStringEncoder::Flag::WriteBom);
        // The encoder writes its own mark and then encodes the one in the text, so the file starts
        // with two. Reading may take off just the first, or the file would come back one character
        // shorter.
        const QByteArray twoMarks = encodeWithSecondMark(QChar(0xFEFF) + text);
        EXPECT_EQ(Parsed(twoMarks).Serialize(), twoMarks) << "a second mark is text";
        ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Left"), 2);
        ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Top"), 3);
        QStringEncoder expected(encoding, QStringEncoder::Flag::WriteBom);
        // "Top" is new and lands right after "Left", before the [Mine] header. The lines that are
        // added have to be in the file's byte order too, and the mark must appear once.
        EXPECT_EQ(ini.Serialize(),
                  QByteArray(expected(QString(text).replace(QStringLiteral("Left=1\r\n"),
                                                            QStringLiteral("Left=2\r\nTop=3\r\n")))));
    }
}

// What the program cannot read it must not overwrite with a file of its own.
TEST(SettingsFile, AFileInAnUnknownEncodingIsNeverOverwritten)
{
    // Without the WriteBom flag the encoder puts out no mark, which is what the second case needs.
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // The contents hold NUL bytes, so the literals are given with their length; without it
    // QByteArray would stop at the first NUL. The UTF-32 mark FF FE 00 00 begins with the UTF-16
    // one and must not pass for it. In the broken case the unit D800, the first half of a
    // surrogate pair, is followed by a plain "G".
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"utf-32", QByteArray("\xFF\xFE\x00\x00[\x00\x00\x00", 8)},
        {"utf-16 without a mark", utf16(QStringLiteral("[General]\r\nLeft=1\r\n"))},
        {"broken utf-16", QByteArray("\xFF\xFE[\x00\x00\xD8G\x00", 8)},
        // written back, a NUL first would turn the UTF-16 mark into UTF-32's
        {"utf-16 with a nul", QByteArray("\xFF\xFE\xFF\xFE\x00\x00"
                                         "e\x00\x00"
                                         "e",
                                         10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("HeatPilot.INI"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        IniFile ini(path);
        EXPECT_FALSE(ini.Load());
        EXPECT_TRUE(ini.Unreadable());
        // The object still takes the write in memory; it is Save that has to refuse, so that a
        // caller who ignored the result of Load cannot destroy the file.
        ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Left"), 5);
        EXPECT_FALSE(ini.Save());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.content);
    }
}

TEST(SettingsFile, ASectionThatComesTwiceIsWrittenWhereItIsRead)
{
    IniFile ini = Parsed("[General]\r\nTop=1\r\n[general]\r\nLeft=2\r\n");
    // "Left" stands only in the second of the two sections. Adding it to the first would leave two
    // values for one key, so the write has to go to the line a read finds.
    ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Left"), 3);
    EXPECT_EQ(ini.Serialize(), QByteArray("[General]\r\nTop=1\r\n[general]\r\nLeft=3\r\n"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("General"), QStringLiteral("Left"), 0), 3);
}

TEST(SettingsFile, MissingFileGivesDefaultsAndSaveCreatesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HeatPilot.INI"));
    IniFile ini(path);
    // The result is not looked at: a file that is not there is the normal first start, and unlike
    // an unreadable one it must not stop the Save below.
    ini.Load();
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("General"), QStringLiteral("COM port"), 1), 1);
    ini.WriteInteger(QStringLiteral("General"), QStringLiteral("COM port"), 3);
    ASSERT_TRUE(ini.Save());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[General]\r\nCOM port=3\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("HeatPilot.INI")})
        << "no temporary file left behind";

    // Save does not create folders, so a path into a missing one makes it return false.
    IniFile unwritable(dir.filePath(QStringLiteral("no-such-folder/HeatPilot.INI")));
    EXPECT_FALSE(unwritable.Save());
}

TEST(SettingsFile, LivesNextToTheProgramWithTheExtensionINI)
{
    QTemporaryDir dir;
    // Only the last extension is replaced, so "heat.pilot.bin" keeps its inner dot and gives
    // "heat.pilot.INI"; a name without an extension gets one added. The folder stays the
    // program's.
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
