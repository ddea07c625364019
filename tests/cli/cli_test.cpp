// heatpilot-cli end to end: each command against the controller simulator, the port and file failures,
// the usage errors and the exit codes the help text promises.
#include "ArchiveStore.h"
#include "CLibraryLocale.h"
#include "IniFile.h"
#include "OpenpyxlWorkbook.h"
#include "ProfileData.h"
#include "ReadCommands.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "XlsxReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <algorithm>

namespace {

// What one finished run of the program left behind. The code starts at -1, a value that none of
// the expected exit codes here has, so a run that crashed or was killed can't pass for one that
// ended with an answer.
struct CliRun {
    int code = -1;
    QString out;
    QString err;
};

// Starts the program with the given locale (LC_ALL) and a home folder of the test's own.
void StartCli(QProcess &process, const QStringList &arguments, const QString &home, const QString &locale)
{
    // The environment starts as a copy of the test's own, so PATH and the like stay; the locale
    // and home folder given by the caller then replace whatever the session had.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("HOME"), home);
    // Where it is set, XDG_CONFIG_HOME takes the place of $HOME/.config. A value inherited from
    // the session would lead a program that honours it past the test's home folder, to settings
    // the test knows nothing about.
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    // QProcess hands the environment over when it starts the child, so this has to come before
    // start().
    process.setProcessEnvironment(environment);
    // start() returns at once and reports nothing here; a program that can't be started shows up
    // later, in the caller's wait. HEATPILOT_CLI_PATH has to be a string literal, because
    // QStringLiteral takes nothing else.
    process.start(QStringLiteral(HEATPILOT_CLI_PATH), arguments);
}

// Runs the program to its end.
CliRun RunCli(const QStringList &arguments, const QString &home,
              const QString &locale = QStringLiteral("ru_RU.UTF-8"))
{
    QProcess process;
    StartCli(process, arguments, home, locale);
    // QProcess goes on collecting both output channels while it waits, so a long output can't fill
    // a pipe and stall the program. The wait returns false after 120 seconds, and also if the
    // program could not be started.
    const bool finished = process.waitForFinished(120000);
    EXPECT_TRUE(finished) << "heatpilot-cli did not end";
    // The expectation above does not end the function, so a hung program is stopped here. The
    // second wait lets QProcess notice the end, after which the output collected so far can still
    // be read and shown.
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    CliRun run;
    // QProcess gives a meaningful exit code for a normal exit and no other. An end by a signal,
    // the kill above included, becomes -1 instead of a number that might equal the expected one.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both channels are decoded as UTF-8 whatever locale the program was given, so the Russian
    // texts the tests look for must come out as UTF-8 in each locale tried.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Text for a failure message: the exit code and both channels of a run. The two outputs go in
// through a single arg() call, which replaces %2 and %3 in one pass; with chained calls a "%3"
// inside the program's standard output would be taken for a placeholder and filled with the
// errors.
std::string Shown(const CliRun &run)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(run.code)
        .arg(run.out, run.err)
        .toStdString();
}

// Splits output into its non-empty lines, so "a\n\nb\n" gives two entries and the final line break
// adds none. A size check on the result therefore does not see blank lines. Carriage returns stay
// in the text, which is why callers reading a CSV file remove them first.
QStringList Lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gives each test a temporary folder and a simulated controller of its own. The folder serves both
// as the place for the test's files and as the program's HOME. Tests set the simulator's state or
// faults, run the program as a separate process, then look at the exit code, the two channels, the
// files and the commands that reached the simulator. Run() passes the arguments as given, for
// commands without a port or with a port of the test's choosing; RunOnSim() puts the simulator's
// port in front.
class Cli : public ::testing::Test {
  protected:
    QString Path(const char *name) const { return dir_.filePath(QString::fromUtf8(name)); }
    QString Device() const { return sim_.Device(); }
    CliRun Run(QStringList arguments, const QString &locale = QStringLiteral("ru_RU.UTF-8"))
    {
        return RunCli(arguments, dir_.path(), locale);
    }
    // The command on the simulator's line: the port options first, as an engineer types them.
    CliRun RunOnSim(const QStringList &command, const QString &locale = QStringLiteral("ru_RU.UTF-8"))
    {
        return Run(QStringList{QStringLiteral("--port"), Device()} + command, locale);
    }
    // Tells whether the simulator received this command since it started or since the last
    // ClearRequests(). A test that prepares its profile by a read has to clear the list first if
    // it wants to judge the later run alone.
    bool Sent(std::uint8_t command) const
    {
        const std::vector<std::uint8_t> commands = sim_.Commands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    // Declared before the simulator, so the folder is made first and removed last.
    QTemporaryDir dir_;
    SimulatedController sim_;
};

// Reads one integer back from a profile file. The default of -99999 lies far from the values the
// tests expect, so a missing key fails the comparison and can't look like a real zero. The load is
// checked with EXPECT because ASSERT can't be used in a function that returns a value.
int Value(const QString &profile, const char *section, const char *key)
{
    IniFile ini(profile);
    EXPECT_TRUE(ini.Load());
    return ini.ReadInteger(QString::fromUtf8(section), QString::fromUtf8(key), -99999);
}

// Edits one key of a profile by loading the file, changing the value and saving it, so the other
// keys stay for the program to find. A failed ASSERT leaves this helper but not the test that
// called it.
void SetValue(const QString &profile, const char *section, const char *key, int value)
{
    IniFile ini(profile);
    ASSERT_TRUE(ini.Load());
    ini.WriteInteger(QString::fromUtf8(section), QString::fromUtf8(key), value);
    ASSERT_TRUE(ini.Save());
}

// --- Help and the command line. ---

TEST_F(Cli, HelpAndVersionExitZero)
{
    // Three spellings of the same request have to give the same text. The line about exit code 3
    // is looked for because PortThatCannotBeOpenedExitsThreeWithTheReason relies on that code.
    for (const QString &option : {QStringLiteral("--help"), QStringLiteral("help"), QStringLiteral("-h")}) {
        const CliRun run = Run({option});
        EXPECT_EQ(run.code, 0) << Shown(run);
        EXPECT_TRUE(run.out.contains(Q("Коды завершения"))) << Shown(run);
        EXPECT_TRUE(run.out.contains(Q("3  порт не открывается"))) << Shown(run);
    }
    const CliRun run = Run({QStringLiteral("--version")});
    EXPECT_EQ(run.code, 0) << Shown(run);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("heatpilot-cli "))) << Shown(run);
}

// Most of these command lines name the simulator's port. A program that opened the line before it
// had checked its arguments could thus leave commands behind, and the check after the loop would
// find them.
TEST_F(Cli, UsageErrorsExitTwoWithoutTouchingTheLine)
{
    const QString dev = Device();
    // The file is not created: the cases that name it are wrong in their options, and the usage
    // error has to come before any look at the file.
    const QString file = Path("site.ini");
    const struct {
        QStringList arguments;
        const char *message;
    } cases[] = {
        {{}, "Не указана команда"},
        {{QStringLiteral("frobnicate")}, "Неизвестная команда: frobnicate"},
        {{QStringLiteral("--port"), dev, QString()}, "Не указана команда"},
        {{QStringLiteral("--port"), dev, QStringLiteral("--link-delay"), QStringLiteral("10001"),
          QStringLiteral("scan")},
         "Задержка линии «10001» недопустима: нужно 0..10000 мс"},
        {{QStringLiteral("--port"), dev, QStringLiteral("--link-delay=soon"), QStringLiteral("scan")},
         "Задержка линии «soon» недопустима"},
        {{QStringLiteral("--bogus")}, "Неизвестный параметр: --bogus"},
        {{QStringLiteral("state"), QStringLiteral("--loop"), QStringLiteral("1")}, "Не указан порт"},
        {{QStringLiteral("--port")}, "Для параметра --port нужно значение"},
        {{QStringLiteral("--port"), dev, QStringLiteral("state")}, "Не указан контур"},
        {{QStringLiteral("--port"), dev, QStringLiteral("state"), QStringLiteral("--loop=4")},
         "«4» недопустим"},
        {{QStringLiteral("--port"), dev, QStringLiteral("--baud"), QStringLiteral("fast"),
          QStringLiteral("state"), QStringLiteral("--loop"), QStringLiteral("1")},
         "Скорость «fast» недопустима"},
        {{QStringLiteral("--port"), dev, QStringLiteral("--baud"), QStringLiteral("0"),
          QStringLiteral("state"), QStringLiteral("--loop"), QStringLiteral("1")},
         "Скорость «0» недопустима"},
        {{QStringLiteral("--port"), dev, QStringLiteral("read-profile")}, "Не указан файл профиля"},
        {{QStringLiteral("--port"), dev, QStringLiteral("read-profile"), file, QStringLiteral("--loops"),
          QStringLiteral("1")},
         "Параметр --loops не относится к команде read-profile"},
        {{QStringLiteral("--port"), dev, QStringLiteral("write-profile"), file, QStringLiteral("--loops"),
          QStringLiteral("1,5")},
         "«5» недопустим"},
        {{QStringLiteral("--port"), dev, QStringLiteral("state"), QStringLiteral("--loop"),
          QStringLiteral("1"), QStringLiteral("--out"), Path("out")},
         "Параметр --out не относится к команде state"},
        {{QStringLiteral("--port"), dev, QStringLiteral("state"), QStringLiteral("--loop"),
          QStringLiteral("1"), QStringLiteral("extra")},
         "Лишний аргумент: extra"},
        {{QStringLiteral("--no-general=1")}, "Параметр --no-general не принимает значения"},
        {{QStringLiteral("--port"), dev, QStringLiteral("--address"), QStringLiteral("128"),
          QStringLiteral("scan")},
         "Адрес «128» недопустим: нужен 0..127"},
        {{QStringLiteral("--port"), dev, QStringLiteral("--address=-1"), QStringLiteral("scan")},
         "Адрес «-1» недопустим"},
        {{QStringLiteral("--port"), dev, QStringLiteral("scan"), QStringLiteral("--format"),
          QStringLiteral("xml")},
         "Формат «xml» недопустим: нужен text, json или prometheus"},
        {{QStringLiteral("--port"), dev, QStringLiteral("archive"), QStringLiteral("--loop"),
          QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("json")},
         "Параметр --format не относится к команде archive"},
        {{QStringLiteral("history"), QStringLiteral("--store"), Path("store"), QStringLiteral("--serial"),
          QStringLiteral("40000"), QStringLiteral("--loop"), QStringLiteral("1"), QStringLiteral("--from"),
          QStringLiteral("2026-12-17"), QStringLiteral("--to"), QStringLiteral("16.12.2026"),
          QStringLiteral("--out"), Path("h.xlsx")},
         "Начало периода 2026-12-17 позже его конца 16.12.2026"},
    };
    for (const auto &c : cases) {
        // Run() and not RunOnSim(), since several cases are about a port option that is missing or
        // lacks its value.
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.code, 2) << c.arguments.join(QLatin1Char(' ')).toStdString() << "\n" << Shown(run);
        EXPECT_TRUE(run.err.contains(Q(c.message))) << c.message << "\n" << Shown(run);
        // The message belongs on standard error alone, so a script that takes the program's
        // standard output as data gets nothing from a mistyped command.
        EXPECT_TRUE(run.out.isEmpty()) << Shown(run);
    }
    // Checked once after the loop, as the list is not cleared in between: one command sent by any
    // of the cases is enough to fail.
    EXPECT_TRUE(sim_.Commands().empty());
}

// --- The port and the files. ---

TEST_F(Cli, PortThatCannotBeOpenedExitsThreeWithTheReason)
{
    // A path inside the test's fresh folder that nothing creates, so the device is missing on
    // whatever machine the test runs.
    const QString missing = Path("no-such-tty");
    const CliRun run = Run({QStringLiteral("--port"), missing, QStringLiteral("state"),
                            QStringLiteral("--loop"), QStringLiteral("1")});
    EXPECT_EQ(run.code, 3) << Shown(run);
    // Two statements are expected: that this port did not open, and below it the reason. The path
    // is in both, so the user can see which device was tried.
    EXPECT_TRUE(run.err.contains(Q("Порт %1 не открыт.").arg(missing))) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Устройство %1 не найдено.").arg(missing))) << Shown(run);
}

// A site file may come from anyone: what a message quotes of it reaches the terminal without its
// escape sequences (a changed window title, a cleared screen) and without a megabyte of one value.
TEST_F(Cli, MessagesQuotingAFileCarryNoControlCharactersAndStayShort)
{
    const struct {
        QByteArray site;
        const char *shown;
    } cases[] = {
        {"[A]\nPort=/dev/null\nPoll=\x1b]0;pwned\x07\x1b[2J\n", "Poll: значение «?]0;pwned??[2J» недопустимо"},
        {"[A]\nPort=/dev/null\n" + QByteArray(300000, 'k') + "=1\n", "kkkkkkkkkk…"},
    };
    for (const auto &c : cases) {
        QFile site(Path("hostile.ini"));
        ASSERT_TRUE(site.open(QIODevice::WriteOnly | QIODevice::Truncate));
        site.write(c.site);
        // Closing writes out what QFile still buffers; the program is another process and would
        // otherwise find a short or empty file.
        site.close();
        const CliRun run = Run({Q("harvest"), Q("--site"), site.fileName(), Q("--store"), Path("store")});
        EXPECT_EQ(run.code, 4) << Shown(run);
        EXPECT_TRUE(run.err.contains(Q(c.shown))) << Shown(run);
        EXPECT_FALSE(run.err.contains(QChar(0x1b)) || run.err.contains(QChar(0x07))) << Shown(run);
        // Counts the whole of standard error, so the bound of 3000 characters holds for all
        // messages together and not for the quoted part alone.
        EXPECT_LT(run.err.size(), 3000) << run.err.size();
    }
}

TEST_F(Cli, FileErrorsExitFourAndLeaveTheFileAsItWas)
{
    // A text file without any profile section. Two cases name it as a profile and one as a folder
    // on the way to the output; its content is compared at the end.
    QFile notProfile(Path("notes.txt"));
    ASSERT_TRUE(notProfile.open(QIODevice::WriteOnly));
    notProfile.write("shopping list\n");
    notProfile.close();
    // Has a [General] section but no loop at all. With --loops 2 the loop asked for is missing,
    // and with --no-general nothing is left to write.
    QFile generalOnly(Path("general.ini"));
    ASSERT_TRUE(generalOnly.open(QIODevice::WriteOnly));
    generalOnly.write("[General]\nSerNumber=263\n");
    generalOnly.close();

    const struct {
        QStringList command;
        const char *message;
    } cases[] = {
        {{QStringLiteral("write-profile"), Path("missing.ini")}, "Профиль не прочитан"},
        {{QStringLiteral("write-profile"), Path("notes.txt")}, "В файле нет данных контроллера"},
        {{QStringLiteral("read-profile"), Path("notes.txt")}, "В файле нет данных контроллера"},
        {{QStringLiteral("read-profile"), Path("no-folder/site.ini")}, "Папка недоступна для записи"},
        // A loop named that the profile lacks is never sent with the defaults.
        {{QStringLiteral("write-profile"), Path("general.ini"), QStringLiteral("--loops"),
          QStringLiteral("2")},
         "Контур 2: нет в профиле"},
        {{QStringLiteral("write-profile"), Path("general.ini"), QStringLiteral("--no-general")},
         "В профиле нет данных для записи"},
        {{QStringLiteral("archive"), QStringLiteral("--loop"), QStringLiteral("2"), QStringLiteral("--out"),
          Path("notes.txt/sub")},
         ""},
    };
    for (const auto &c : cases) {
        const CliRun run = RunOnSim(c.command);
        EXPECT_EQ(run.code, 4) << c.command.join(QLatin1Char(' ')).toStdString() << "\n" << Shown(run);
        // The last case has an empty message, which any text contains, so for it the exit code
        // alone counts. Its output folder would lie below a regular file and can't be created.
        EXPECT_TRUE(run.err.contains(Q(c.message))) << c.message << "\n" << Shown(run);
    }
    // Also holds for the read and archive commands among the cases: the target is checked before
    // the line is used, so a long read is not spent on a result that can't be stored.
    EXPECT_TRUE(sim_.Commands().empty());
    // The read-profile case named this file as its target. It has to be refused as a file without
    // controller data, not filled with a profile.
    ASSERT_TRUE(notProfile.open(QIODevice::ReadOnly));
    EXPECT_EQ(notProfile.readAll(), QByteArray("shopping list\n"));
}

// --- Profiles. ---

TEST_F(Cli, ReadProfileHoldsTheControllerData)
{
    // Gives the controller values that can be told apart, spread over its general data and two
    // loops, so a value filed under the wrong key or loop would show.
    sim_.With([](km3040::State &state) {
        state.serial = 40123;
        state.password = 1234;
        state.linkAddr = 17;
        state.holidays[0] = 1 * 256 + 7;
        state.sensors[3].correction = -5;
        state.flows[1].scale = 25;
        state.loops[1].params.T_max = 777;
        state.loops[2].backWater[0] = 520;
    });
    const QString profile = Path("site.ini");
    // The target exists already, with a section of its own and an old serial number. The read has
    // to replace SerNumber=1 and leave [Site] as it stands.
    QFile existing(profile);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("[Site]\r\nName=Boiler house 3\r\n[General]\r\nSerNumber=1\r\n");
    existing.close();

    const CliRun run = RunOnSim({QStringLiteral("read-profile"), profile});
    ASSERT_EQ(run.code, 0) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Профиль сохранен"))) << Shown(run);
    EXPECT_EQ(Value(profile, "General", "SerNumber"), 40123);
    EXPECT_EQ(Value(profile, "General", "Password"), 1234);
    EXPECT_EQ(Value(profile, "General", "LinkAddr"), 17);
    // A holiday is kept as one number made of two bytes: 1 * 256 + 7 = 263.
    EXPECT_EQ(Value(profile, "General", "Holiday0"), 263);
    EXPECT_EQ(Value(profile, "General", "ThermoCorr3"), -5);
    EXPECT_EQ(Value(profile, "General", "FlowScale1"), 25);
    // Sections count loops from 1 and the simulator's array counts from 0, so loops[1] is found
    // under Loop2Params.
    EXPECT_EQ(Value(profile, "Loop2Params", "T_max"), 777);
    // The keys of this table name temperatures from -35 upwards. Element 0 is Temp_-35, and the
    // write test below finds Temp_0 in element 35, so the index is the key's number plus 35.
    EXPECT_EQ(Value(profile, "Loop3BackWater", "Temp_-35"), 520);
    IniFile ini(profile);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Site"), QStringLiteral("Name"), {}),
              QStringLiteral("Boiler house 3"));
    EXPECT_FALSE(ini.HasSection(QStringLiteral("Ports"))); // never the window's or the port's keys
}

TEST_F(Cli, ReadProfileThatFailsWritesNoFile)
{
    // Refuses the reading of the holidays for good, so that one step out of the whole read fails
    // however often it is tried.
    sim_.Controller().AddFault(CMD_HOLIDAY_RD, km3040::Fault{km3040::FaultKind::Refuse, 0, km3040::kAlways});
    const QString profile = Path("site.ini");
    const CliRun run = RunOnSim({QStringLiteral("read-profile"), profile});
    EXPECT_EQ(run.code, 1) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Праздничные дни: Ошибка выполнения команды чтения праздничных дней")))
        << Shown(run);
    // One failed step is enough: a profile with a gap in it must not be left behind, since a later
    // write or comparison would take it for the controller's full data.
    EXPECT_FALSE(QFile::exists(profile));
}

// A profile read from the controller, edited and written back: the edits reach the controller, the
// controller's own identity and clock are never written.
TEST_F(Cli, WriteProfileChangesTheController)
{
    const QString profile = Path("site.ini");
    // Reading first gives a complete profile that matches the simulator, so the edits below are
    // the differences the write has to carry over.
    ASSERT_EQ(RunOnSim({QStringLiteral("read-profile"), profile}).code, 0);
    // The new value is derived from the one just read, so it differs from the controller's present
    // value whatever the simulator starts with. Otherwise the test could pass without a write.
    const int tMax = Value(profile, "Loop1Params", "T_max") + 15;
    const int loop2TMax = sim_.With([](km3040::State &state) { return state.loops[1].params.T_max; });
    SetValue(profile, "General", "Holiday2", 3 * 256 + 8);
    SetValue(profile, "General", "ThermoCorr0", 12);
    SetValue(profile, "General", "FlowScale2", 40);
    // A serial number that differs from the controller's own. The write has to pass over this edit
    // without failing.
    SetValue(profile, "General", "SerNumber", 11111);
    SetValue(profile, "Loop1Params", "T_max", tMax);
    SetValue(profile, "Loop1BackWater", "Temp_0", 456);
    SetValue(profile, "Loop2Params", "T_max", loop2TMax + 20);
    // Drops the commands of the read above, so that Sent() below judges the write alone.
    sim_.Controller().ClearRequests();

    // Loop 2 was edited as well but is left out of the list, which shows that --loops limits what
    // is sent and not just what is reported.
    const CliRun run = RunOnSim(
        {QStringLiteral("write-profile"), profile, QStringLiteral("--loops"), QStringLiteral("1,3")});
    ASSERT_EQ(run.code, 0) << Shown(run);
    sim_.With([&](km3040::State &state) {
        EXPECT_EQ(state.holidays[2], 3 * 256 + 8);
        EXPECT_EQ(state.sensors[0].correction, 12);
        EXPECT_EQ(state.flows[2].scale, 40);
        EXPECT_EQ(state.loops[0].params.T_max, tMax);
        EXPECT_EQ(state.loops[0].backWater[35], 456);
        EXPECT_EQ(state.loops[1].params.T_max, loop2TMax); // loop 2 was not asked for
        EXPECT_NE(state.serial, 11111);
    });
    for (const std::uint8_t command : {CMD_SN_WR, CMD_CLOCK_WR, CMD_LINKADDR_WR, CMD_PASSWORD_WR})
        EXPECT_FALSE(Sent(command)) << int(command);
}

// A hand-edited value that no editor would accept is refused before the port opens, named with its
// key and range; nothing is sent.
TEST_F(Cli, WriteProfileRefusesValuesOutsideTheirRanges)
{
    const QString profile = Path("site.ini");
    // Starts from a valid profile and spoils two values in different sections. Both have to be
    // named in one run, so the user need not correct the file one message at a time.
    ASSERT_EQ(RunOnSim({QStringLiteral("read-profile"), profile}).code, 0);
    SetValue(profile, "General", "ThermoCorr0", 500);
    SetValue(profile, "Loop1BackWater", "Temp_0", 5000);
    sim_.Controller().ClearRequests();

    const CliRun run = RunOnSim({QStringLiteral("write-profile"), profile});
    EXPECT_EQ(run.code, 4) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("[General] ThermoCorr0=500: допустимо -100..100"))) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("[Loop1BackWater] Temp_0=5000: допустимо 150..900"))) << Shown(run);
    EXPECT_TRUE(sim_.Commands().empty());

    // Left out of the write, the loop's value is not looked at.
    SetValue(profile, "General", "ThermoCorr0", 5);
    // Temp_0=5000 is still in the file, but it belongs to loop 1. With --loops 2 the range check
    // has to skip it and the write has to succeed.
    EXPECT_EQ(RunOnSim({QStringLiteral("write-profile"), profile, QStringLiteral("--loops"), QStringLiteral("2")})
                  .code,
              0);
}

// A key the profile lacks is not sent as a default; a section cut short sends nothing at all.
TEST_F(Cli, WriteProfileSendsOnlyWhatTheFileHolds)
{
    const QString profile = Path("site.ini");
    ASSERT_EQ(RunOnSim({QStringLiteral("read-profile"), profile}).code, 0);
    // This edit proves that the general data was written at all. Without it the first half of the
    // test would also pass if the program had skipped the whole section.
    SetValue(profile, "General", "Holiday2", 3 * 256 + 8);
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray full = file.readAll();
    file.close();
    // Replaces a file's whole content. The file object is destroyed when the lambda returns, which
    // closes it, so the program finds the text complete.
    const auto write = [](const QString &path, const QByteArray &content) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
    };
    // Set after the profile was read, so the controller now holds values of the test's choosing.
    // If the program sent a default for a missing key, the 7 and the 33 would be overwritten.
    sim_.With([](km3040::State &state) {
        state.sensors[0].correction = 7;
        state.flows[2].scale = 33;
    });

    // Takes out all the ThermoCorr and FlowScale keys. Groups that are absent as a whole are
    // allowed: the write succeeds and leaves the controller's values alone.
    write(profile, KeptLines(full, [](const QByteArray &, const QByteArray &line) {
              return !line.startsWith("ThermoCorr") && !line.startsWith("FlowScale");
          }));
    CliRun run = RunOnSim({QStringLiteral("write-profile"), profile});
    ASSERT_EQ(run.code, 0) << Shown(run);
    sim_.With([](km3040::State &state) {
        EXPECT_EQ(state.holidays[2], 3 * 256 + 8);
        EXPECT_EQ(state.sensors[0].correction, 7);
        EXPECT_EQ(state.flows[2].scale, 33);
    });

    // Here a single ThermoCorr key is gone while the others stay. A group with a gap counts as a
    // damaged file, so the program refuses it with exit 4 and names the missing key.
    write(profile, KeptLines(full, [](const QByteArray &, const QByteArray &line) {
              return !line.startsWith("ThermoCorr13");
          }));
    sim_.Controller().ClearRequests();
    run = RunOnSim({QStringLiteral("write-profile"), profile});
    EXPECT_EQ(run.code, 4) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Раздел [General] профиля неполон: нет ключа ThermoCorr13")))
        << Shown(run);
    EXPECT_TRUE(sim_.Commands().empty());
}

// A profile read from the controller compares equal; one parameter changed in the controller since is
// the one line, in the user's number format. Only reads reach the controller.
TEST_F(Cli, DiffProfileListsWhatDiffersAndSendsOnlyReads)
{
    // The value 805 is in tenths of a degree and shows as 80,5 in the expected line.
    sim_.With([](km3040::State &state) {
        state.loops[0].params.mode = 0x02; // heating
        state.loops[0].params.T_max = 805;
    });
    const QString profile = Path("site.ini");
    ASSERT_EQ(RunOnSim({QStringLiteral("read-profile"), profile}).code, 0);
    // Cleared once, before the first comparison, so the check for reads at the end covers both
    // runs.
    sim_.Controller().ClearRequests();

    // No difference means exit 0 and an empty standard output; the remark that the two agree goes
    // to standard error. A script can therefore go by the code or by the output.
    CliRun run = RunOnSim({QStringLiteral("diff-profile"), profile});
    EXPECT_EQ(run.code, 0) << Shown(run);
    EXPECT_TRUE(run.out.isEmpty()) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Профиль совпадает с регулятором"))) << Shown(run);

    // The controller moves to 75,5 while the file keeps 80,5. The expected line has the
    // controller's value first and the file's after the arrow, which is the change that writing
    // the profile would make.
    sim_.With([](km3040::State &state) { state.loops[0].params.T_max = 755; });
    run = RunOnSim({QStringLiteral("diff-profile"), profile});
    // Differences have an exit code of their own, apart from 1 for a failed exchange and 4 for a
    // file that can't be used.
    EXPECT_EQ(run.code, 5) << Shown(run);
    EXPECT_EQ(
        Lines(run.out),
        QStringList{Q("[Контур 1: Параметры контура] Макс.температура смеш.теплоносителя, °C: 75,5 → 80,5")})
        << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Отличий от регулятора: 1"))) << Shown(run);
    // A list without commands would say nothing about their kind, so the test first makes sure
    // that some were sent.
    EXPECT_TRUE(sim_.Commands().size() > 0);
    EXPECT_TRUE(OnlyReads(sim_.Commands()));
    EXPECT_EQ(sim_.With([](km3040::State &state) { return state.loops[0].params.T_max; }), 755);
}

// A cut profile never opens the line; a port that is missing or an exchange that fails ends the
// comparison with nothing on standard output.
TEST_F(Cli, DiffProfileFailuresExitWithTheirCodes)
{
    const QString profile = Path("site.ini");
    ASSERT_EQ(RunOnSim({QStringLiteral("read-profile"), profile}).code, 0);
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QFile cut(Path("cut.ini"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The inner search finds the loop 2 section and the outer one the first Temp_0 after it; from
    // the start of the file the search could stop at the same key of loop 1. The text before that
    // point is kept, so the section breaks off between two lines and its remaining keys are
    // missing.
    cut.write(text.left(text.indexOf("Temp_0", text.indexOf("[Loop2BackWater]"))));
    cut.close();
    sim_.Controller().ClearRequests();

    CliRun run = RunOnSim({QStringLiteral("diff-profile"), Path("cut.ini")});
    EXPECT_EQ(run.code, 4) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Раздел [Loop2BackWater] профиля неполон"))) << Shown(run);
    EXPECT_TRUE(sim_.Commands().empty());

    run = Run({QStringLiteral("--port"), Path("no-such-tty"), QStringLiteral("diff-profile"), profile});
    EXPECT_EQ(run.code, 3) << Shown(run);
    EXPECT_TRUE(run.out.isEmpty()) << Shown(run);

    // Refuses the first loop's parameters after the file has been accepted and the port opened, so
    // this run fails in the exchange itself.
    sim_.Controller().AddFault(CMD_PARAMS1_RD, km3040::Fault{km3040::FaultKind::Refuse, 0, km3040::kAlways});
    run = RunOnSim({QStringLiteral("diff-profile"), profile});
    EXPECT_EQ(run.code, 1) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Контур 1: "))) << Shown(run);
    // Differences found before the failure must not be printed, as a partial list could be read as
    // the complete one.
    EXPECT_TRUE(run.out.isEmpty()) << Shown(run);
}

// Unlike a failed read, a failed write goes on: the holidays are refused, yet the edit in loop 3
// still has to arrive. The exit code is 1 all the same, and the summary counts the failed steps
// against the total.
TEST_F(Cli, RefusedWriteReportsTheStepAndWritesTheRest)
{
    const QString profile = Path("site.ini");
    ASSERT_EQ(RunOnSim({QStringLiteral("read-profile"), profile}).code, 0);
    const int tMax = Value(profile, "Loop3Params", "T_max") + 10;
    SetValue(profile, "Loop3Params", "T_max", tMax);
    sim_.Controller().AddFault(CMD_HOLIDAY_WR, km3040::Fault{km3040::FaultKind::Refuse});

    const CliRun run = RunOnSim({QStringLiteral("write-profile"), profile});
    EXPECT_EQ(run.code, 1) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Праздничные дни: Ошибка выполнения команды записи праздничных дней")))
        << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Не выполнено шагов: 1 из 5"))) << Shown(run);
    EXPECT_EQ(sim_.With([](km3040::State &state) { return state.loops[2].params.T_max; }), tMax);
}

// --- Archive and state. ---

// Loop 2 of the simulator holds 226 records.
TEST_F(Cli, ArchiveWritesTheWorkbookAndTheCsvCopy)
{
    const QString out = Path("exports");
    const CliRun run = RunOnSim({QStringLiteral("archive"), QStringLiteral("--loop"), QStringLiteral("2"),
                                 QStringLiteral("--out"), out});
    ASSERT_EQ(run.code, 0) << Shown(run);
    // Standard output carries the two paths and nothing else, the workbook first and the CSV copy
    // second; the record count goes to standard error.
    const QStringList files = Lines(run.out);
    ASSERT_EQ(files.size(), 2) << Shown(run);
    EXPECT_TRUE(files[0].startsWith(out + QStringLiteral("/KM3040-"))) << Shown(run);
    EXPECT_TRUE(files[0].contains(QStringLiteral("-loop2-archive-"))) << Shown(run);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral(".xlsx"))) << Shown(run);
    EXPECT_TRUE(files[1].endsWith(QStringLiteral(".csv"))) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Записей в архиве: 226"))) << Shown(run);

    QFile csv(files[1]);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // One line of titles and one for each record. The carriage returns are removed before the
    // split so that no line consists of one alone.
    EXPECT_EQ(Lines(QString::fromUtf8(csv.readAll()).remove(QLatin1Char('\r'))).size(), 1 + 226);
    const XlsxContent book = ReadXlsx(files[0]);
    ASSERT_TRUE(book.ok) << book.error.toStdString();
    const XlsxSheet &sheet = book.sheets.at(0);
    // With the titles in row 12, record n stands in row 12 + n. The last of 226 is in row 238, and
    // row 239 has to be empty.
    EXPECT_TRUE(sheet.cells.count(QStringLiteral("B%1").arg(12 + 226))); // titles in row 12
    EXPECT_FALSE(sheet.cells.count(QStringLiteral("B%1").arg(13 + 226)));
}

// Ctrl+C at every moment of writing a full ring's export (from the last line before it on): the folder
// holds the workbook and its CSV copy whole, or nothing; never a temporary file, never a lone workbook.
TEST_F(Cli, InterruptedArchiveExportLeavesThePairWholeOrNothing)
{
    // Starts the export and waits for the line before it; answers how long that took the export to end
    // when delayMs is negative (no interrupt), else interrupts it delayMs later.
    const auto run = [this](const QString &out, int delayMs) -> qint64 {
        QProcess process;
        // A test run in the background inherits an ignored SIGINT, which a program leaves ignored.
        process.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
        // waitForReadyRead() watches the current read channel, which is standard output by
        // default. The line waited for comes on standard error, so without this the loop below
        // would wait on the wrong channel.
        process.setReadChannel(QProcess::StandardError);
        StartCli(process,
                 {QStringLiteral("--port"), Device(), QStringLiteral("archive"), QStringLiteral("--loop"),
                  QStringLiteral("1"), QStringLiteral("--out"), out},
                 dir_.path(), QStringLiteral("ru_RU.UTF-8"));
        QByteArray err;
        // Ends when the line has arrived, or when the wait gives up because nothing came for 60
        // seconds or the program ended. The expectation that follows tells these cases apart.
        while (!err.contains(Q("Записей в архиве:").toUtf8()) && process.waitForReadyRead(60000))
            err += process.readAllStandardError();
        EXPECT_TRUE(err.contains(Q("Записей в архиве:").toUtf8())) << err.toStdString();
        // Timed from the moment the record count is seen, so the reading of the archive over the
        // line is not part of the measured length.
        QElapsedTimer exporting;
        exporting.start();
        if (delayMs >= 0) {
            QThread::msleep(static_cast<unsigned long>(delayMs));
            ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        }
        EXPECT_TRUE(process.waitForFinished(60000));
        return exporting.elapsed();
    };
    // The interrupts are spread over the export's own length on this machine (a sanitizer build is slower).
    const qint64 exportMs = run(Path("exports-uninterrupted"), -1);
    // Spreads 24 attempts over 120 percent of the measured export, so the last ones come after its
    // end. If it took 2300 ms, the step is 2300 * 6 / 5 / 23 = 120 ms and the last delay 23 * 120
    // = 2760 ms. A quick export still gets steps of 50 ms, which reach 1150 ms.
    const int stepMs = static_cast<int>(std::max<qint64>(50, exportMs * 6 / 5 / 23));
    int whole = 0;
    int none = 0;
    for (int attempt = 0; attempt < 24; ++attempt) {
        const int delayMs = attempt * stepMs;
        SCOPED_TRACE(delayMs);
        // Each attempt gets its own folder, so a pair left by an earlier attempt can't be taken
        // for the result of this one.
        const QString out = Path("exports") + QString::number(attempt);
        run(out, delayMs);

        // Hidden files are listed too, because a temporary file may have a name that starts with a
        // dot. Sorting by name puts the .csv before the .xlsx, which the checks below rely on. A
        // folder that was not even created gives an empty list and counts as nothing written.
        const QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (files.isEmpty()) {
            ++none;
            continue;
        }
        ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(files[0].endsWith(QStringLiteral(".csv"))) << files[0].toStdString();
        // Cuts the four characters of ".csv" off, so the two files have to share one base name.
        ASSERT_EQ(files[1], files[0].chopped(4) + QStringLiteral(".xlsx"));
        QFile csv(QDir(out).filePath(files[0]));
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        // Finding both names is not enough: the CSV must have its titles and all 3625 records, and
        // the workbook must open.
        EXPECT_EQ(Lines(QString::fromUtf8(csv.readAll()).remove(QLatin1Char('\r'))).size(), 1 + 3625);
        EXPECT_TRUE(ReadXlsx(QDir(out).filePath(files[1])).ok);
        ++whole;
    }
    // Both outcomes were met: the interrupts fell inside the export and after it.
    EXPECT_GT(none, 0);
    // Without a whole pair among the attempts, every interrupt would have come too early and the
    // completeness checks above would not have run once.
    EXPECT_GT(whole, 0);
}

// A full ring (loop 1 of the simulator) in each locale: the count as a plain integer, and a workbook
// that openpyxl opens with dates as dates and the temperatures of the CSV copy, tenths and all.
TEST_F(Cli, FullArchiveReadsBackInOpenpyxlInEveryLocale)
{
    for (const char *locale : kFileTestLocales) {
        SCOPED_TRACE(locale);
        // A program can't take on a locale that the system lacks, and the run would then test some
        // other locale under this one's name. The test stops here instead.
        ASSERT_TRUE(LocaleInstalled(locale));
        const QString out = Path(locale);
        const CliRun run = RunOnSim({QStringLiteral("archive"), QStringLiteral("--loop"), QStringLiteral("1"),
                                     QStringLiteral("--out"), out},
                                    QString::fromLatin1(locale));
        ASSERT_EQ(run.code, 0) << Shown(run);
        // The line break is part of the text looked for, so the count has to end there, and a
        // group separator inside 3625 would not match.
        EXPECT_TRUE(run.err.contains(Q("Записей в архиве: 3625\n"))) << Shown(run);
        const QStringList files = Lines(run.out);
        ASSERT_EQ(files.size(), 2) << Shown(run);

        const OpenpyxlBook book = ReadWithOpenpyxl(files[0]);
        ASSERT_TRUE(book.ok) << book.error.toStdString();
        ASSERT_EQ(book.sheets.size(), 2u);
        const OpenpyxlSheet &records = book.sheets[0];
        // Record 3625 stands in row 12 + 3625 = 3637 and bears its own number in column B; the row
        // below has to be empty.
        EXPECT_EQ(records.At(QStringLiteral("B%1").arg(12 + 3625)).value.toDouble(), 3625.0);
        EXPECT_TRUE(records.At(QStringLiteral("B%1").arg(13 + 3625)).kind.isEmpty());
        EXPECT_EQ(records.At(QStringLiteral("C13")).kind, QStringLiteral("date"));
        EXPECT_EQ(book.sheets[1].At(QStringLiteral("C9")).kind, QStringLiteral("date"));

        // The supply temperature (third CSV field, column D) of the first records, as the CSV gives it.
        QFile csv(files[1]);
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        // The first three bytes are the UTF-8 byte order mark and are skipped. The titles are then
        // lines[0], so record n is lines[n].
        const QStringList lines = Lines(QString::fromUtf8(csv.readAll().mid(3)).remove(QLatin1Char('\r')));
        ASSERT_EQ(lines.size(), 1 + 3625);
        const QLocale numbers = QString::fromLatin1(locale) == QLatin1String("C") ? QLocale::c()
                                                                                 : QLocale(QString::fromLatin1(locale));
        // The CSV copy separates its fields by a semicolon where the decimal mark is a comma,
        // since a value such as 21,5 would otherwise fall into two fields. The test has to split
        // by the same rule or the third field would not be the supply temperature.
        const QChar separator = numbers.decimalPoint() == QStringLiteral(",") ? QLatin1Char(';') : QLatin1Char(',');
        int withTenths = 0;
        for (int record = 1; record <= 100; ++record) {
            bool isNumber = false;
            const double supply = numbers.toDouble(lines[record].split(separator).at(2), &isNumber);
            if (!isNumber)
                continue; // a sensor fault or no value
            const OpenpyxlCell cell = records.At(QStringLiteral("D%1").arg(12 + record));
            EXPECT_EQ(cell.kind, QStringLiteral("number")) << record;
            EXPECT_EQ(cell.value.toDouble(), supply) << record;
            // Counts the values with a fraction. If the first 100 records held whole degrees
            // alone, the comparison would pass without having tried the decimal mark, so the test
            // asks for at least one.
            withTenths += supply != std::floor(supply);
        }
        EXPECT_GT(withTenths, 0);
    }
}

TEST_F(Cli, StatePrintsEveryRowInTheUsersLocale)
{
    // The simulator keeps the setpoint in tenths: 215 has to be printed as 21,5 or 21.5, depending
    // on the locale's decimal mark.
    sim_.With([](km3040::State &state) { state.loops[0].live.setpoint = 215; });
    const struct {
        const char *locale;
        const char *setpoint;
    } cases[] = {{"ru_RU.UTF-8", "Текущая уставка, °C: 21,5"}, {"en_US.UTF-8", "Текущая уставка, °C: 21.5"}};
    for (const auto &c : cases) {
        const CliRun run = RunOnSim({QStringLiteral("state"), QStringLiteral("--loop"), QStringLiteral("1")},
                                    QString::fromUtf8(c.locale));
        ASSERT_EQ(run.code, 0) << Shown(run);
        const QStringList lines = Lines(run.out);
        // The number of rows is fixed, so a row that was dropped, or printed over two lines, fails
        // here.
        EXPECT_EQ(lines.size(), 22) << Shown(run);
        EXPECT_TRUE(lines.contains(Q(c.setpoint))) << c.locale << "\n" << Shown(run);
        for (const QString &line : lines)
            EXPECT_TRUE(line.contains(QStringLiteral(": "))) << line.toStdString();
    }
}

// A failed exchange ends the command with exit 1 and the outcome text of the transfer.
TEST_F(Cli, HistoryTellsApartTwoControllersOfOneSerialNumberByLineAndAddress)
{
    const QString folder = Path("store");
    {
        // The inner block closes the store before the program, a separate process, opens the same
        // folder.
        ArchiveStore store;
        ASSERT_TRUE(store.Open(folder)) << store.Error().toStdString();
        // One record each, an hour apart, at two places of one serial number.
        for (const auto &[line, hour] : {std::pair{Q("Котельная"), 10}, std::pair{Q("ИТП"), 11}}) {
            StoredRecord record;
            // A record begins with its packed time, highest byte first: the shifts for k = 0 to 3
            // are 24, 16, 8 and 0.
            const PackedTime time = PackTime(QDateTime(QDate(2026, 12, 16), QTime(hour, 0)));
            for (int k = 0; k < 4; ++k)
                record.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(time >> (24 - 8 * k));
            LoopHarvest loop;
            loop.records = {record};
            // Serial number 40000 and address 2 are the same in both passes and the line name
            // differs. Save() has to report one record each time, which shows that the second
            // place is stored beside the first.
            ASSERT_EQ(store.Save(ControllerHarvest{40000, line, 2, QStringLiteral("1.0"), {}, {loop}}), 1)
                << store.Error().toStdString();
        }
    }
    const QStringList history{QStringLiteral("history"),  QStringLiteral("--store"), folder,
                              QStringLiteral("--serial"), QStringLiteral("40000"),   QStringLiteral("--loop"),
                              QStringLiteral("1"),        QStringLiteral("--out"),   Path("h.xlsx")};
    // Without a line the choice is ambiguous. The program has to refuse and list the candidates,
    // not join the records of two controllers in one table.
    const CliRun both = Run(history);
    EXPECT_EQ(both.code, 4) << Shown(both);
    EXPECT_TRUE(
        both.err.contains(Q("В хранилище несколько регуляторов с номером 40000 (линия «ИТП», адрес 2; "
                            "линия «Котельная», адрес 2): укажите --line и --address")))
        << Shown(both);
    EXPECT_FALSE(QFileInfo::exists(Path("h.xlsx")));

    const CliRun one = Run(history + QStringList{QStringLiteral("--line"), Q("Котельная"),
                                                 QStringLiteral("--address"), QStringLiteral("2")});
    EXPECT_EQ(one.code, 0) << Shown(one);
    EXPECT_TRUE(one.err.contains(Q("Записей за период: 1"))) << Shown(one);
    // A line name that the store does not know is answered with no records, and not with the data
    // of another controller of the same number.
    const CliRun none = Run(history + QStringList{QStringLiteral("--line"), Q("Склад")});
    EXPECT_EQ(none.code, 4) << Shown(none);
    EXPECT_TRUE(none.err.contains(Q("В хранилище нет записей регулятора 40000"))) << Shown(none);
}

// More records than 16 bits count (a year at a 300 s period is 105 120): all of them go out, into the
// workbook row by row and into the CSV copy.
TEST_F(Cli, HistoryExportsMoreRecordsThanSixteenBitsCount)
{
    // Beyond 65535, the largest 16-bit number. A count cut to 16 bits would come out as 70000 -
    // 65536 = 4464.
    constexpr int kRecords = 70000;
    const QString folder = Path("store");
    {
        ArchiveStore store;
        ASSERT_TRUE(store.Open(folder)) << store.Error().toStdString();
        LoopHarvest loop;
        const PackedTime start = PackTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        for (int k = 0; k < kRecords; ++k) {
            StoredRecord record;
            // Slot numbers start over after 3625 records, as they do in the controller's ring.
            // Many records thus share a slot and differ by their time.
            record.slot = k % 3625;
            // Each record is 300 later than the one before, so no two have the same time and the
            // store has no reason to drop one as already known.
            const PackedTime time = start + static_cast<PackedTime>(k) * 300;
            for (int i = 0; i < 4; ++i)
                record.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (24 - 8 * i));
            record.bytes[4] = static_cast<std::uint8_t>(k);
            loop.records.push_back(record);
        }
        ASSERT_EQ(store.Save(ControllerHarvest{40000, {}, 0, QStringLiteral("1.0"), {}, {loop}}), kRecords)
            << store.Error().toStdString();
    }
    const CliRun run = Run({QStringLiteral("history"), QStringLiteral("--store"), folder,
                            QStringLiteral("--serial"), QStringLiteral("40000"), QStringLiteral("--loop"),
                            QStringLiteral("1"), QStringLiteral("--out"), Path("year.xlsx")});
    ASSERT_EQ(run.code, 0) << Shown(run);
    EXPECT_TRUE(run.err.contains(Q("Записей за период: 70000"))) << Shown(run);

    QFile csv(Path("year.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // Splitting raw bytes at each line break keeps the empty piece after the last one: 1 line of
    // titles + 70000 records + 1 = 70002.
    ASSERT_EQ(lines.size(), kRecords + 2); // the titles, the records and the end of the last line
    EXPECT_TRUE(lines[kRecords].startsWith("70000;")) << lines[kRecords].toStdString();

    // The sheet's last record row, found in its XML: reading a year's cells into a map costs more than
    // the export.
    const std::optional<QByteArray> sheet =
        ZipPart(Path("year.xlsx"), QStringLiteral("xl/worksheets/sheet1.xml"));
    ASSERT_TRUE(sheet.has_value());
    EXPECT_TRUE(
        sheet->contains("<c r=\"B9\" s=\"1\" t=\"inlineStr\"><is><t>Число записей в архиве: 70000</t>"))
        << sheet->left(4000).toStdString();
    // Record 70000 is in row 12 + 70000 = 70012. The number itself is looked for next, and a row
    // 70013 must not exist.
    EXPECT_TRUE(sheet->contains("<c r=\"B70012\" s=\""));
    EXPECT_TRUE(sheet->contains("<v>70000</v>"));
    EXPECT_FALSE(sheet->contains("<row r=\"70013\""));
}

// Each case pairs a command with the one exchange that fails and the way it fails: refused by the
// controller or left without an answer. The expected texts differ by the stage reached.
TEST_F(Cli, FailedExchangesExitOneWithTheOutcome)
{
    const struct {
        QStringList command;
        std::uint8_t failing;
        km3040::FaultKind fault;
        const char *message;
    } cases[] = {
        {{QStringLiteral("state"), QStringLiteral("--loop"), QStringLiteral("2")},
         CMD_LOOP_STATE_RD,
         km3040::FaultKind::Refuse,
         "Контур 2: Ошибка выполнения команды"},
        {{QStringLiteral("state"), QStringLiteral("--loop"), QStringLiteral("1")},
         CMD_LOOP_STATE_RD,
         km3040::FaultKind::NoAnswer,
         "Контур 1: Ошибка приема"},
        {{QStringLiteral("archive"), QStringLiteral("--loop"), QStringLiteral("1"), QStringLiteral("--out"),
          Path("exports")},
         CMD_ARCH_BLOCK_RD,
         km3040::FaultKind::NoAnswer,
         "Ошибка чтения архива настроек"},
        {{QStringLiteral("archive"), QStringLiteral("--loop"), QStringLiteral("1"), QStringLiteral("--out"),
          Path("exports")},
         CMD_ARCH_HEADER_RD,
         km3040::FaultKind::Refuse,
         "Заголовок архива: "},
    };
    for (const auto &c : cases) {
        // The faults are set to last, so the one of the previous case has to be removed or it
        // would fail this run in its place.
        sim_.Controller().ClearFaults();
        sim_.Controller().AddFault(c.failing, km3040::Fault{c.fault, 0, km3040::kAlways});
        const CliRun run = RunOnSim(c.command);
        EXPECT_EQ(run.code, 1) << Shown(run);
        EXPECT_TRUE(run.err.contains(Q(c.message))) << c.message << "\n" << Shown(run);
        // The archive command prints paths on standard output, so an empty output here means that
        // it claims no file.
        EXPECT_TRUE(run.out.isEmpty()) << Shown(run);
    }
    // Either outcome will do, no folder or an empty one, as long as a failed archive read leaves
    // no file in it.
    EXPECT_FALSE(QFile::exists(Path("exports")) && !QDir(Path("exports")).isEmpty());
}

} // namespace

