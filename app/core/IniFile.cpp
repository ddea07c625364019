/*
 * Parses INI text into sections of entries and writes them back, keeping the order of the lines.
 * Both load and the writers fill sections_, which lookups and serialize then read. An entry with
 * an empty key stands for a line to be written back from its raw text, while one with a key is
 * rebuilt from key and value. Changes stay in memory until save is called.
 */
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

void IniFile::load()
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        sections_.clear();
        return;
    }
    parse(file.readAll());
}

void IniFile::parse(const QByteArray &content)
{
    sections_.clear();
    // The unnamed section must be in place before the loop, since lines ahead of the first header
    // go to sections_.back().
    sections_.push_back({});
    // A file in a single-byte code page (as Windows writes it) is kept byte for byte: decoding it
    // as UTF-8 would turn whatever the program does not know into replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(content);
    singleByte_ = utf8.hasError();
    if (singleByte_)
        text = QString::fromLatin1(content);
    // Left in, the mark would stand before a bracket on the first line, and that header would be
    // taken for stray text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Text that ends in a line break splits into one empty piece too many; kept, it would add
        // a blank line at each save.
        if (i == lines.size() - 1 && line.isEmpty())
            break; // the end of the last line
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            sections_.push_back({trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // The first equals sign splits the line, so "a = b=c" gives key "a" and value "b=c" and is
        // saved as "a=b=c". A line that starts with the sign has no key and stays raw.
        if (eq > 0 && !trimmed.startsWith(QLatin1Char(';')))
            sections_.back().entries.push_back({line.left(eq).trimmed(), line.mid(eq + 1).trimmed(), line});
        else
            sections_.back().entries.push_back({QString(), QString(), line});
    }
}

QByteArray IniFile::serialize() const
{
    QString out;
    for (const Section &section : sections_) {
        // Only the leading unnamed section goes without a header; an empty "[]" met later in the
        // file keeps its own.
        if (!section.name.isEmpty() || &section != &sections_.front())
            out += QLatin1Char('[') + section.name + QLatin1String("]\r\n");
        for (const Entry &entry : section.entries)
            out += (entry.key.isEmpty() ? entry.raw : entry.key + QLatin1Char('=') + entry.value) +
                   QLatin1String("\r\n");
    }
    return singleByte_ ? out.toLatin1() : out.toUtf8();
}

bool IniFile::save() const
{
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write (a full disk, a file size limit) must not be committed as the whole file.
    const QByteArray content = serialize();
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The first match wins. When a section name occurs twice, the search goes on into the later one if
// the earlier lacks the key. The pointer goes into sections_, so it holds only until the entries
// change.
const IniFile::Entry *IniFile::find(const QString &section, const QString &key) const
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

IniFile::Section &IniFile::sectionFor(const QString &name)
{
    for (Section &s : sections_)
        if (!s.name.isEmpty() && SameName(s.name, name))
            return s;
    // After a failed load there are no sections at all; the unnamed one is put back so that it
    // stays first.
    if (sections_.empty())
        sections_.push_back({});
    sections_.push_back({name, {}});
    return sections_.back();
}

int IniFile::readInteger(const QString &section, const QString &key, int fallback) const
{
    const Entry *entry = find(section, key);
    if (!entry)
        return fallback;
    bool ok = false;
    // The whole value must be a decimal number: "12x" gives the fallback, and 4294967295 comes
    // back as -1.
    const qlonglong value = entry->value.toLongLong(&ok, 10);
    // Like the profile functions, a value wider than an int keeps its low 32 bits.
    return ok ? static_cast<int>(static_cast<quint32>(value)) : fallback;
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

QString IniFile::readString(const QString &section, const QString &key, const QString &fallback) const
{
    const Entry *entry = find(section, key);
    return entry ? entry->value : fallback;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    Section &s = sectionFor(section);
    for (Entry &entry : s.entries) {
        if (!entry.key.isEmpty() && SameName(entry.key, key)) {
            entry.value = value;
            return;
        }
    }
    // New keys go after the section's last key, ahead of trailing blank lines.
    auto at = s.entries.end();
    // With entries "a=1", blank, blank, the new key lands right after "a=1". A comment line stops
    // the walk, so the key goes below it.
    while (at != s.entries.begin() && std::prev(at)->key.isEmpty() && std::prev(at)->raw.trimmed().isEmpty())
        --at;
    s.entries.insert(at, {key, value, QString()});
}
