// Every text the program can show (status bar, message boxes, labels, heatpilot-cli) is quoted in the
// engineer's manual docs/guide-ru.md. The texts are gathered from the sources, not from a list kept by
// hand: each Cyrillic string literal of app/ and each Cyrillic caption of its Designer forms. A literal
// with placeholders (%1) or line breaks is matched by its fixed parts. Captions, headings, list items and
// cell texts that the manual need not quote are named in not-quoted.txt beside this file (blanks at the
// ends of a line do not count).
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

const QString sourceTree = QStringLiteral(SOURCE_TREE);

QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool HasCyrillic(const QString &text)
{
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return text.contains(cyrillic);
}

// C++ source without its comments; string literals are kept as they stand.
QString WithoutComments(const QString &source)
{
    QString out;
    out.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype start = i;
            for (++i; i < source.size() && source[i] != c && source[i] != QLatin1Char('\n'); ++i)
                if (source[i] == QLatin1Char('\\'))
                    ++i;
            out += source.mid(start, i - start + 1);
        } else if (source.mid(i, 2) == QLatin1String("//")) {
            while (i < source.size() && source[i] != QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else if (source.mid(i, 2) == QLatin1String("/*")) {
            i = source.indexOf(QLatin1String("*/"), i + 2);
            if (i < 0)
                break;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The Cyrillic string literals of one C++ file, escapes as written (\n stays two characters).
QStringList CppTexts(const QString &path)
{
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    QStringList texts;
    for (const QRegularExpressionMatch &m : literal.globalMatch(WithoutComments(ReadText(path))))
        if (HasCyrillic(m.captured(1)))
            texts << m.captured(1);
    return texts;
}

// The Cyrillic <string> values of a Designer form, mnemonics and entities undone.
QStringList FormTexts(const QString &path)
{
    static const QRegularExpression string(QStringLiteral("<string>([^<]*)</string>"));
    QStringList texts;
    for (const QRegularExpressionMatch &m : string.globalMatch(ReadText(path))) {
        QString text = m.captured(1);
        text.replace(QLatin1String("&amp;"), QLatin1String("&")).remove(QLatin1Char('&'));
        if (HasCyrillic(text))
            texts << text;
    }
    return texts;
}

struct ShownText {
    QString text;
    QString file; // relative to the source tree
};

QList<ShownText> ProgramTexts()
{
    QList<ShownText> texts;
    QDirIterator it(sourceTree + QStringLiteral("/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = path.mid(sourceTree.size() + 1);
        const QStringList found = path.endsWith(QLatin1String(".ui")) ? FormTexts(path) : CppTexts(path);
        for (const QString &text : found)
            texts.append({text, file});
    }
    return texts;
}

// The parts of a text that stay as they are whatever is filled in: split at placeholders and escaped
// line breaks, blanks at the ends trimmed.
QStringList FixedParts(const QString &text)
{
    static const QRegularExpression cut(QStringLiteral(R"re(%\d+|\\n|\\t)re"));
    QStringList parts;
    for (const QString &part : text.split(cut)) {
        const QString fixed = part.trimmed();
        if (HasCyrillic(fixed))
            parts << fixed;
    }
    return parts;
}

QSet<QString> NotQuoted()
{
    QSet<QString> texts;
    const QString list = ReadText(sourceTree + QStringLiteral("/tests/guide/not-quoted.txt"));
    for (const QString &line : list.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
            texts.insert(line.trimmed());
    return texts;
}

TEST(GuideTexts, SourcesYieldTheKnownTexts)
{
    // The scan itself works: texts of the core's tables, a window form and the command line are found.
    QSet<QString> found;
    for (const ShownText &shown : ProgramTexts())
        found.insert(shown.text);
    for (const char *known : {"Ошибка приема", "Экспорт в MS Excel завершен. Файл: ", "Очистить архив",
                              "Устройство %1 занято другой программой.", "Не выполнено шагов: %1 из %2"})
        EXPECT_TRUE(found.contains(QString::fromUtf8(known))) << known;
    EXPECT_EQ(FixedParts(QStringLiteral("Порт %1 не открыт.")),
              QStringList({QStringLiteral("Порт"), QStringLiteral("не открыт.")}));
    EXPECT_EQ(FixedParts(QStringLiteral(R"(Экспорт в MS Excel не выполнен.\n)")),
              QStringList({QStringLiteral("Экспорт в MS Excel не выполнен.")}));
}

TEST(GuideTexts, EveryShownTextIsInTheGuide)
{
    const QString guide = ReadText(sourceTree + QStringLiteral("/docs/guide-ru.md"));
    ASSERT_FALSE(guide.isEmpty()) << "docs/guide-ru.md is missing";
    const QSet<QString> notQuoted = NotQuoted();
    QStringList missing;
    for (const ShownText &shown : ProgramTexts()) {
        if (notQuoted.contains(shown.text.trimmed()))
            continue;
        for (const QString &part : FixedParts(shown.text))
            if (!guide.contains(part))
                missing << QStringLiteral("%1: \"%2\"").arg(shown.file, part);
    }
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty())
        << "Texts the program can show that docs/guide-ru.md does not quote. Explain each in the guide (a "
           "message in its table \"Сообщения программы\"), or, for a caption, heading, list item or cell "
           "text, add the whole literal as one line to tests/guide/not-quoted.txt:\n"
        << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(GuideTexts, NotQuotedListHoldsOnlyTextsOfTheSources)
{
    // A text removed from the program leaves the list too, so the list never hides a later text.
    QSet<QString> found;
    for (const ShownText &shown : ProgramTexts())
        found.insert(shown.text.trimmed());
    QStringList stale;
    for (const QString &text : NotQuoted())
        if (!found.contains(text))
            stale << text;
    EXPECT_TRUE(stale.isEmpty()) << "Lines of tests/guide/not-quoted.txt that no source holds any more:\n"
                                 << stale.join(QLatin1Char('\n')).toStdString();
}

} // namespace
