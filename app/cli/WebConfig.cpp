/*
 * Reads the agent's YAML web settings into a WebConfig and checks login passwords against bcrypt
 * hashes, in builds with HEATPILOT_WEB_CONFIG; in other builds both functions simply refuse.
 * ReadWebConfig loads the text, walks the top-level keys and passes each section to TakeTls or
 * TakeUsers, which fill the same config and answer an error text or nullopt. The first error ends
 * the read, and the partly filled config is dropped. PasswordMatchesHash works on its own, on a
 * hash the caller passes in.
 */
#include "WebConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#if HEATPILOT_WEB_CONFIG
#include <crypt.h>
#include <yaml-cpp/yaml.h>
#endif

#if HEATPILOT_WEB_CONFIG

namespace {

constexpr qint64 kLargestWebConfig = 64 * 1024;

bool IsBcrypt(const QByteArray &hash)
{
    // Only the scheme prefix is looked at here; cost and salt are left to crypt_r.
    return hash.startsWith("$2a$") || hash.startsWith("$2b$") || hash.startsWith("$2y$");
}

// The file named in the web config, from the config file's folder when it is relative.
QString BesideConfig(const QString &configPath, const std::string &name)
{
    const QString file = QString::fromStdString(name);
    return QDir::isAbsolutePath(file) ? file : QFileInfo(configPath).dir().filePath(file);
}

std::optional<QString> TakeTls(const YAML::Node &tls, const QString &path, WebConfig &config)
{
    // A section with nothing under it is null, not a map, so it is refused here too.
    if (!tls.IsMap())
        return QStringLiteral("tls_server_config: нужны cert_file и key_file");
    for (const auto &entry : tls) {
        // A key that is not a scalar throws here; ReadWebConfig catches it and refuses the file.
        const std::string key = entry.first.as<std::string>();
        if (!entry.second.IsScalar() || (key != "cert_file" && key != "key_file"))
            return QStringLiteral("tls_server_config.%1: ключ не поддерживается").arg(QString::fromStdString(key));
        (key == "cert_file" ? config.certFile : config.keyFile) = BesideConfig(path, entry.second.as<std::string>());
    }
    // One name without the other is refused, since WebConfig::Tls() looks at certFile alone.
    if (config.certFile.isEmpty() || config.keyFile.isEmpty())
        return QStringLiteral("tls_server_config: нужны cert_file и key_file");
    return std::nullopt;
}

std::optional<QString> TakeUsers(const YAML::Node &users, WebConfig &config)
{
    if (!users.IsMap())
        return QStringLiteral("basic_auth_users: нужны пары «имя: хеш bcrypt»");
    for (const auto &entry : users) {
        const QByteArray name = QByteArray::fromStdString(entry.first.as<std::string>());
        // A nested value becomes an empty hash, so IsBcrypt refuses it below with the user's name
        // in the message.
        const QByteArray hash = entry.second.IsScalar() ? QByteArray::fromStdString(entry.second.as<std::string>()) : QByteArray();
        // HTTP Basic login splits name and password at the first colon, so a name holding one
        // could not be matched.
        if (name.isEmpty() || name.contains(':'))
            return QStringLiteral("basic_auth_users: имя «%1» недопустимо").arg(QString::fromUtf8(name));
        if (!IsBcrypt(hash))
            return QStringLiteral("basic_auth_users.%1: нужен хеш bcrypt ($2y$…)").arg(QString::fromUtf8(name));
        config.users[name] = hash;
    }
    return std::nullopt;
}

} // namespace

WebConfigResult ReadWebConfig(const QString &path)
{
    WebConfigResult result;
    // Leaves result.config unset, which is how the caller tells a refusal from a config.
    const auto refuse = [&result, &path](const QString &why) {
        result.error = QStringLiteral("Файл веб-настроек %1: %2").arg(QDir::toNativeSeparators(path), why);
        return result;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // One byte over the limit is asked for: 65536 bytes pass, while a longer file yields 65537 and
    // is refused without being read whole.
    const QByteArray contents = file.read(kLargestWebConfig + 1);
    if (contents.size() > kLargestWebConfig)
        return refuse(QStringLiteral("больше %1 КБ").arg(kLargestWebConfig / 1024));
    WebConfig config;
    try {
        // An empty file loads as null: the loop below finds no entry and the config has neither
        // TLS nor users.
        const YAML::Node root = YAML::Load(contents.toStdString());
        if (!root.IsNull() && !root.IsMap())
            return refuse(QStringLiteral("нужны разделы tls_server_config и basic_auth_users"));
        for (const auto &entry : root) {
            const std::string key = entry.first.as<std::string>();
            std::optional<QString> error;
            if (key == "tls_server_config")
                error = TakeTls(entry.second, path, config);
            else if (key == "basic_auth_users")
                error = TakeUsers(entry.second, config);
            else
                error = QStringLiteral("%1: ключ не поддерживается").arg(QString::fromStdString(key));
            if (error)
                return refuse(*error);
        }
    } catch (const YAML::Exception &failure) {
        return refuse(QString::fromStdString(failure.what()));
    }
    result.config = config;
    return result;
}

// The stored hash serves as crypt_r's setting, giving it the scheme, cost and salt; the right
// password then reproduces the same string.
bool PasswordMatchesHash(const QByteArray &password, const QByteArray &hash)
{
    // make_unique also zeroes the structure, which crypt_r needs before its first use.
    const auto work = std::make_unique<crypt_data>(); // tens of kilobytes: not on the stack
    const char *made = crypt_r(password.constData(), hash.constData(), work.get());
    // Failure shows as null or as a string starting with '*', neither of which may reach the
    // comparison.
    if (!made || made[0] == '*')
        return false;
    // Compared as digests, in time that does not depend on where they differ.
    const QByteArray a = QCryptographicHash::hash(QByteArray(made), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(hash, QCryptographicHash::Sha256);
    unsigned char differ = 0;
    // Differing bits gather over the whole digest with no early exit; both digests are SHA-256, so
    // b is as long as a.
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

#else

// The path is not opened; it only appears in the message.
WebConfigResult ReadWebConfig(const QString &path)
{
    return {std::nullopt, QStringLiteral("Файл веб-настроек %1: эта сборка не читает веб-настройки, TLS и пароли "
                                         "агента есть в сборке для Linux")
                              .arg(QDir::toNativeSeparators(path))};
}

bool PasswordMatchesHash(const QByteArray &, const QByteArray &)
{
    return false;
}

#endif
