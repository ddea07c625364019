/*
 * Moves one site's configuration between the controller image and a profile file chosen in a
 * dialog. The click methods ask ChooseFile for a path and pass it to Open or SaveAs, which can
 * also be called directly with a path. The host settles entries still being typed before the image
 * is replaced or written, and refills the pages after a load. Both operations remember the folder
 * on success and show a message box on failure.
 */
#include "ProfileFiles.h"

#include "ComData.h"
#include "IniFile.h"
#include "Profile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kFolderKey = QStringLiteral("ProfileFolder");

QStringList Filters()
{
    return {QStringLiteral("Профили (*.ini *.INI)"), QStringLiteral("Все файлы (*)")};
}

} // namespace

ProfileFiles::ProfileFiles(Host &host, ControllerImage &image, IniFile &ini, QObject *parent)
    : QObject(parent), host_(host), image_(image), ini_(ini)
{
}

// A remembered folder that no longer exists, such as one on a removed drive, is passed over for
// the documents folder, and that for the home folder when the system names none.
QString ProfileFiles::Folder() const
{
    const QString remembered = ini_.ReadString(kGeneral, kFolderKey, QString());
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

void ProfileFiles::OpenProfileClick()
{
    if (const QString path = ChooseFile(false); !path.isEmpty())
        Open(path);
}

void ProfileFiles::SaveProfileAsClick()
{
    if (const QString path = ChooseFile(true); !path.isEmpty())
        SaveAs(path);
}

QString ProfileFiles::ChooseFile(bool forSaving)
{
    QFileDialog dialog(
        host_.DialogParent(),
        forSaving ? QStringLiteral("Сохранить профиль как") : QStringLiteral("Открыть профиль"), Folder());
    dialog.setObjectName(QStringLiteral("ProfileDialog"));
    dialog.setNameFilters(Filters());
    if (forSaving) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // A name typed without an extension gets this one: "site1" is saved as "site1.ini".
        dialog.setDefaultSuffix(QStringLiteral("ini"));
        // A profile per site: the controller's serial number is a name the engineer finds again.
        dialog.selectFile(QStringLiteral("KM3040-%1.ini").arg(image_.general.serialNumber));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // Cancelling gives an empty path, which the click methods take as "do nothing".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool ProfileFiles::Open(const QString &path)
{
    // Read into a copy: the image and the pages change only when the whole profile was read.
    GeneralData general = image_.general;
    std::array<LoopRecord, kLoopCount> loops = image_.loops;
    QString error;
    ProfileContents taken;
    if (!LoadProfile(path, general, loops, error, &taken)) {
        ShowFailure(error);
        return false;
    }
    // Must come before the image changes, or a half-typed entry for the old site could later land
    // in the new values.
    host_.DropPendingEntries();
    image_.general = general;
    image_.loops = loops;
    // Only now does the image hold the new profile for the pages to show.
    host_.RefillPages();
    RememberFolder(path);
    host_.SetStatus(QStringLiteral("Профиль открыт: %1").arg(taken.Summary()));
    return true;
}

bool ProfileFiles::SaveAs(const QString &path)
{
    // Taken before SaveProfile reads the image, so the file includes the value still in an editor.
    host_.TakePendingEntries();
    QString error;
    if (!SaveProfile(path, image_.general, image_.loops, error)) {
        ShowFailure(error);
        return false;
    }
    RememberFolder(path);
    host_.SetStatus(QStringLiteral("Профиль сохранён: %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

// Keeps the folder without the file name: for "/data/site1.ini" the key gets "/data".
void ProfileFiles::RememberFolder(const QString &path)
{
    // Written with the rest of the settings file when the window closes.
    ini_.WriteString(kGeneral, kFolderKey, QFileInfo(path).absolutePath());
}

void ProfileFiles::ShowFailure(const QString &reason)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Профиль"), reason, QMessageBox::Ok,
                    host_.DialogParent());
    box.setObjectName(QStringLiteral("ProfileFailed"));
    box.exec();
}
