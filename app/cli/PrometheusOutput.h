// The agent's Prometheus output: /metrics (and /healthz) on the --listen address, the series made once
// after the polls changed them and served from memory, so a scrape never waits for a line.
#pragma once

#include "MetricsServer.h"
#include "SiteOutput.h"

class PrometheusOutput : public SiteOutput {
  public:
    PrometheusOutput(const CliRequest &request, const SiteView &view);

    int Start() override; // reads the web config, takes the address
    void Polled(const ControllerWatch &) override { seriesStale_ = true; }
    void ClientsChanged() override { seriesStale_ = true; }
    QString Where() const override;

  private:
    QByteArray Metrics();

    QString listen_;
    QString webConfig_;
    const SiteView &view_;
    MetricsServer server_{[this] { return Metrics(); }};
    QByteArray series_;
    bool seriesStale_ = true;
    double madeSeconds_ = 0;
};
