// km3040-sim as an engineer runs it: a child process on a pseudo-terminal linked into a folder.
#include "ExchangeWording.h"
#include "TestLine.h"
#include "Wake.h"

#include <comframe.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Drives the simulator binary from outside, as a child process, and judges it by its exit code,
// its captured output, the link it creates and its answers on the serial line. A test builds a
// SimProcess in a temporary folder, waits for the link to appear, opens it as a port, exchanges
// frames, then signals the child and reaps it. The port functions take no handle, so the open port
// is state shared by the whole test process: open it before an exchange and close it before the
// test ends.
extern char **environ;

namespace {

using namespace std::chrono;

// The program with its output in files of the folder; killed if a test leaves it running.
class SimProcess {
  public:
    SimProcess(const QTemporaryDir &dir, std::vector<std::string> args)
        : out_(dir.filePath(QStringLiteral("out.txt")).toStdString()),
          err_(dir.filePath(QStringLiteral("err.txt")).toStdString())
    {
        // args is taken by value so the program path can go in front and the strings outlive the
        // spawn.
        args.insert(args.begin(), KM3040_SIM_PATH);
        // argv holds pointers into args, so args must not change once this is filled.
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // O_TRUNC lets several runs share one folder: each starts with empty output files, as
        // HelpAndBadArguments needs.
        posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawn(&pid_, KM3040_SIM_PATH, &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
    }
    ~SimProcess()
    {
        // A stored status means the child is already reaped; its pid may belong to another process
        // by then, so it must not be signalled.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie until the test program
            // ends.
            waitpid(pid_, nullptr, 0);
        }
    }

    void Signal(int signal) { kill(pid_, signal); }
    // The exit status once the process has ended, within a few seconds.
    std::optional<int> Wait()
    {
        // Testing status_ first makes a second call return the stored result instead of waiting
        // for a child that is already reaped.
        for (auto deadline = steady_clock::now() + seconds{5}; !status_ && steady_clock::now() < deadline;) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs, which leads to the 10 ms
            // sleep.
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else
                std::this_thread::sleep_for(milliseconds{10});
        }
        // This is the raw wait status, empty after a timeout. Exit code 2 is stored as 512 on
        // Linux, so callers decode it with WEXITSTATUS.
        return status_;
    }
    std::string Out() const { return Read(out_); }
    std::string Err() const { return Read(err_); }

  private:
    // Opens the file anew on each call, so it shows what the child has written so far; a file that
    // cannot be opened reads as empty.
    static std::string Read(const std::string &path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string out_, err_;
};

bool Exists(const std::string &path)
{
    // lstat looks at the link itself. With stat, a link left behind after its terminal had gone
    // would pass for removed.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The link serves as the sign that the simulator is ready. An early exit of the child shows up
// only as the timeout.
bool WaitForLink(const std::string &path)
{
    for (auto deadline = steady_clock::now() + seconds{5}; steady_clock::now() < deadline;) {
        if (Exists(path))
            return true;
        std::this_thread::sleep_for(milliseconds{10});
    }
    return false;
}

ExchangeResult SerialRead()
{
    return Exchange(TestLine(), CMD_SN_RD, WakeRequest{});
}

TEST(SimProgram, ServesOnItsLinkAndCleansUpOnSigterm)
{
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("km3040-port")).toStdString();
    SimProcess sim(dir, {"--pty-link", link, "--verbose", "--fault", "CMD_SN_RD:noanswer"});
    ASSERT_TRUE(WaitForLink(link)) << sim.Err();

    ASSERT_EQ(OpenCOM(link.c_str(), 115200), 1);
    EXPECT_EQ(SerialRead().failedAt, ExchangeStep::Received); // the fault from the command line
    // The same request again, now answered: the fault spoils one exchange and no more.
    const ExchangeResult result = SerialRead();
    EXPECT_TRUE(result.ok) << ExchangeText(result).toStdString();
    EXPECT_EQ(result.answer.length, 2);
    CloseCOM();

    sim.Signal(SIGTERM);
    const std::optional<int> status = sim.Wait();
    ASSERT_TRUE(status.has_value());
    // False if SIGTERM had simply killed the child, so this shows that the program caught the
    // signal and left by itself.
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(Exists(link));
    EXPECT_NE(sim.Out().find(link), std::string::npos);
    EXPECT_NE(sim.Err().find("CMD_SN_RD"), std::string::npos); // --verbose
    EXPECT_NE(sim.Err().find("noanswer"), std::string::npos);
}

// The serial number the controller at addr answers with; 0 when nothing (or another address) answered.
int SerialAt(std::uint8_t addr)
{
    std::uint8_t from = 0, cmd = 0, len = 0, data[128] = {};
    // The checks run left to right, so nothing is received unless the frame was sent, and the
    // fields are compared only after a successful receive.
    if (TxFrame(addr, CMD_SN_RD, 0, nullptr) != 1 || RxFrame(300, &from, &cmd, &len, data) != 1 || from != addr ||
        cmd != CMD_SN_RD || len != 2)
        return 0;
    // Low byte first: 3125 is 0x0C35, so it arrives as 0x35, 0x0C and gives 53 + 12 * 256.
    return data[0] | data[1] << 8;
}

TEST(SimProgram, SeveralControllersShareTheLineEachByItsAddress)
{
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("port")).toStdString();
    SimProcess sim(dir, {"--pty-link", link, "--controllers", "3"});
    ASSERT_TRUE(WaitForLink(link)) << sim.Err();
    ASSERT_EQ(OpenCOM(link.c_str(), 115200), 1);
    EXPECT_EQ(SerialAt(1), 3125);
    EXPECT_EQ(SerialAt(2), 3126);
    EXPECT_EQ(SerialAt(3), 3127);
    EXPECT_EQ(SerialAt(4), 0) << "nobody at address 4";
    EXPECT_FALSE(SerialRead().ok) << "nobody answers a frame without an address byte";
    CloseCOM();
}

TEST(SimProgram, StopsOnSigintToo)
{
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("port")).toStdString();
    SimProcess sim(dir, {"--pty-link", link});
    ASSERT_TRUE(WaitForLink(link));
    sim.Signal(SIGINT);
    ASSERT_TRUE(sim.Wait().has_value());
    EXPECT_FALSE(Exists(link));
}

TEST(SimProgram, HelpAndBadArguments)
{
    QTemporaryDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char *says;
    };
    // The text may appear on either output stream. 0 and 128 lie just outside the accepted range,
    // and 3x has a valid number with a tail.
    const Case cases[] = {
        {{"--help"}, 0, "--fault COMMAND:KIND"},
        {{}, 2, "--pty-link"},
        {{"--pty-link", "x", "--fault", "23:explode"}, 2, "unknown fault"},
        {{"--pty-link", "x", "--baud", "fast"}, 2, "bad rate"},
        {{"--help"}, 0, "--controllers N"},
        {{"--pty-link", "x", "--controllers", "0"}, 2, "1..127"},
        {{"--pty-link", "x", "--controllers", "128"}, 2, "1..127"},
        {{"--pty-link", "x", "--controllers", "3x"}, 2, "1..127"},
        {{"--frobnicate"}, 2, "unknown option"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        SimProcess sim(dir, c.args);
        const std::optional<int> status = sim.Wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(WEXITSTATUS(*status), c.exitCode);
        EXPECT_NE((sim.Out() + sim.Err()).find(c.says), std::string::npos) << sim.Out() << sim.Err();
    }
}

TEST(SimProgram, RefusesToReplaceAFileThatIsNotALink)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("notes.txt")).toStdString();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // simulator starts.
    std::ofstream(path) << "keep me";
    SimProcess sim(dir, {"--pty-link", path});
    const std::optional<int> status = sim.Wait();
    ASSERT_TRUE(status.has_value());
    // 1 sets this refusal apart from the 2 that bad arguments give.
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    std::ifstream kept(path);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
}

} // namespace
