// heatpilot-cli serve's HTTP side against hostile clients: requests that are not HTTP, other methods,
// a head that never ends, a flood of held connections beyond the descriptor limit, and an address open
// to the network. The site's line is a port nobody listens on: the agent serves whatever it knows.
#include "CliRun.h"
#include "PrometheusServer.h"
#include "Ser2NetGateway.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using gateway::FreeLoopbackPort;

// Returns a connected blocking socket that the caller must close, or -1. SOCK_CLOEXEC keeps the
// sockets a test holds open from leaking into the processes it starts later.
int ConnectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Proves only that something accepts connections on the port; no HTTP is spoken.
bool Listening(int port)
{
    const int fd = ConnectTo(port);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// Everything the agent answers to the bytes, up to its close (or 5 s); empty when nothing answers.
QByteArray Exchange(int port, const QByteArray &request)
{
    const int fd = ConnectTo(port);
    if (fd < 0)
        return {};
    // The timeout applies to each recv, not to the whole exchange. MSG_NOSIGNAL on the send keeps
    // a peer that has already closed from killing the test with SIGPIPE.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    (void)!::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    QByteArray reply;
    char chunk[4096];
    // Ends on 0, when the agent closes, and on -1, after a timeout or a reset; whatever arrived
    // before that is still returned.
    for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        reply.append(chunk, got);
    ::close(fd);
    return reply;
}

// Gives each test its own folder, agent process and port. A test calls Start itself, because the
// descriptor limit, the address and the web config differ between tests.
class AgentHttp : public ::testing::Test {
  protected:
    // serve, started under the descriptor limit when one is given, with the web config when one is.
    void Start(int descriptorLimit = 0, const QString &host = QStringLiteral("127.0.0.1"), const QString &webConfig = {})
    {
        const QString site = folder_.filePath(QStringLiteral("site.ini"));
        QFile file(site);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[A]\nPort=tcp://127.0.0.1:%1\nPoll=3600\nHarvest=0\n").arg(FreeLoopbackPort()).toUtf8());
        file.close();
        port_ = FreeLoopbackPort();
        QStringList arguments{QStringLiteral("serve"), QStringLiteral("--site"), site, QStringLiteral("--listen"),
                              QStringLiteral("%1:%2").arg(host).arg(port_)};
        if (!webConfig.isEmpty())
            arguments << QStringLiteral("--web.config.file") << webConfig;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points HOME at the test's folder, so that files kept under the user's home neither
        // influence the agent nor get changed by it.
        environment.insert(QStringLiteral("HOME"), folder_.path());
        serve_.setProcessEnvironment(environment);
        // prlimit sets the soft and hard limits, 64:64 for a limit of 64, and then becomes the
        // agent through exec. The process id stays the same, so terminate() reaches the agent
        // itself.
        if (descriptorLimit > 0)
            serve_.start(QStringLiteral("prlimit"),
                         QStringList{QStringLiteral("--nofile=%1:%1").arg(descriptorLimit), QStringLiteral(HEATPILOT_CLI_PATH)} +
                             arguments);
        else
            serve_.start(QStringLiteral(HEATPILOT_CLI_PATH), arguments);
        ASSERT_TRUE(serve_.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        // Without a web config the agent is ready once /healthz answers 200. With one, a plain
        // request may be refused for lack of TLS or a login, so an accepted connection has to do.
        while (webConfig.isEmpty() ? !Exchange(port_, "GET /healthz HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200")
                                   : !Listening(port_)) {
            // The streamed text is evaluated only on failure, so standard error stays unread for a
            // test that examines it later.
            ASSERT_LT(waited.elapsed(), 10000) << serve_.readAllStandardError().toStdString();
            QThread::msleep(50);
        }
    }
    void TearDown() override
    {
        // Does nothing harmful when a test has already stopped the agent: terminate() and kill()
        // have no effect on a process that is not running.
        serve_.terminate();
        if (!serve_.waitForFinished(5000))
            serve_.kill();
    }

    // Declared before serve_, so it is destroyed after it: the folder outlives the process that
    // uses it.
    QTemporaryDir folder_;
    QProcess serve_;
    int port_ = 0;
};

TEST_F(AgentHttp, AnswersAsHttpClientsExpect)
{
    Start();
    // The requests are C strings, so a NUL byte would cut one short; the TLS bytes contain none.
    // The second case uses bare line feeds, HTTP/1.0 and a query string, and must still get its
    // metrics.
    const struct {
        const char *request;
        const char *status;
        const char *header; // a header the reply carries, or nothing
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "Content-Type: text/plain; version=0.0.4"},
        {"GET /metrics?x=1 HTTP/1.0\n\n", "HTTP/1.1 200 OK", nullptr},
        {"HEAD /healthz HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "Content-Length: 3"},
        {"GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", nullptr},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD"},
        {"DELETE / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD"},
        {"hello there\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
        {"\x16\x03\x01\x02\x01\x01\x01\x01\xfc\x03\x03", "HTTP/1.1 400 Bad Request", nullptr}, // TLS, no head end
        {"GET /metrics\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request);
        const QByteArray reply = Exchange(port_, c.request);
        EXPECT_TRUE(reply.startsWith(c.status)) << reply.left(200).toStdString();
        if (c.header) {
            EXPECT_TRUE(reply.contains(c.header)) << reply.left(300).toStdString();
        }
    }
    // Ending at the blank line shows that HEAD sends the headers and no body.
    EXPECT_TRUE(Exchange(port_, "HEAD /metrics HTTP/1.1\r\n\r\n").endsWith("\r\n\r\n"));
}

// The head carries 65536 filler bytes and no closing blank line, so only the size limit can bring
// an answer. Closing a socket with unread input can make TCP send a reset that destroys a reply on
// its way, so the refusal could easily be lost.
TEST_F(AgentHttp, AHeadBeyondTheLimitGetsItsRefusalBeforeTheClose)
{
    Start();
    // The client goes on sending after the limit; the refusal still reaches it.
    const QByteArray reply = Exchange(port_, "GET /metrics HTTP/1.1\r\nX-Long: " + QByteArray(64 * 1024, 'x'));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 431 Request Header Fields Too Large")) << reply.left(200).toStdString();
}

TEST_F(AgentHttp, HeldConnectionsBeyondTheDescriptorLimitNeverStarveTheScrape)
{
    Start(64);
    std::vector<int> held;
    // These connections send nothing and stay open. A failed connect is skipped, as the assertion
    // below decides whether enough of them were made.
    for (int i = 0; i < 300; ++i)
        if (const int fd = ConnectTo(port_); fd >= 0)
            held.push_back(fd);
    // The kernel completes connections in the listen queue before the agent accepts them, so more
    // can be held than the agent has descriptors. Without this check the test could pass under no
    // pressure.
    ASSERT_GT(held.size(), 64u);
    // Five scrapes in a row, each on a new connection, so that one lucky free slot is not enough.
    for (int scrape = 0; scrape < 5; ++scrape) {
        const QByteArray reply = Exchange(port_, "GET /metrics HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK")) << "scrape " << scrape << ": " << reply.left(100).toStdString();
        EXPECT_TRUE(reply.contains("heatpilot_up{")) << reply.left(300).toStdString();
    }
    for (const int fd : held)
        ::close(fd);
}

TEST_F(AgentHttp, AnAddressOpenToTheNetworkIsWarnedOfOnce)
{
    Start(0, QStringLiteral("0.0.0.0"));
    // The agent is stopped before its output is read, so the count covers everything it wrote,
    // including any repeat at shutdown.
    serve_.terminate();
    ASSERT_TRUE(serve_.waitForFinished(5000));
    const QString said = QString::fromUtf8(serve_.readAllStandardError());
    // An exact count catches a repeated warning as well as a missing one; Start has already made
    // at least one request by now.
    EXPECT_EQ(said.count(QString::fromUtf8("Внимание: 0.0.0.0:%1 доступен не только с этого компьютера").arg(port_)), 1)
        << said.toStdString();
}

// Debian's Prometheus scrapes over TLS with the web config's login; a wrong password, no login and
// plain HTTP are refused.
TEST_F(AgentHttp, PrometheusScrapesOverTlsWithItsLoginAndNothingElseIsLetIn)
{
    if (!QFile::exists(QStringLiteral(HEATPILOT_PROMETHEUS_PATH)) || !QFile::exists(QStringLiteral(HEATPILOT_OPENSSL_PATH)))
        GTEST_SKIP() << "prometheus or openssl is not installed";
    const QDir dir(folder_.path());
    // Prometheus checks the address against subjectAltName and ignores the common name, so the IP
    // entry is required. The certificate is self-signed and therefore also serves as the ca_file
    // below. -nodes leaves the key unencrypted, so nothing asks for a passphrase.
    ASSERT_EQ(QProcess::execute(QStringLiteral(HEATPILOT_OPENSSL_PATH),
                                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                 QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                 QStringLiteral("-keyout"), dir.filePath(QStringLiteral("agent.key")), QStringLiteral("-out"),
                                 dir.filePath(QStringLiteral("agent.crt"))}),
              0);
    QProcess hash;
    // 1024 rounds is cost 10. The -W ignore option silences Python's warnings about the crypt
    // module.
    hash.start(QStringLiteral("python3"), {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                                           QStringLiteral("import crypt; print(crypt.crypt('s3cret', crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1024)))")});
    ASSERT_TRUE(hash.waitForFinished(30000));
    const QByteArray bcrypt = hash.readAllStandardOutput().trimmed();
    // Stops here if Python could not make a bcrypt hash, for instance when it printed nothing,
    // instead of failing later with a puzzling login error.
    ASSERT_TRUE(bcrypt.startsWith("$2")) << bcrypt.toStdString();
    QFile web(dir.filePath(QStringLiteral("web.yml")));
    ASSERT_TRUE(web.open(QIODevice::WriteOnly));
    // The certificate and key are named without a folder, and Start does not change the agent's
    // working directory, so they have to be found beside web.yml.
    web.write("tls_server_config:\n  cert_file: agent.crt\n  key_file: agent.key\nbasic_auth_users:\n  prometheus: '" + bcrypt +
              "'\n");
    web.close();
    Start(0, QStringLiteral("127.0.0.1"), web.fileName());

    // The indentation is part of the YAML: these lines and the basic_auth ones are appended to a
    // scrape job and must nest inside it.
    const QString tls = QStringLiteral("    scheme: https\n    tls_config:\n      ca_file: %1\n").arg(dir.filePath(QStringLiteral("agent.crt")));
    const prometheus::Server prometheus(
        folder_.path(), prometheus::ScrapeJob(QStringLiteral("secured"), port_,
                                              tls + QStringLiteral("    basic_auth:\n      username: prometheus\n      password: s3cret\n")) +
                            prometheus::ScrapeJob(QStringLiteral("wrong"), port_,
                                                  tls + QStringLiteral("    basic_auth:\n      username: prometheus\n      password: guess\n")) +
                            prometheus::ScrapeJob(QStringLiteral("nologin"), port_, tls) +
                            prometheus::ScrapeJob(QStringLiteral("plain"), port_));
    QElapsedTimer waited;
    waited.start();
    // Prometheus sets up to 1 for a target whose last scrape succeeded and to 0 for one that
    // failed, so each job's value shows whether it was let in.
    const auto up = [&prometheus](const char *job) { return prometheus.Value(QByteArray("up{job=\"") + job + "\"}"); };
    while (!(up("secured") && up("wrong") && up("nologin") && up("plain")) && waited.elapsed() < 60000)
        QThread::msleep(200);
    EXPECT_EQ(up("secured"), 1.0);
    // Each job's series carry its own job label, so a second job let in would raise the count from
    // 1 to 2.
    EXPECT_EQ(prometheus.Value("count(heatpilot_up)"), 1.0) << "the agent's series, scraped by the secured job only";
    EXPECT_EQ(up("wrong"), 0.0);
    EXPECT_EQ(up("nologin"), 0.0);
    EXPECT_EQ(up("plain"), 0.0);
}

// A bcrypt hash of the password at the cost given (2^cost rounds), as htpasswd makes one.
QByteArray BcryptOf(const char *password, int cost)
{
    QProcess hash;
    hash.start(QStringLiteral("python3"),
               {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                QStringLiteral("import crypt; print(crypt.crypt('%1', crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=%2)))")
                    .arg(QString::fromLatin1(password))
                    .arg(1 << cost)});
    hash.waitForFinished(30000);
    return hash.readAllStandardOutput().trimmed();
}

// Basic authentication sends user:password in base64 and splits at the first colon, so the user
// name must not contain one.
QByteArray LoginRequest(const QByteArray &user, const QByteArray &password)
{
    return "GET /metrics HTTP/1.1\r\nAuthorization: Basic " + (user + ':' + password).toBase64() + "\r\n\r\n";
}

// Twenty checks at about a quarter of a second each would take some five seconds in a row, against
// the one second allowed for the scrape.
TEST_F(AgentHttp, AFloodOfWrongPasswordsNeverHoldsUpAScrapeWithItsLogin)
{
    const QByteArray bcrypt = BcryptOf("s3cret", 12); // a quarter of a second or so a check
    ASSERT_TRUE(bcrypt.startsWith("$2")) << bcrypt.toStdString();
    QFile web(folder_.filePath(QStringLiteral("web.yml")));
    ASSERT_TRUE(web.open(QIODevice::WriteOnly));
    web.write("basic_auth_users:\n  prometheus: '" + bcrypt + "'\n");
    web.close();
    Start(0, QStringLiteral("127.0.0.1"), web.fileName());
    // This must come before the flood: the scrape timed below is one whose login the agent has
    // already accepted.
    ASSERT_TRUE(Exchange(port_, LoginRequest("prometheus", "s3cret")).startsWith("HTTP/1.1 200")) << "admitted once";

    // Twenty wrong passwords at once: checked one after the other they would take seconds.
    std::vector<int> flood;
    // Each request is sent without reading its reply, so all twenty are pending together. The
    // passwords run from guess0 to guess19, so no result can be reused for another.
    for (int i = 0; i < 20; ++i) {
        const int fd = ConnectTo(port_);
        ASSERT_GE(fd, 0);
        const QByteArray request = LoginRequest("prometheus", "guess" + QByteArray::number(i));
        (void)!::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
        flood.push_back(fd);
    }
    QElapsedTimer scrape;
    scrape.start();
    EXPECT_TRUE(Exchange(port_, LoginRequest("prometheus", "s3cret")).startsWith("HTTP/1.1 200"));
    EXPECT_LT(scrape.elapsed(), 1000) << "the admitted scrape waited for the wrong passwords";
    // The replies are read only after the timed scrape, and with a long timeout, since password
    // checks may still be under way.
    for (const int fd : flood) {
        timeval wait{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // Zeroed, with the last byte never written, so the text is terminated; if nothing arrives
        // the status is empty and the check fails.
        char reply[64] = {};
        (void)!::recv(fd, reply, sizeof reply - 1, 0);
        const QByteArray status(reply);
        // A wrong password may be checked and rejected with 401 or turned away unchecked with 503;
        // being let in, or getting no reply, fails.
        EXPECT_TRUE(status.startsWith("HTTP/1.1 401") || status.startsWith("HTTP/1.1 503")) << status.toStdString();
        ::close(fd);
    }
}

TEST_F(AgentHttp, AWebConfigItCannotServeIsRefusedNamingTheKey)
{
    // Each message names the offending key where there is one. The unclosed bracket leaves no key
    // to name, so only the start of the file error is checked; the last case is valid YAML whose
    // files do not exist.
    const struct {
        const char *yaml;
        const char *said;
    } cases[] = {
        {"tls_server_config:\n  cert_file: a.crt\n", "tls_server_config: нужны cert_file и key_file"},
        {"tls_server_config:\n  cert_file: a.crt\n  key_file: a.key\n  client_auth_type: RequireAndVerifyClientCert\n",
         "tls_server_config.client_auth_type: ключ не поддерживается"},
        {"basic_auth_users:\n  prometheus: plain-password\n", "basic_auth_users.prometheus: нужен хеш bcrypt"},
        {"http_server_config:\n  http2: false\n", "http_server_config: ключ не поддерживается"},
        {"tls_server_config: [unclosed\n", "Файл веб-настроек"},
        {"tls_server_config:\n  cert_file: missing.crt\n  key_file: missing.key\n", "сертификат или ключ не читается"},
    };
    const QString site = folder_.filePath(QStringLiteral("site.ini"));
    QFile siteFile(site);
    ASSERT_TRUE(siteFile.open(QIODevice::WriteOnly));
    siteFile.write("[A]\nPort=tcp://127.0.0.1:1\n");
    siteFile.close();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.yaml);
        const QString path = folder_.filePath(QStringLiteral("web.yml"));
        QFile web(path);
        // Truncate matters because every case rewrites the same file.
        ASSERT_TRUE(web.open(QIODevice::WriteOnly | QIODevice::Truncate));
        web.write(c.yaml);
        web.close();
        // A process of its own, not serve_: the agent is expected to exit by itself, while Start
        // would wait for it to listen.
        QProcess serve;
        serve.start(QStringLiteral(HEATPILOT_CLI_PATH),
                    {QStringLiteral("serve"), QStringLiteral("--site"), site, QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()), QStringLiteral("--web.config.file"), path});
        const CliRun run = FinishCli(serve, 10000);
        // Every refused config ends with the same exit code, so the text checked below is what
        // tells the cases apart.
        EXPECT_EQ(run.code, 4) << run.Shown();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.said))) << run.Shown();
        EXPECT_TRUE(run.err.contains(path)) << run.Shown();
    }
}

} // namespace
