/*
 * Moves a site's settings between profile files, the data image and the controller. Opening loads
 * into copies, commits them to the image and refills the pages; saving first takes the entries
 * being typed, then writes the groups whose provenance counts as seen. Comparing reads the
 * controller into a copy and lists the differences in a window of its own. The file dialogs only
 * supply a path, so the work can also be started with a path directly, and the folder is
 * remembered only after success.
 */
#include "profile/ProfileFiles.h"

#include "ComData.h"
#include "IniFile.h"
#include "Profile.h"
#include "ProfileComparison.h"
#include "SettingsKeys.h"
#include "pages/PageHost.h"
#include "pages/PageSet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Both spellings of the extension are listed, for places where file names are matched by case.
QStringList Filters()
{
    return {QStringLiteral("Профили (*.ini *.INI)"), QStringLiteral("Все файлы (*)")};
}

} // namespace

ProfileFiles::ProfileFiles(PageHost &host, PageSet &pages, ControllerImage &image, IniFile &ini,
                           QObject *parent)
    : QObject(parent), host_(host), pages_(pages), image_(image), ini_(ini)
{
}

QString ProfileFiles::Folder() const
{
    // A remembered folder that has since been removed, or a path that is no folder, is passed
    // over; the home folder serves where the platform names no documents folder.
    const QString remembered = ini_.ReadString(kGeneralSection, kProfileFolderKey, QString());
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

void ProfileFiles::ChooseAndOpen()
{
    if (const QString path = ChooseFile(QStringLiteral("Открыть профиль"), false); !path.isEmpty())
        Open(path);
}

void ProfileFiles::ChooseAndSave()
{
    if (const QString path = ChooseFile(QStringLiteral("Сохранить профиль как"), true); !path.isEmpty())
        SaveAs(path);
}

void ProfileFiles::ChooseAndCompare()
{
    if (const QString path = ChooseFile(QStringLiteral("Сравнить профиль с регулятором"), false);
        !path.isEmpty())
        Compare(path);
}

QString ProfileFiles::ChooseFile(const QString &title, bool forSaving)
{
    QFileDialog dialog(host_.DialogParent(), title, Folder());
    dialog.setObjectName(QStringLiteral("ProfileDialog"));
    dialog.setNameFilters(Filters());
    if (forSaving) {
        // AnyFile accepts a name that does not exist yet, and the suffix is added to a name typed
        // without one: "site" becomes "site.ini".
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("ini"));
        // A profile per site: the controller's serial number is a name the engineer finds again.
        dialog.selectFile(QStringLiteral("KM3040-%1.ini").arg(image_.general.serialNumber));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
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
    // The copies start from the image, so whatever the load leaves untouched keeps its present
    // value when they are assigned back.
    if (!LoadProfile(path, general, loops, error, &taken)) {
        ShowFailure(error);
        return false;
    }
    // Typed entries are dropped before the image changes, so that none is taken later over an
    // opened value. Refill has to follow the assignments, since the pages show what the image
    // holds then.
    pages_.DropPendingEntries();
    image_.general = general;
    image_.loops = loops;
    // Only the groups the load reports are marked; the others keep their provenance, which decides
    // in SaveAs whether they may be written.
    image_.provenance.MarkOpened(taken.Groups());
    pages_.Refill();
    RememberFolder(path);
    host_.SetStatus(QStringLiteral("Профиль открыт: %1").arg(taken.Summary()));
    return true;
}

bool ProfileFiles::SaveAs(const QString &path)
{
    // This comes before the groups are sorted, so that a value still in an editor reaches the
    // image, and its provenance, in time to be saved.
    pages_.TakePendingEntries();
    // Only what was read from this controller, entered or opened: defaults and values carried from an
    // earlier run would be written into a controller as if they were the site's.
    std::vector<GroupId> held, left;
    // Each group goes to exactly one list, in the order of AllGroups: of three groups with the
    // second not seen, held gets the first and third, left the second.
    for (const GroupId id : AllGroups())
        (image_.provenance.Seen(id) ? held : left).push_back(id);
    if (held.empty()) {
        ShowFailure(QStringLiteral("Профиль не сохранён: ни одна часть данных не считана из регулятора, "
                                   "не введена и не открыта из профиля"));
        return false;
    }
    QString error;
    if (!SaveProfile(path, image_.general, image_.loops, error, &held)) {
        ShowFailure(error);
        return false;
    }
    RememberFolder(path);
    QString status = QStringLiteral("Профиль сохранён: %1").arg(QDir::toNativeSeparators(path));
    // A partial save still counts as done; the status names the groups that were left out.
    if (!left.empty())
        status += QStringLiteral("; не сохранены (не считаны, не введены): %1").arg(GroupList(left));
    host_.SetStatus(status);
    return true;
}

bool ProfileFiles::Compare(const QString &path)
{
    if (host_.ExchangeBusy()) // the file is not even opened while the line is busy
        return false;
    SiteSettings profile;
    ProfileContents held;
    QString error;
    if (!LoadProfile(path, profile.general, profile.loops, error, &held)) {
        ShowFailure(error);
        return false;
    }
    // The reads go into a copy: the pages keep showing what the engineer has, whatever the controller holds.
    SiteSettings controller{image_.general, image_.loops};
    // Starts as ok and is replaced only by a failing step, so after the exchange it tells whether
    // the read was complete.
    TransferResult failed{true, {}};
    const bool ran = host_.RunExchange([&] {
        // The first failure ends the read, and its text becomes the status. The steps run inside
        // one exchange, so no other can come between them.
        for (const TransferStep &step : ProfileReadSteps(host_.Line(), controller, &held)) {
            if (const TransferResult result = step.run(); !result.ok) {
                failed = result;
                break;
            }
        }
    });
    // The line can be refused here in spite of the check at the start. Nothing was read then and
    // failed is still ok, so without this test the image's own values would be compared as the
    // controller's.
    if (!ran)
        return false;
    // After a failed step the copy mixes fresh values with those of the image, so no differences
    // are made from it.
    if (!failed.ok) {
        host_.SetStatus(failed.text);
        return false;
    }
    RememberFolder(path);
    ShowDifferences(CompareProfile(controller, profile, held), path);
    return true;
}

void ProfileFiles::ShowDifferences(const std::vector<ProfileDifference> &rows, const QString &path)
{
    // The earlier list goes even when the new comparison finds no difference, so that no outdated
    // one stays open. If the engineer closed it already, the QPointer is null and the delete does
    // nothing.
    delete differences_;
    if (rows.empty()) {
        host_.SetStatus(QStringLiteral("Профиль совпадает с регулятором"));
        QMessageBox box(QMessageBox::Information, QStringLiteral("Профиль"),
                        QStringLiteral("Профиль совпадает с регулятором"), QMessageBox::Ok,
                        host_.DialogParent());
        box.setObjectName(QStringLiteral("ProfileMatches"));
        box.exec();
        return;
    }
    host_.SetStatus(QStringLiteral("Отличий от регулятора: %1").arg(QLocale().toString(int(rows.size()))));

    // Not modal: the engineer may keep the list open beside the pages while deciding what to write.
    auto *dialog = new QDialog(host_.DialogParent());
    dialog->setObjectName(QStringLiteral("ProfileDiffDialog"));
    // Closing the list frees it, and differences_ then becomes null by itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(
        QStringLiteral("Отличия профиля от регулятора: %1").arg(QFileInfo(path).fileName()));
    auto *table = new QTableWidget(static_cast<int>(rows.size()), 4, dialog);
    table->setObjectName(QStringLiteral("tvProfileDiff"));
    table->setAccessibleName(QStringLiteral("Отличия профиля от регулятора"));
    table->setHorizontalHeaderLabels({QStringLiteral("Раздел"), QStringLiteral("Параметр"),
                                      QStringLiteral("В регуляторе"), QStringLiteral("В профиле")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    for (int row = 0; row < table->rowCount(); ++row) {
        const ProfileDifference &difference = rows[static_cast<std::size_t>(row)];
        // The order of the texts has to match the header labels above; the table takes ownership
        // of the items.
        const QString texts[] = {difference.section, difference.caption, difference.controllerText,
                                 difference.profileText};
        for (int column = 0; column < 4; ++column)
            table->setItem(row, column, new QTableWidgetItem(texts[column]));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close has the reject role, so the button box reports it by rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(table);
    layout->addWidget(buttons);
    dialog->resize(760, 420);
    dialog->show();
    differences_ = dialog;
}

// Keeps the absolute folder without the file's name: "/data/a/site.ini" is kept as "/data/a".
void ProfileFiles::RememberFolder(const QString &path)
{
    // Written with the rest of the settings file when the window closes.
    ini_.WriteString(kGeneralSection, kProfileFolderKey, QFileInfo(path).absolutePath());
}

// Returns once the message is dismissed, so a caller answers false only after the reason was
// shown.
void ProfileFiles::ShowFailure(const QString &reason)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Профиль"), reason, QMessageBox::Ok,
                    host_.DialogParent());
    box.setObjectName(QStringLiteral("ProfileFailed"));
    box.exec();
}
