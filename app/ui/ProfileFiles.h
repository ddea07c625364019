// "Файл" -> "Открыть профиль…" and "Сохранить профиль как…": one site's configuration to and from a
// profile file. Opening fills the data image and every page but sends nothing: the engineer writes
// when ready. The folder last used is kept in the settings file and offered next time.
#pragma once

#include <QObject>
#include <QString>

struct ControllerImage;
class IniFile;
class QWidget;

class ProfileFiles : public QObject {
    Q_OBJECT

  public:
    // What the profiles need of the main window.
    class Host {
      public:
        virtual void SetStatus(const QString &text) = 0;
        // The parent of the dialogs and message boxes.
        virtual QWidget *DialogParent() = 0;
        // Entries still being typed go into the image, as when the window closes.
        virtual void TakePendingEntries() = 0;
        // Entries still being typed are dropped: the image is about to be replaced.
        virtual void DropPendingEntries() = 0;
        // Every page shows the image again, as at start.
        virtual void RefillPages() = 0;

      protected:
        ~Host() = default;
    };

    // ini is the settings file in use: it keeps the folder last used.
    ProfileFiles(Host &host, ControllerImage &image, IniFile &ini, QObject *parent = nullptr);

    // The menu items: a file dialog, then Open or SaveAs with the file chosen.
    void OpenProfileClick();
    void SaveProfileAsClick();

    // Load the profile into the image and refill the pages, or write what the pages hold. A failure is
    // shown in a message box with the reason and changes nothing. Answers whether it was done.
    bool Open(const QString &path);
    bool SaveAs(const QString &path);

    // The folder the dialogs start in: the one last used, else the user's documents folder.
    QString Folder() const;

  private:
    // The file chosen in the dialog, or an empty string when it was cancelled.
    QString ChooseFile(bool forSaving);
    void RememberFolder(const QString &path);
    void ShowFailure(const QString &reason);

    Host &host_;
    ControllerImage &image_;
    IniFile &ini_;
};
