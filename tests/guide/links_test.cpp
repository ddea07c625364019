// The manual as the build renders it to HTML (the page F1 opens and the install ships): every heading
// has an anchor, and every in-page link lands on one.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace {

QString RenderedGuide()
{
    QFile file(QStringLiteral(GUIDE_HTML));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList Captures(const QString &text, const QString &pattern)
{
    QStringList found;
    for (const QRegularExpressionMatch &match : QRegularExpression(pattern).globalMatch(text))
        found << match.captured(1);
    return found;
}

TEST(GuideLinks, EveryHeadingHasAnAnchorAndEveryInPageLinkLands)
{
    const QString html = RenderedGuide();
    ASSERT_FALSE(html.isEmpty()) << GUIDE_HTML;

    EXPECT_EQ(Captures(html, QStringLiteral("(<h[1-6]>)")), QStringList()) << "a heading without an anchor";
    const QStringList anchors = Captures(html, QStringLiteral("<h[1-6] id=\"([^\"]+)\">"));
    EXPECT_EQ(QSet<QString>(anchors.begin(), anchors.end()).size(), anchors.size()) << "an anchor twice";
    const QSet<QString> targets(anchors.begin(), anchors.end());

    const QStringList links = Captures(html, QStringLiteral("href=\"#([^\"]*)\""));
    EXPECT_GE(links.size(), 12) << "the contents alone link every chapter";
    for (const QString &link : links) {
        const QString target = QUrl::fromPercentEncoding(link.toUtf8());
        EXPECT_TRUE(targets.contains(target)) << "#" << target.toStdString() << " lands nowhere";
    }
    // The anchors are the ones GitHub gives the headings, so the links work in the Markdown as well.
    for (const char *anchor : {"подключение", "права-группа-dialout", "окно-обмен-диагностика-линии",
                               "heatpilot-cli-работа-из-командной-строки", "график-отопления-расписание"})
        EXPECT_TRUE(targets.contains(QString::fromUtf8(anchor))) << anchor;
}

} // namespace
