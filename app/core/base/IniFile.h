// The settings file, in the format the Windows profile functions write: "[Section]" and
// "Key=Value" lines with CRLF ends. The whole file is held in memory; sections and keys are found
// without regard to case. Every line the program does not change is written back byte for byte, in
// its place; a changed key keeps its line up to the value.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class IniFile {
  public:
    explicit IniFile(QString path);

    const QString &Path() const { return path_; }

    // Reads the file; a missing or unreadable one leaves the memory copy empty and gives false.
    bool Load();
    // The file that was read is in an encoding this program cannot read (UTF-32, text with NUL bytes,
    // broken UTF-16): its memory copy is empty, and Save never overwrites it.
    bool Unreadable() const { return encoding_ == Encoding::Unknown; }
    // Writes the memory copy atomically; false (and the old file intact) when that fails.
    bool Save() const;

    // The integer under the key, or fallback when the key is missing or not an integer.
    int ReadInteger(const QString &section, const QString &key, int fallback) const;
    void WriteInteger(const QString &section, const QString &key, int value);
    QString ReadString(const QString &section, const QString &key, const QString &fallback) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Removes the key's lines from every header of the section.
    void DeleteKey(const QString &section, const QString &key);
    // Whether a "[section]" header is in the memory copy.
    bool HasSection(const QString &section) const;
    // The names of the sections, in file order, and the keys of one section (all its headers).
    QStringList SectionNames() const;
    QStringList Keys(const QString &section) const;

    QByteArray Serialize() const;
    void Parse(const QByteArray &content);

  private:
    struct Entry {
        QByteArray raw;       // the line as the file has it, without its end
        QString key;          // empty for a line that is no key (comments, blank lines, stray text)
        QString value;        // without the ASCII blanks and tabs around it
        qsizetype valueAt{0}; // where the value starts in raw
    };
    struct Section {
        QString name;
        QByteArray header; // the header line as the file has it; empty before the first header
        std::vector<Entry> entries;
    };

    const Entry *Find(const QString &section, const QString &key) const;
    Section &SectionFor(const QString &name);
    Entry ParseLine(const QByteArray &line) const;
    QString Decode(QByteArrayView bytes) const;
    QByteArray SerializeLines(bool withByteOrderMark) const;
    QByteArray Encode(const QString &text) const;

    QString path_;
    std::vector<Section> sections_; // the first one, without a name, holds lines before any header
    // How the file is written back: as it was read. UTF-16 files (with their byte-order mark, as the
    // Windows profile functions keep them) are held as UTF-8 lines and turned back on saving.
    enum class Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian, Unknown };
    Encoding encoding_ = Encoding::Utf8;
    bool singleByte_ = false;    // the file was not UTF-8: its text is read and written as single bytes
    bool byteOrderMark_ = false; // the file began with a byte-order mark, which it keeps
};
