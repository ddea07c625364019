// "Файл" -> "Открыть профиль…" and "Сохранить профиль как…": one site's configuration to and from a
// profile file. Opening fills the data image and every page but sends nothing: the engineer writes
// when ready. "Сравнить профиль с регулятором…" reads the controller into a copy of the image and lists
// what the profile would change; it writes nothing. The folder last used is kept in the settings file
// and offered next time.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

struct ControllerImage;
class IniFile;
class PageHost;
class PageSet;
class QDialog;
class QWidget;
struct ProfileDifference;

class ProfileFiles : public QObject {
    Q_OBJECT

  public:
    // ini is the settings file in use: it keeps the folder last used. The pages give their entries being
    // typed and are refilled from the opened profile.
    ProfileFiles(PageHost &host, PageSet &pages, ControllerImage &image, IniFile &ini,
                 QObject *parent = nullptr);

    // The menu items: a file dialog, then Open or SaveAs with the file chosen.
    void ChooseAndOpen();
    void ChooseAndSave();
    void ChooseAndCompare();

    // Load the profile into the image and refill the pages, or write what the pages hold. A failure is
    // shown in a message box with the reason and changes nothing. Answers whether it was done.
    bool Open(const QString &path);
    bool SaveAs(const QString &path);
    // Reads from the controller what the profile holds and shows the keys that differ (dialog
    // "ProfileDiffDialog"), or a message when none does; the image and the pages stay as they are. A
    // file that is no profile is shown in a message box, a failed read in the status bar. Answers
    // whether the comparison was made.
    bool Compare(const QString &path);

    // The folder the dialogs start in: the one last used, else the user's documents folder.
    QString Folder() const;

  private:
    // The file chosen in the dialog, or an empty string when it was cancelled.
    QString ChooseFile(const QString &title, bool forSaving);
    void RememberFolder(const QString &path);
    void ShowFailure(const QString &reason);
    void ShowDifferences(const std::vector<ProfileDifference> &rows, const QString &path);

    PageHost &host_;
    PageSet &pages_;
    ControllerImage &image_;
    IniFile &ini_;
    QPointer<QDialog> differences_; // the last comparison's list, while it is open
};
