#include "Console.h"

#include <QStringList>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// A Windows console shows UTF-16 whatever its code page (866 for Russian, where the program's ANSI
// page is 1251): a line for a console goes there as it is. Answers false when the stream is no console
// (redirected to a file or a pipe).
bool WriteToConsole(std::FILE *stream, const QString &line)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    std::fflush(stream);
    DWORD written = 0;
    return WriteConsoleW(handle, line.utf16(), static_cast<DWORD>(line.size()), &written, nullptr) != 0;
}
#endif

// A message may quote what came from the line, a gateway or a file, which may come from anyone: each
// control character but the line end and the tab (a terminal's escape sequences start with one) is
// shown as "?", and a line longer than any message of the program's own is cut.
QString Printable(const QString &message)
{
    constexpr qsizetype kLongestLine = 2000;
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.size() > kLongestLine)
            line = line.left(kLongestLine) + QStringLiteral("…");
        for (QChar &c : line)
            if (c != u'\t' && (c.category() == QChar::Other_Control))
                c = QLatin1Char('?');
    }
    return lines.join(QLatin1Char('\n'));
}

void PrintLine(std::FILE *stream, const QString &line)
{
#ifdef Q_OS_WIN
    if (WriteToConsole(stream, line + QLatin1Char('\n')))
        return;
#endif
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream); // progress shows at once, and the two streams keep their order on a terminal
}

} // namespace

void PrintResult(const QString &line)
{
    PrintLine(stdout, line);
}

void PrintMessage(const QString &line)
{
    PrintLine(stderr, Printable(line));
}
