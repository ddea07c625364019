// comframe's network backend against a raw TCP gateway of the test's own on loopback, on the system's
// sockets (POSIX, or Winsock on Windows, where this runs under Wine): a frame each way, silence within
// the timeout, a refused connection, and a busy gateway's parting words.
#include <comframe.h>
#include <wake_codec.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { ::close(s); }
#endif

namespace {

constexpr std::uint8_t kCommand = 0x13;
const std::vector<std::uint8_t> kAnswerData{0x3B, 0x17};

// One client at a time on a free loopback port: it answers every request with one frame, stays
// silent, or says a text and closes, as the test says.
class LoopbackGateway {
  public:
    enum class Behaviour { Answer, Silent, RefuseWithWords };

    explicit LoopbackGateway(Behaviour behaviour) : behaviour_(behaviour)
    {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackGateway()
    {
        stop_ = true;
        CloseSocket(listener_); // ends a waiting accept
        thread_.join();
#ifdef _WIN32
        WSACleanup();
#endif
    }
    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    int RequestBytes() const { return requestBytes_; }

  private:
    void Serve()
    {
        const Socket client = accept(listener_, nullptr, nullptr);
        if (client == kNoSocket)
            return;
        if (behaviour_ == Behaviour::RefuseWithWords) {
            const char words[] = "Port already in use\r\n";
            send(client, words, static_cast<int>(std::strlen(words)), 0);
            CloseSocket(client);
            return;
        }
        char buffer[256];
        while (!stop_) {
            const int got = static_cast<int>(recv(client, buffer, sizeof buffer, 0));
            if (got <= 0)
                break;
            requestBytes_ += got;
            if (behaviour_ == Behaviour::Answer) {
                std::uint8_t frame[WAKE_MAX_FRAME];
                const std::size_t n = wake_encode(0, kCommand, static_cast<std::uint8_t>(kAnswerData.size()),
                                                  kAnswerData.data(), frame);
                send(client, reinterpret_cast<const char *>(frame), static_cast<int>(n), 0);
            }
        }
        CloseSocket(client);
    }

    Behaviour behaviour_;
    Socket listener_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<int> requestBytes_ = 0;
    std::thread thread_;
};

struct Received {
    bool ok = false;
    std::uint8_t command = 0;
    std::vector<std::uint8_t> data;
};

Received Receive(std::uint32_t timeoutMs)
{
    Received received;
    std::uint8_t address = 0, length = 0, data[128] = {};
    received.ok = RxFrame(timeoutMs, &address, &received.command, &length, data) != 0;
    received.data.assign(data, data + (received.ok ? length : 0));
    return received;
}

TEST(NetworkBackend, AFrameGoesToTheGatewayAndItsAnswerComesBack)
{
    LoopbackGateway gateway(LoopbackGateway::Behaviour::Answer);
    ASSERT_EQ(OpenCOM(gateway.Url().c_str(), 115200), 1) << LastErrorCOM();
    ASSERT_EQ(TxFrame(0, kCommand, 0, nullptr), 1);
    const Received answer = Receive(1000);
    EXPECT_TRUE(answer.ok) << LastErrorCOM();
    EXPECT_EQ(answer.command, kCommand);
    EXPECT_EQ(answer.data, kAnswerData);
    EXPECT_GT(gateway.RequestBytes(), 0);
    EXPECT_EQ(CloseCOM(), 1);
}

TEST(NetworkBackend, SilenceEndsTheReceiveAndTheConnectionStays)
{
    LoopbackGateway gateway(LoopbackGateway::Behaviour::Silent);
    ASSERT_EQ(OpenCOM(gateway.Url().c_str(), 115200), 1);
    ASSERT_EQ(TxFrame(0, kCommand, 0, nullptr), 1);
    EXPECT_FALSE(Receive(200).ok);
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_TIMED_OUT);
    EXPECT_EQ(TxFrame(0, kCommand, 0, nullptr), 1); // a silent controller is not a lost gateway
    CloseCOM();
}

TEST(NetworkBackend, ARefusedConnectionAndABusyGatewaySayWhy)
{
    std::string refusedUrl;
    {
        LoopbackGateway closed(LoopbackGateway::Behaviour::Silent);
        refusedUrl = closed.Url();
    } // nobody listens on that port any more
    EXPECT_EQ(OpenCOM(refusedUrl.c_str(), 115200), 0);
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_REFUSED);

    LoopbackGateway busy(LoopbackGateway::Behaviour::RefuseWithWords);
    // The gateway accepts, says why and closes: the open may still succeed, the first exchange fails.
    if (OpenCOM(busy.Url().c_str(), 115200) == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        TxFrame(0, kCommand, 0, nullptr);
        EXPECT_FALSE(Receive(500).ok);
    }
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_CLOSED);
    char words[81] = {};
    ASSERT_EQ(ClosedTextCOM(words, sizeof words), 1);
    EXPECT_STREQ(words, "Port already in use");
    CloseCOM();
}

} // namespace
