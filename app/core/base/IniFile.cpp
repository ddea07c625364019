#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");
const QByteArray kUtf16LittleEndianMark("\xFF\xFE");
const QByteArray kUtf16BigEndianMark("\xFE\xFF");
const QByteArray kUtf32LittleEndianMark("\xFF\xFE\x00\x00", 4);
const QByteArray kUtf32BigEndianMark("\x00\x00\xFE\xFF", 4);
const QByteArray kLineEnd("\r\n");

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only ASCII blanks and tabs: in a single-byte file 0x85 and 0xA0 are letters of its code page
// ("…" and the no-break space in Windows-1251), not white space.
QByteArrayView TrimBlanks(QByteArrayView bytes)
{
    qsizetype from = 0, to = bytes.size();
    while (from < to && IsBlank(bytes[from]))
        ++from;
    while (to > from && IsBlank(bytes[to - 1]))
        --to;
    return bytes.sliced(from, to - from);
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

bool IniFile::Load()
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        sections_.clear();
        return false;
    }
    Parse(file.readAll());
    return !Unreadable();
}

QString IniFile::Decode(QByteArrayView bytes) const
{
    return singleByte_ ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

QByteArray IniFile::Encode(const QString &text) const
{
    return singleByte_ ? text.toLatin1() : text.toUtf8();
}

IniFile::Entry IniFile::ParseLine(const QByteArray &line) const
{
    const qsizetype eq = line.indexOf('=');
    const QByteArrayView key = TrimBlanks(QByteArrayView(line).first(eq < 0 ? 0 : eq));
    if (eq < 0 || key.isEmpty() || key.startsWith(';'))
        return {line, QString(), QString(), 0};
    qsizetype valueAt = eq + 1;
    while (valueAt < line.size() && IsBlank(line[valueAt]))
        ++valueAt;
    return {line, Decode(key), Decode(TrimBlanks(QByteArrayView(line).sliced(valueAt))), valueAt};
}

namespace {

// The text of a UTF-16 file as UTF-8, or nothing when it is broken (a lone surrogate, an odd length)
// or holds a NUL: such a file could not be written back as it was (a NUL first would make the mark
// read as UTF-32's).
std::optional<QByteArray> Utf16AsUtf8(QByteArrayView text, QStringDecoder::Encoding encoding)
{
    QStringDecoder decode(encoding,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = decode(text);
    if (decode.hasError() || text.size() % 2 != 0 || !decoded.isValidUtf16() ||
        decoded.contains(QChar(u'\0')))
        return std::nullopt;
    return decoded.toUtf8();
}

} // namespace

void IniFile::Parse(const QByteArray &content)
{
    sections_.clear();
    sections_.push_back({});
    encoding_ = Encoding::Utf8;
    QByteArray text = content;
    if (content.startsWith(kUtf32LittleEndianMark) || content.startsWith(kUtf32BigEndianMark)) {
        encoding_ = Encoding::Unknown;
    } else if (content.startsWith(kUtf16LittleEndianMark) || content.startsWith(kUtf16BigEndianMark)) {
        const bool little = content.startsWith(kUtf16LittleEndianMark);
        const std::optional<QByteArray> utf8 = Utf16AsUtf8(
            QByteArrayView(content).sliced(2), little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        encoding_ = !utf8    ? Encoding::Unknown
                    : little ? Encoding::Utf16LittleEndian
                             : Encoding::Utf16BigEndian;
        text = utf8.value_or(QByteArray());
    } else if (content.contains('\0')) {
        encoding_ = Encoding::Unknown; // UTF-16 or UTF-32 without a mark, or no text at all
    }
    if (encoding_ == Encoding::Unknown)
        return;
    // In a UTF-16 file the mark has been read already; a second one is text and is written back.
    byteOrderMark_ = encoding_ != Encoding::Utf8 || text.startsWith(kByteOrderMark);
    if (encoding_ == Encoding::Utf8 && byteOrderMark_)
        text = text.sliced(kByteOrderMark.size());
    // A file in a single-byte code page (as Windows writes it) is read as single bytes: decoding it
    // as UTF-8 would turn whatever the program does not know into replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(text);
    singleByte_ = utf8.hasError();

    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == lines.size() - 1 && line.isEmpty())
            break; // the end of the last line
        const QByteArrayView trimmed = TrimBlanks(line);
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            sections_.push_back({Decode(TrimBlanks(trimmed.sliced(1, trimmed.size() - 2))), line, {}});
            continue;
        }
        sections_.back().entries.push_back(ParseLine(line));
    }
}

QByteArray IniFile::Serialize() const
{
    if (encoding_ == Encoding::Utf16LittleEndian || encoding_ == Encoding::Utf16BigEndian) {
        // The lines are held as UTF-8; the file is UTF-16 again, with its byte-order mark.
        const bool little = encoding_ == Encoding::Utf16LittleEndian;
        // A mark that begins the text itself is a character of it, kept both ways.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        QStringEncoder encode(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE,
                              QStringEncoder::Flag::ConvertInitialBom);
        const QString lines = decode(SerializeLines(false));
        return (little ? kUtf16LittleEndianMark : kUtf16BigEndianMark) + QByteArray(encode(lines));
    }
    return SerializeLines(byteOrderMark_);
}

QByteArray IniFile::SerializeLines(bool withByteOrderMark) const
{
    qsizetype size = withByteOrderMark ? kByteOrderMark.size() : 0;
    for (const Section &section : sections_) {
        size += section.header.size() + kLineEnd.size();
        for (const Entry &entry : section.entries)
            size += entry.raw.size() + kLineEnd.size();
    }
    QByteArray out;
    out.reserve(size);
    if (withByteOrderMark)
        out += kByteOrderMark;
    for (const Section &section : sections_) {
        if (&section != &sections_.front())
            out.append(section.header).append(kLineEnd);
        for (const Entry &entry : section.entries)
            out.append(entry.raw).append(kLineEnd);
    }
    return out;
}

bool IniFile::Save() const
{
    if (Unreadable())
        return false; // what the program cannot read it cannot write back whole
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write (a full disk, a file size limit) must not be committed as the whole file.
    const QByteArray content = Serialize();
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

const IniFile::Entry *IniFile::Find(const QString &section, const QString &key) const
{
    for (const Section &s : sections_) {
        if (!SameName(s.name, section))
            continue;
        for (const Entry &entry : s.entries)
            if (!entry.key.isEmpty() && SameName(entry.key, key))
                return &entry;
    }
    return nullptr;
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    for (Section &s : sections_)
        if (SameName(s.name, section))
            std::erase_if(s.entries,
                          [&key](const Entry &entry) { return !entry.key.isEmpty() && SameName(entry.key, key); });
}

bool IniFile::HasSection(const QString &section) const
{
    for (const Section &s : sections_)
        if (!s.name.isEmpty() && SameName(s.name, section))
            return true;
    return false;
}

QStringList IniFile::SectionNames() const
{
    QStringList names;
    for (const Section &s : sections_)
        if (!s.name.isEmpty())
            names.append(s.name);
    return names;
}

QStringList IniFile::Keys(const QString &section) const
{
    QStringList keys;
    for (const Section &s : sections_)
        if (!s.name.isEmpty() && SameName(s.name, section))
            for (const Entry &entry : s.entries)
                if (!entry.key.isEmpty())
                    keys.append(entry.key);
    return keys;
}

IniFile::Section &IniFile::SectionFor(const QString &name)
{
    for (Section &s : sections_)
        if (!s.name.isEmpty() && SameName(s.name, name))
            return s;
    if (sections_.empty())
        sections_.push_back({});
    sections_.push_back({name, '[' + Encode(name) + ']', {}});
    return sections_.back();
}

int IniFile::ReadInteger(const QString &section, const QString &key, int fallback) const
{
    const Entry *entry = Find(section, key);
    if (!entry)
        return fallback;
    bool ok = false;
    const qlonglong value = entry->value.toLongLong(&ok, 10);
    // Like the profile functions, a value wider than an int keeps its low 32 bits.
    return ok ? static_cast<int>(static_cast<quint32>(value)) : fallback;
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &fallback) const
{
    const Entry *entry = Find(section, key);
    return entry ? entry->value : fallback;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // The line a read finds is the line a write changes, also when a section comes twice.
    if (auto *entry = const_cast<Entry *>(Find(section, key))) {
        // The same value leaves the line alone; another one keeps the line up to the value.
        if (entry->value != value) {
            entry->raw = entry->raw.first(entry->valueAt) + Encode(value);
            entry->value = value;
        }
        return;
    }
    // New keys go after the section's last key, ahead of trailing blank lines.
    Section &s = SectionFor(section);
    auto at = s.entries.end();
    while (at != s.entries.begin() && std::prev(at)->key.isEmpty() &&
           TrimBlanks(std::prev(at)->raw).isEmpty())
        --at;
    s.entries.insert(at, ParseLine(Encode(key) + '=' + Encode(value)));
}
