// The settings file, in the format the Windows profile functions write: "[Section]" and
// "Key=Value" lines with CRLF ends. The whole file is held in memory; sections and keys are found
// without regard to case, and whatever the program does not know survives a save in its place.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class IniFile {
  public:
    explicit IniFile(QString path);

    const QString &Path() const { return path_; }

    // Reads the file; a missing or unreadable one leaves the memory copy empty.
    void Load();
    // Writes the memory copy atomically; false (and the old file intact) when that fails.
    bool Save() const;

    // The integer under the key, or fallback when the key is missing or not an integer.
    int ReadInteger(const QString &section, const QString &key, int fallback) const;
    void WriteInteger(const QString &section, const QString &key, int value);
    QString ReadString(const QString &section, const QString &key, const QString &fallback) const;
    void WriteString(const QString &section, const QString &key, const QString &value);

    QByteArray Serialize() const;
    void Parse(const QByteArray &content);

  private:
    struct Entry {
        QString key; // empty for a line that is kept as it stands (comments, stray text)
        QString value;
        QString raw;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };

    const Entry *Find(const QString &section, const QString &key) const;
    Section &SectionFor(const QString &name);

    QString path_;
    std::vector<Section> sections_; // the first one, without a name, holds lines before any header
    bool singleByte_ = false;       // the file was not UTF-8: written back in the same single bytes
};
