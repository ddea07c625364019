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
    ini.Parse(QByteArray(reinterpret_cast<const char *>(input), static_cast<qsizetype>(size)));
    const QString general = QStringLiteral("General");
    const int left = ini.ReadInteger(general, QStringLiteral("Left"), 0);
    (void)ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM1"), QString());
    if (ini.ReadString(general, QStringLiteral("Left"), QString()) == QString::number(left)) {
        const QByteArray unchanged = ini.Serialize();
        ini.WriteInteger(general, QStringLiteral("Left"), left);
        if (ini.Serialize() != unchanged)
            std::abort(); // writing the value a key has changes nothing
    }

    const int top = left ^ 1;
    ini.WriteInteger(general, QStringLiteral("Top"), top);
    ini.WriteString(QStringLiteral("Loop1Params"), QStringLiteral("mode"), QStringLiteral("7"));
    const QByteArray written = ini.Serialize();
    IniFile again{QString()};
    again.Parse(written);
    if (again.Serialize() != written || again.ReadInteger(general, QStringLiteral("Top"), ~top) != top)
        std::abort();
    return 0;
}
