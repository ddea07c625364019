// The settings-file reader over any bytes: reading, looking keys up and writing them never fails, and
// a file written once reads back to the same file.
#include "IniFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    IniFile ini{QString()};
    ini.parse(QByteArray(reinterpret_cast<const char *>(input), static_cast<qsizetype>(size)));
    const QString general = QStringLiteral("General");
    const int left = ini.readInteger(general, QStringLiteral("Left"), 0);
    (void)ini.readString(QStringLiteral("Ports"), QStringLiteral("COM1"), QString());
    if (ini.readString(general, QStringLiteral("Left"), QString()) == QString::number(left)) {
        const QByteArray unchanged = ini.serialize();
        ini.writeInteger(general, QStringLiteral("Left"), left);
        if (ini.serialize() != unchanged)
            std::abort(); // writing the value a key has changes nothing
    }

    const int top = left ^ 1;
    ini.writeInteger(general, QStringLiteral("Top"), top);
    ini.writeString(QStringLiteral("Loop1Params"), QStringLiteral("mode"), QStringLiteral("7"));
    const QByteArray written = ini.serialize();
    IniFile again{QString()};
    again.parse(written);
    if (again.serialize() != written || again.readInteger(general, QStringLiteral("Top"), ~top) != top)
        std::abort();
    return 0;
}
