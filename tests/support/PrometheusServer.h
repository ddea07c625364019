// Debian's Prometheus on a free loopback port with the tests' scrape jobs, scraping every second, and
// PromQL queries against it. Stopped with the object.
#pragma once

#include "HttpProbe.h"
#include "Ser2NetGateway.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <optional>

namespace prometheus {

// The scrape job of one target on the loopback address; `more` is YAML the job adds (indented by 4).
inline QString ScrapeJob(const QString &name, int target, const QString &more = {})
{
    return QStringLiteral("  - job_name: %1\n    static_configs:\n      - targets: ['127.0.0.1:%2']\n%3")
        .arg(name)
        .arg(target)
        .arg(more);
}

class Server {
  public:
    Server(const QString &folder, const QString &jobs) : port_(gateway::FreeLoopbackPort())
    {
        const QString config = QDir(folder).filePath(QStringLiteral("prometheus.yml"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write((QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n") + jobs)
                           .toUtf8());
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(HEATPILOT_PROMETHEUS_PATH),
                       {QStringLiteral("--config.file=") + config,
                        QStringLiteral("--storage.tsdb.path=") + QDir(folder).filePath(QStringLiteral("tsdb")),
                        QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port_)});
    }
    ~Server()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    int Port() const { return port_; }
    // The value of a one-sample PromQL query, or nothing while Prometheus has none.
    std::optional<double> Value(const QByteArray &query) const
    {
        const QJsonObject answer = QJsonDocument::fromJson(::HttpGet(port_, "/api/v1/query?query=" + query)).object();
        const QJsonArray result =
            answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
        if (result.size() != 1)
            return std::nullopt;
        return result[0].toObject().value(QStringLiteral("value")).toArray().at(1).toString().toDouble();
    }

  private:
    int port_;
    QProcess process_;
};

} // namespace prometheus
