// serve's web configuration file in the Prometheus exporters' format (exporter-toolkit), as far as the
// agent serves it:
//   tls_server_config:
//     cert_file: agent.crt      # relative names are taken from the file's folder
//     key_file: agent.key
//   basic_auth_users:
//     prometheus: $2y$10$...    # bcrypt hashes (htpasswd -nBC 10 prometheus)
// A key the agent does not serve is refused by name rather than passed over: a setting that seems to
// protect the agent must protect it.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

struct WebConfig {
    QString certFile; // PEM; set together with keyFile, or neither (no TLS)
    QString keyFile;
    std::map<QByteArray, QByteArray> users; // name and bcrypt hash; empty: no login asked

    bool Tls() const { return !certFile.isEmpty(); }
};

struct WebConfigResult {
    std::optional<WebConfig> config;
    QString error; // naming the file and the key, when refused
};
WebConfigResult ReadWebConfig(const QString &path);

// Whether the password is the one the bcrypt hash was made of (the system's crypt library checks it).
bool PasswordMatchesHash(const QByteArray &password, const QByteArray &hash);
