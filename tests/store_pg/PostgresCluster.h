// Debian's PostgreSQL server in a cluster of its own in a temporary folder, on a free loopback port:
// initdb and pg_ctl as an unprivileged user (the server refuses to run as root; under root the cluster
// belongs to `nobody`). The superuser answers on the cluster's own socket without a password; over TCP
// every role logs in with its password (SCRAM), as a fleet's server would have it.
#pragma once

#include "Ser2NetGateway.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <libpq-fe.h>
#include <memory>
#include <unistd.h>

class PostgresCluster {
  public:
    static constexpr uid_t kNobody = 65534;

    // The server's programs where libpq's pg_config says they are; empty when they are not installed.
    static QString Programs() { return QStringLiteral(HEATPILOT_PG_BINDIR); }
    static bool Installed() { return QFileInfo(Programs() + QStringLiteral("/pg_ctl")).isExecutable(); }

    PostgresCluster() : port_(gateway::FreeLoopbackPort()) {}
    ~PostgresCluster() { Stop(); }
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // Makes the cluster and starts its server; false (with `failure` set) when either fails.
    bool Start(QString &failure)
    {
        if (::geteuid() == 0 &&
            ::chown(QFile::encodeName(folder_.path()).constData(), kNobody, kNobody) != 0) {
            failure = QStringLiteral("the cluster's folder cannot be given to nobody");
            return false;
        }
        QFile superuser(folder_.filePath(QStringLiteral("superuser")));
        if (!superuser.open(QIODevice::WriteOnly) || superuser.write("unused-superuser-secret\n") < 0)
            return false;
        superuser.close();
        if (::geteuid() == 0 &&
            ::chown(QFile::encodeName(superuser.fileName()).constData(), kNobody, kNobody) != 0)
            return false;
        if (!RunAsServer(QStringLiteral("initdb"),
                         {QStringLiteral("-D"), Data(), QStringLiteral("-U"), QStringLiteral("postgres"),
                          QStringLiteral("--pwfile=") + superuser.fileName(),
                          QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                          QStringLiteral("--locale=C"), QStringLiteral("--encoding=UTF8")},
                         failure))
            return false;
        started_ = RunAsServer(QStringLiteral("pg_ctl"),
                               {QStringLiteral("-D"), Data(), QStringLiteral("-w"), QStringLiteral("-t"),
                                QStringLiteral("60"), QStringLiteral("-l"),
                                folder_.filePath(QStringLiteral("server.log")), QStringLiteral("-o"),
                                QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                    .arg(port_)
                                    .arg(folder_.path()),
                                QStringLiteral("start")},
                               failure);
        return started_;
    }
    void Stop()
    {
        QString ignored;
        if (started_)
            RunAsServer(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), Data(), QStringLiteral("-m"), QStringLiteral("fast"),
                         QStringLiteral("-w"), QStringLiteral("stop")},
                        ignored);
        started_ = false;
    }

    int Port() const { return port_; }
    QString Folder() const { return folder_.path(); }

    // Runs the statements as the superuser on the database; the first failure's message, empty when all ran.
    QString Admin(const QString &sql, const QString &database = QStringLiteral("postgres")) const
    {
        PGconn *connection = Connect(database);
        PGresult *result = PQexec(connection, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        QString failure;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            failure = QString::fromUtf8(PQerrorMessage(connection));
        PQclear(result);
        PQfinish(connection);
        return failure;
    }
    // The first column of the first row a query answers, as text; "ERROR: …" when it failed.
    QString Value(const QString &sql, const QString &database) const
    {
        PGconn *connection = Connect(database);
        PGresult *result = PQexec(connection, sql.toUtf8().constData());
        const QString value = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0
                                  ? QString::fromUtf8(PQgetvalue(result, 0, 0))
                                  : QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(connection));
        PQclear(result);
        PQfinish(connection);
        return value;
    }
    // A connection of the superuser over the socket, for a test that holds a transaction open.
    PGconn *Connect(const QString &database) const
    {
        const QByteArray info = QStringLiteral("host=%1 port=%2 user=postgres dbname=%3")
                                    .arg(folder_.path())
                                    .arg(port_)
                                    .arg(database)
                                    .toUtf8();
        return PQconnectdb(info.constData());
    }

  private:
    QString Data() const { return folder_.filePath(QStringLiteral("data")); }
    // The server's programs as the user the server may run as.
    bool RunAsServer(const QString &program, const QStringList &arguments, QString &failure) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        environment.remove(QStringLiteral("LANG"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder_.path());
        const QString path = Programs() + QLatin1Char('/') + program;
        if (::geteuid() == 0)
            process.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups"), path} +
                              arguments);
        else
            process.start(path, arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            failure = program + QStringLiteral(": ") + QString::fromUtf8(process.readAll());
            return false;
        }
        return true;
    }

    QTemporaryDir folder_;
    int port_;
    bool started_ = false;
};
