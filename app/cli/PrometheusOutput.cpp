/*
 * Turns the agent's shared view of the site into metrics text and hands it to an HTTP server.
 * Start must succeed before anything can be scraped; from then on poll and client reports only
 * mark the cached text stale, and the next scrape rebuilds it from the view.
 */
#include "PrometheusOutput.h"

#include "Console.h"
#include "LineShare.h"

#include <QElapsedTimer>

// The view is held by reference, so it must outlive this object.
PrometheusOutput::PrometheusOutput(const CliRequest &request, const SiteView &view)
    : listen_(request.listen), webConfig_(request.webConfig), view_(view)
{
}

int PrometheusOutput::Start()
{
    const auto address = ListenAddress(listen_);
    if (!address) {
        PrintMessage(QStringLiteral("Адрес «%1» недопустим: нужен УЗЕЛ:ПОРТ").arg(listen_));
        return kExitUsage;
    }
    bool secured = false; // TLS and a login both asked
    if (!webConfig_.isEmpty()) {
        const WebConfigResult web = ReadWebConfig(webConfig_);
        if (!web.config) {
            PrintMessage(web.error);
            return kExitFile;
        }
        // Settings go in before Listen, so a refused file ends the start with no port taken.
        if (!server_.Configure(*web.config)) {
            PrintMessage(QStringLiteral("Файл веб-настроек %1: %2").arg(webConfig_, server_.ErrorString()));
            return kExitFile;
        }
        // TLS with an empty user list still counts as unsecured.
        secured = web.config->Tls() && !web.config->users.empty();
    }
    if (!server_.Listen(address->first, address->second)) {
        PrintMessage(QStringLiteral("Адрес %1 не удалось занять: %2").arg(listen_, server_.ErrorString()));
        return kExitPort;
    }
    // Only warns: the start goes on and returns kExitOk.
    if (!address->first.isLoopback() && !secured)
        PrintMessage(
            QStringLiteral("Внимание: %1 доступен не только с этого компьютера, а запросы к /metrics "
                           "не шифруются или не требуют пароля: задайте TLS и пароли в "
                           "--web.config.file или ограничьте доступ межсетевым экраном")
                .arg(listen_));
    return kExitOk;
}

QString PrometheusOutput::Where() const
{
    return QStringLiteral("%1://%2/metrics")
        .arg(server_.Tls() ? QStringLiteral("https") : QStringLiteral("http"), listen_);
}

// The series as the last poll reports left them, made again only after a report came.
QByteArray PrometheusOutput::Metrics()
{
    if (seriesStale_) {
        QElapsedTimer took;
        took.start();
        series_ = SiteSeriesText(view_.siteName, view_.watches, view_.shared).toUtf8();
        madeSeconds_ = static_cast<double>(took.nsecsElapsed()) / 1e9;
        seriesStale_ = false;
    }
    // The duration stays outside the cached series and repeats the last rebuild's time: 2,500,000
    // ns reads 0.0025 on each scrape until the next one.
    return series_ + ScrapeDurationText(view_.siteName, madeSeconds_).toUtf8();
}
