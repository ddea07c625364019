// Debian's ser2net as the serial gateway in front of a device (the simulator's pseudo-terminal, say):
// a YAML configuration in a temporary folder bridges the device to a free loopback port, raw TCP or
// Telnet with RFC 2217, and ser2net runs in the foreground until Stop() or the destructor.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace gateway {

// A loopback port nobody listens on at this moment.
inline int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    if (port == 0)
        throw std::runtime_error("no free loopback port");
    return port;
}

// True once something accepts connections on the loopback port.
inline bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class Ser2Net {
  public:
    enum class Mode { Raw, Rfc2217 };

    // Throws std::runtime_error when ser2net cannot be started or does not listen within 5 seconds.
    // port 0 takes a free loopback port; another one brings a gateway back where one was. Without
    // kickOldUser the gateway keeps ser2net's default: a second client is told "Port already in use".
    Ser2Net(const std::string &device, Mode mode, int baud = 115200, int port = 0, bool kickOldUser = true)
        : mode_(mode), port_(port != 0 ? port : FreeLoopbackPort()), kickOldUser_(kickOldUser)
    {
        const char *temp = std::getenv("TMPDIR");
        std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/ser2net-XXXXXX";
        if (!::mkdtemp(folder.data()))
            throw std::runtime_error("no temporary folder");
        folder_ = folder;
        WriteConfig(device, baud);
        Start();
    }
    ~Ser2Net()
    {
        Stop();
        for (const char *file : {"/ser2net.yaml", "/ser2net.log"})
            ::unlink((folder_ + file).c_str());
        ::rmdir(folder_.c_str());
    }
    Ser2Net(const Ser2Net &) = delete;
    Ser2Net &operator=(const Ser2Net &) = delete;

    int Port() const { return port_; }
    // The port name for OpenCOM.
    std::string Url() const
    {
        return (mode_ == Mode::Raw ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:") + std::to_string(port_);
    }
    // Ends ser2net (SIGTERM, then SIGKILL after a second) and reaps it; it drops its connections.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    void WriteConfig(const std::string &device, int baud)
    {
        const std::string accepter = mode_ == Mode::Raw ? "tcp" : "telnet(rfc2217),tcp";
        std::ofstream config(folder_ + "/ser2net.yaml");
        config << "connection: &gateway\n"
               << "  accepter: " << accepter << ",127.0.0.1," << port_ << "\n"
               << "  connector: serialdev," << device << "," << baud << "n81,local\n";
        if (kickOldUser_)
            config << "  options:\n"
                   << "    kickolduser: true\n";
        if (!config)
            throw std::runtime_error("cannot write the ser2net configuration");
    }

    void Start()
    {
        const std::string config = folder_ + "/ser2net.yaml", log = folder_ + "/ser2net.log";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        char *argv[] = {const_cast<char *>("ser2net"), const_cast<char *>("-n"), const_cast<char *>("-d"),
                        const_cast<char *>("-c"), const_cast<char *>(config.c_str()), nullptr};
        const int spawned = ::posix_spawnp(&pid_, "ser2net", &files, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("ser2net cannot be started (is the ser2net package installed?)");
        }
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < deadline;) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (Listening(port_))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
        std::ifstream text(log);
        throw std::runtime_error("ser2net did not listen: " + std::string(std::istreambuf_iterator<char>(text), {}));
    }

    Mode mode_;
    int port_;
    bool kickOldUser_;
    std::string folder_;
    pid_t pid_ = -1;
};

} // namespace gateway
