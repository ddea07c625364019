#include "CentrePush.h"

#include "ArchiveStorage.h"
#include "CentreImport.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// About a megabyte of text a batch: well inside what the centre takes in one request.
constexpr int kRecordsPerBatch = 1000;
// A centre that takes longer than this for a batch is taken as down; the batch goes again next time.
constexpr int kBatchTimeoutMs = 30000;

QUrl ImportUrl(const QUrl &centre)
{
    QUrl url = centre;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/v1/import/prometheus"));
    return url;
}

// The start of what a refusing centre said, as one line of printable text: it comes from outside.
QString AnswerExcerpt(const QByteArray &body)
{
    QString text = QString::fromUtf8(body.left(200));
    for (QChar &c : text)
        if (!c.isPrint())
            c = QLatin1Char(' ');
    return text.simplified();
}

// Empty when the centre answered success, else why not.
QString Post(QNetworkAccessManager &network, const QUrl &url, const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; version=0.0.4"));
    request.setTransferTimeout(kBatchTimeoutMs);
    QNetworkReply *reply = network.post(request, body);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    if (!reply->isFinished())
        wait.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString why;
    if (reply->error() == QNetworkReply::OperationCanceledError)
        why = QStringLiteral("центр не ответил за %1 с").arg(kBatchTimeoutMs / 1000);
    else if (reply->error() != QNetworkReply::NoError && status == 0)
        why = reply->errorString();
    else if (status < 200 || status > 299)
        why = QStringLiteral("ответ %1 %2").arg(status).arg(AnswerExcerpt(reply->readAll()));
    reply->deleteLater();
    return why;
}

} // namespace

QString CentreName(const QUrl &centre)
{
    return centre.toDisplayString(QUrl::RemoveUserInfo);
}

CentrePushOutcome PushToCentre(ArchiveStorage &store, const CentrePush &push,
                               const std::optional<ControllerPlace> &controller)
{
    CentrePushOutcome outcome;
    QNetworkAccessManager network;
    const QUrl url = ImportUrl(push.centre);
    const QString failed = QStringLiteral("Центр %1 не принял архивы").arg(CentreName(push.centre));
    while (true) {
        const std::vector<UnsentRecord> batch = store.NotAtCentre(controller, kRecordsPerBatch);
        if (batch.empty()) {
            outcome.ok = store.Error().isEmpty();
            if (!outcome.ok)
                outcome.error = QStringLiteral("%1: %2").arg(failed, store.Error());
            return outcome;
        }
        if (const QString why = Post(network, url, CentreImportText(push.site, batch)); !why.isEmpty()) {
            outcome.error = QStringLiteral("%1: %2; отправлю со следующим сбором").arg(failed, why);
            return outcome;
        }
        if (!store.MarkAtCentre(batch)) {
            outcome.error = QStringLiteral("%1: %2").arg(failed, store.Error());
            return outcome;
        }
        outcome.sent += static_cast<int>(batch.size());
    }
}
