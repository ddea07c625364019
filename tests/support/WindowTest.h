// Helpers for tests that drive the real main window offscreen.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <vector>

// Pages that make their controls when first shown make them now, as if the engineer had visited each.
void MakePageControls(QObject *root);

// A control of the window by its object name, on a page visited or not; fails the test when it is missing.
template <class T> T *Control(QObject *root, const char *name)
{
    T *found = root->findChild<T *>(QString::fromLatin1(name));
    if (!found) {
        MakePageControls(root);
        found = root->findChild<T *>(QString::fromLatin1(name));
    }
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

// A caption as shown, without its mnemonic marks ("&&" stands for one '&').
inline QString WithoutMnemonic(const QString &text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

// A folder of its own for one test's settings file.
class TempSettings {
  public:
    TempSettings();
    // The path of the settings file in the folder (it need not exist).
    QString Path() const;
    // Writes the file with this text (LF line ends are fine).
    void Write(const QString &content) const;
    QString Read() const;
    // The value of Key under [Section] in the written file, or a null string.
    QString Value(const QString &section, const QString &key) const;

  private:
    QTemporaryDir dir_;
};

// A device path that does not exist, for port n.
QString MissingDevice(int n);
// A settings file's [Ports] section: every port on a device that does not exist unless the map names
// another one, so no test touches a real serial port.
QString PortsSection(const std::map<int, QString> &devices = {});

// Closes every message box that opens while it lives (also one that opens while a window is being
// built, since a box runs its own event loop), remembering how each looked.
class MessageBoxWatcher {
  public:
    struct Box {
        QString text;
        QString informativeText;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    MessageBoxWatcher();
    ~MessageBoxWatcher();
    const std::vector<Box> &Seen() const { return seen_; }
    QStringList Texts() const;

  private:
    std::vector<Box> seen_;
    class QTimer *timer_;
};

// Answers the next file dialog: remembers how it looked and types the name into it.
class FileDialogAnswer {
  public:
    explicit FileDialogAnswer(const QString &name);
    QString objectName;
    QString folder;
    QStringList filters;
    QString suggested;

  private:
    QTimer timer_;
};

// Lets queued events run for ms milliseconds.
void Pump(int ms = 0);
// Pumps until the condition holds or ms pass; answers the condition.
bool WaitFor(const std::function<bool()> &condition, int ms = 3000);
