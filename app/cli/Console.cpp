#include "Console.h"

#include <cstdio>

namespace {

void PrintLine(std::FILE *stream, const QString &line)
{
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
    PrintLine(stderr, line);
}
