// Profiles, "О программе" and Qt's own texts through the real window, against the controller simulator
// on a pseudo-terminal.
#include "BuildConfig.h"
#include "IniFile.h"
#include "Profile.h"
#include "ProfileComparison.h"
#include "ProfileData.h"
#include "ReadCommands.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WindowTest.h"
#include "shell/AboutBox.h"
#include "shell/MainWindow.h"
#include "shell/QtTranslations.h"
#include "widgets/StringGrid.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <map>
#include <memory>
#include <string>

namespace {

// What the pages show of a profile, by control: every grid's cells and the fields a profile fills
// (UTF-8, so a failure prints readably).
using Snapshot = std::map<std::string, std::string>;

// Flattens the window into name-to-text pairs, so two states compare with a single EXPECT_EQ and a
// mismatch prints the control that differs. A field or list that is not found adds no key.
Snapshot Shown(MainWindow &form)
{
    // The search below finds existing children only, so the page controls must be made first.
    // Otherwise a page not yet visited would be absent from the map, and two snapshots would
    // differ by keys rather than by values.
    MakePageControls(&form);
    Snapshot shown;
    // Grids are found by type and keyed by object name, so a grid added to a page joins the
    // comparison by itself as long as its name is unique; two grids of one name would overwrite
    // each other in the map.
    for (const StringGrid *grid : form.findChildren<StringGrid *>()) {
        QStringList cells;
        // Cells go row by row although Cells() takes the column first: a grid of 2 by 2 gives
        // Cells(0,0)|Cells(1,0)|Cells(0,1)|Cells(1,1).
        for (int row = 0; row < grid->RowCount(); ++row)
            for (int col = 0; col < grid->ColCount(); ++col)
                cells << grid->Cells(col, row);
        shown[grid->objectName().toStdString()] = cells.join(QLatin1Char('|')).toStdString();
    }
    for (const char *name : {"edSerial", "edPassword", "edNetAddr", "edFlow1", "edFlow2", "edFlow3"})
        if (const auto *field = form.findChild<QLineEdit *>(QString::fromLatin1(name)))
            shown[name] = field->text().toStdString();
    // Lists are compared by the text the user sees, not by index.
    for (const char *name : {"cbFlow1", "cbFlow2", "cbFlow3"})
        if (const auto *list = form.findChild<QComboBox *>(QString::fromLatin1(name)))
            shown[name] = list->currentText().toStdString();
    return shown;
}

// What a window shows that starts with the profile as its settings file (on no port).
Snapshot ShownAtStartWith(const QString &profilePath)
{
    // The second window gets a settings file of its own, so it does not disturb the file of the
    // window under test. QFile::copy does not overwrite, so nothing may exist at this path yet.
    TempSettings settings;
    QFile::copy(profilePath, settings.Path());
    IniFile ini(settings.Path());
    ini.Load();
    // The copy is edited so that this window stays off the simulator's line: port 0 is selected,
    // and COM1 to COM12 are pointed at MissingDevice paths whatever the profile said about ports.
    ini.WriteInteger(Q("General"), Q("COM port"), 0);
    for (int n = 1; n <= 12; ++n)
        ini.WriteString(Q("Ports"), QStringLiteral("COM%1").arg(n), MissingDevice(n));
    // The window receives nothing but the path, so the edits have to be on disk before it is
    // constructed.
    EXPECT_TRUE(ini.Save());
    MainWindow form(settings.Path());
    return Shown(form);
}

// Fixture with one real window connected to the simulator, a settings file and a temporary folder
// for profiles. The tests call Open() themselves, which lets them change the simulator's state
// before the window connects.
class ProfileWindow : public ::testing::Test {
  protected:
    // Destroys the window while the simulator, the settings file and the message box watcher it
    // works with are still alive.
    void TearDown() override { form_.reset(); }

    // Has to run before Get(), Captions() or ReadGeneral(), which all use form_. It returns void
    // because the ASSERT macros leave the function with a plain return.
    void Open()
    {
        form_ = ShowWindowOn(controller_, settings_);
        form_->activateWindow();
        // Typing and focus changes in the tests reach the right widget only in an active window,
        // and activation is asynchronous, so it is waited for.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        ASSERT_EQ(form_->OpenPortNumber(), 1);
        MakePageControls(form_.get()); // every page has been visited: a profile refills what they show
    }
    QString PathOf(const QString &name) const { return dir_.filePath(name); }
    // A profile file of the site.
    QString Written(const QString &name, const SiteData &site) const
    {
        // The function returns a value, so it can use EXPECT but not ASSERT: the path comes back
        // even when saving failed, and the failure is recorded with the reason from SaveProfile.
        QString error;
        EXPECT_TRUE(SaveProfile(PathOf(name), site.general, site.loops, error)) << error.toStdString();
        return PathOf(name);
    }
    template <class T> T *Get(const char *name) { return Control<T>(form_.get(), name); }
    // The general data read from the controller: a profile holds only what was read, entered or opened.
    void ReadGeneral()
    {
        // The status is compared right after the click, so the whole read has to finish inside the
        // button's handler.
        QTest::mouseClick(Get<QPushButton>("btnCommonRD"), Qt::LeftButton);
        ASSERT_EQ(form_->Status(), QStringLiteral("Данные считаны из регулятора"));
    }
    void ClickCell(StringGrid *grid, int col, int row)
    {
        // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
        // table. The model's index takes the row first, the reverse of StringGrid's column and
        // row.
        QTableWidget *table = grid->Table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, col)).center());
    }
    QStringList Captions(const char *grid)
    {
        // Column 0 holds the row captions. They depend on what a loop controls, so comparing two
        // lists shows whether a grid was rebuilt for another loop type.
        QStringList captions;
        StringGrid *g = Get<StringGrid>(grid);
        for (int row = 0; row < g->RowCount(); ++row)
            captions << g->Cells(0, row);
        return captions;
    }

    SimulatedController controller_;
    TempSettings settings_;
    QTemporaryDir dir_;
    // Records message boxes in the order shown, with text and icon. The tests also count them, to
    // prove that no further box appeared.
    MessageBoxWatcher boxes_;
    // Declared last, so even without TearDown the window would be destroyed before the members it
    // depends on.
    std::unique_ptr<MainWindow> form_;
};

TEST_F(ProfileWindow, TheMenusOfferProfilesAndAbout)
{
    Open();
    QStringList file;
    // An item becomes its object name, a space and its caption, such as "N5 Выход"; a separator
    // becomes "-". One list therefore checks names, captions and order together.
    for (const QAction *item : Get<QMenu>("menuFile")->actions())
        file << (item->isSeparator() ? QStringLiteral("-")
                                     : item->objectName() + QLatin1Char(' ') + item->text());
    // The object names matter as much as the captions: the tests below trigger OpenProfile,
    // SaveProfileAs and CompareProfile by name.
    EXPECT_EQ(file,
              (QStringList{Q("OpenProfile Открыть профиль…"), Q("SaveProfileAs Сохранить профиль как…"),
                           Q("CompareProfile Сравнить профиль с регулятором…"), Q("-"), Q("N5 Выход")}));
    const QList<QAction *> help = Get<QMenu>("menuHelp")->actions();
    // A fatal check, because the next lines index the list and a shorter menu would be read past
    // its end.
    ASSERT_EQ(help.size(), 2);
    EXPECT_EQ(help[0]->objectName(), Q("Guide"));
    EXPECT_EQ(help[1]->objectName(), Q("About"));
    EXPECT_EQ(help[1]->text(), Q("О программе"));
}

TEST_F(ProfileWindow, AnOpenedProfileFillsEveryPageAsAtStartAndSendsNothing)
{
    Open();
    // The sites are told apart by number, which also shows in the serial number: Site(2) has 40002
    // and Site(4) has 40004.
    const SiteData site = Site(2);
    const QString path = Written(Q("site.ini"), site);
    // Taken before the profile is opened, so the later comparison can show that the captions
    // changed with the loop type.
    const QStringList heatingCaptions = Captions("sgState2");
    // Counted after connecting, so whatever was sent at start is included and an equal count at
    // the end means that opening the profile sent nothing.
    const std::size_t sent = controller_.Commands().size();

    ASSERT_TRUE(form_->Profiles().Open(path));
    // Lets pending events run before the checks, so that a command sent with a delay would still
    // be counted.
    Pump(300);
    // The same file taken by two routes, opened in a running window and read as settings at start,
    // has to give the same text in every control compared.
    EXPECT_EQ(Shown(*form_), ShownAtStartWith(path));
    EXPECT_EQ(form_->Image().loops, site.loops);
    EXPECT_EQ(form_->Image().general.holidays, site.general.holidays);
    EXPECT_EQ(Get<QLineEdit>("edSerial")->text(), Q("40002"));
    EXPECT_NE(Captions("sgState2"), heatingCaptions); // loop 2 now controls ventilation
    EXPECT_EQ(form_->Status(), Q("Профиль открыт: общие данные, контур 1, контур 2, контур 3"));
    EXPECT_EQ(controller_.Commands().size(), sent);
    EXPECT_TRUE(boxes_.Seen().empty());
}

// What a profile does not hold keeps what the pages showed; a section cut short changes nothing.
TEST_F(ProfileWindow, APartialProfileKeepsWhatItDoesNotHold)
{
    Open();
    // Site(4) is the base and Site(6) supplies the files opened over it, so the number a value
    // matches tells whether it was kept or replaced.
    ASSERT_TRUE(form_->Profiles().Open(Written(Q("site.ini"), Site(4))));
    QFile full(Written(Q("other.ini"), Site(6)));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray text = full.readAll();
    // The QFile is local to the lambda, so the content is flushed and the file closed by the time
    // the path is used.
    const auto write = [this](const QString &name, const QByteArray &content) {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return PathOf(name);
    };
    // Keeps the whole of [Loop1Params], and [General] without its SerNumber, Password and LinkAddr
    // lines. The general data is thus present but incomplete, and loop 1 has parameters but no
    // schedule.
    const QString partial = write(
        Q("partial.ini"), KeptLines(text, [](const QByteArray &section, const QByteArray &line) {
            return section == "Loop1Params" || (section == "General" && !line.startsWith("SerNumber") &&
                                                !line.startsWith("Password") && !line.startsWith("LinkAddr"));
        }));
    // Ends the file just before Day3_point1_time of the loop 2 schedule. The search starts at the
    // section header, so the same key in a section further up would not be hit.
    const QString cut =
        write(Q("cut.ini"), text.left(text.indexOf("Day3_point1_time", text.indexOf("[Loop2Schedule]"))));
    const std::size_t sent = controller_.Commands().size();

    ASSERT_TRUE(form_->Profiles().Open(partial));
    // A loop is named in the status as soon as one of its sections was taken: loop 1 appears here
    // although its schedule still comes from Site(4).
    EXPECT_EQ(form_->Status(), Q("Профиль открыт: общие данные, контур 1"));
    EXPECT_EQ(Get<QLineEdit>("edSerial")->text(), Q("40004"));
    EXPECT_EQ(form_->Image().general.password, Site(4).general.password);
    EXPECT_EQ(form_->Image().general.holidays, Site(6).general.holidays);
    EXPECT_EQ(form_->Image().loops[0].params, Site(6).loops[0].params);
    EXPECT_EQ(form_->Image().loops[0].schedule, Site(4).loops[0].schedule);
    EXPECT_EQ(form_->Image().loops[2], Site(4).loops[2]);

    // Taken after the partial profile, so the comparison below covers a mix of both sites and not
    // simply the values of one file.
    const Snapshot before = Shown(*form_);
    const auto image = form_->Image().loops;
    // All or nothing: the complete sections ahead of the cut are not applied either, which is why
    // the snapshot and the loops must both be unchanged.
    EXPECT_FALSE(form_->Profiles().Open(cut));
    // One box in total, so the two successful openings before this one showed none.
    ASSERT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_TRUE(boxes_.Seen().back().text.startsWith(
        Q("Раздел [Loop2Schedule] профиля неполон: нет ключа Day3_point1_time")));
    EXPECT_EQ(Shown(*form_), before);
    EXPECT_EQ(form_->Image().loops, image);
    EXPECT_EQ(controller_.Commands().size(), sent);
}

TEST_F(ProfileWindow, ASavedProfileBringsBackWhatThePagesHeld)
{
    Open();
    ASSERT_TRUE(form_->Profiles().Open(Written(Q("first.ini"), Site(2))));
    const std::size_t sent = controller_.Commands().size();

    // A serial number still being typed is taken, as when the window closes.
    auto *serial = Get<QLineEdit>("edSerial");
    // With the old text selected, the typed digits replace 40002 instead of being added to it. The
    // focus stays in the field, so no focus change has taken the entry when SaveAs runs.
    serial->setFocus();
    serial->selectAll();
    QTest::keyClicks(serial, Q("12345"));
    const QString saved = PathOf(Q("saved.ini"));
    ASSERT_TRUE(form_->Profiles().SaveAs(saved));
    EXPECT_EQ(form_->Status(), Q("Профиль сохранён: ") + QDir::toNativeSeparators(saved));
    SiteData fromFile;
    QString error;
    // Reads the file back without the window, so a wrong file cannot be hidden by what the pages
    // happen to show.
    ASSERT_TRUE(LoadProfile(saved, fromFile.general, fromFile.loops, error));
    EXPECT_EQ(fromFile.general.serialNumber, 12345);
    EXPECT_EQ(fromFile.loops, Site(2).loops);
    const Snapshot shownWhenSaved = Shown(*form_);

    // Other values, and an entry left open in a loop grid: opening the profile drops it.
    ASSERT_TRUE(form_->Profiles().Open(Written(Q("other.ini"), Site(7))));
    // Guards the check further down: if Site(7) looked the same as the saved state, finding that
    // state again would prove nothing.
    EXPECT_NE(Shown(*form_), shownWhenSaved);
    // The page has to be in front, since the click needs a visible cell and the editor opens over
    // it.
    form_->findChild<QTabWidget *>(Q("PageControl1"))->setCurrentWidget(Get<QWidget>("TabLoop1"));
    ClickCell(Get<StringGrid>("sgParamsLoop1"), 1, 3);
    auto *editor = Get<QLineEdit>("edParam");
    ASSERT_TRUE(editor->isVisible());
    // No Enter follows, so the entry is still pending when the profile is opened.
    QTest::keyClicks(editor, Q("99"));

    ASSERT_TRUE(form_->Profiles().Open(saved));
    EXPECT_FALSE(editor->isVisible());
    Get<QWidget>("sgBack1")->setFocus(); // leaving the grid takes nothing now
    Pump(50);
    EXPECT_EQ(Shown(*form_), shownWhenSaved);
    // The restored state is also compared with a window started on the saved file, so both routes
    // agree on the typed serial number too.
    EXPECT_EQ(Shown(*form_), ShownAtStartWith(saved));
    EXPECT_EQ(form_->Image().loops, Site(2).loops);
    EXPECT_EQ(form_->Image().general.serialNumber, 12345);
    // The count spans the typing, the saving and both later openings: none of them may talk to the
    // controller.
    EXPECT_EQ(controller_.Commands().size(), sent);
}

TEST_F(ProfileWindow, AFileThatCannotBeOpenedChangesNothing)
{
    Open();
    ASSERT_TRUE(form_->Profiles().Open(Written(Q("site.ini"), Site(4))));
    // A readable file in the right format, but with a port entry and no controller data. It is
    // closed before use so that its text is on disk.
    QFile notes(PathOf(Q("notes.ini")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
    notes.close();
    const Snapshot before = Shown(*form_);
    const auto loops = form_->Image().loops;
    // The reason goes into a message box, and the status bar keeps the message of the last
    // successful action.
    const QString status = form_->Status();

    const std::pair<QString, QString> cases[] = {
        {PathOf(Q("missing.ini")), Q("Профиль не прочитан: ")},
        {PathOf(Q("notes.ini")), Q("В файле нет данных контроллера: ")},
    };
    for (const auto &[path, reason] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(form_->Profiles().Open(path));
        ASSERT_FALSE(boxes_.Seen().empty());
        // The text is compared whole, so the path has to appear with the platform's own
        // separators.
        EXPECT_EQ(boxes_.Seen().back().text, reason + QDir::toNativeSeparators(path));
        EXPECT_EQ(boxes_.Seen().back().icon, QMessageBox::Warning);
        EXPECT_EQ(Shown(*form_), before);
        EXPECT_EQ(form_->Image().loops, loops);
        EXPECT_EQ(form_->Status(), status);
    }
    // One box for each of the two cases, and none from opening site.ini at the beginning.
    EXPECT_EQ(boxes_.Seen().size(), 2u);
}

TEST_F(ProfileWindow, TheLastFolderIsKeptInTheSettingsFile)
{
    Open();
    // The Cyrillic folder name checks that the path survives being written to the settings file
    // and read back.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(Q("Объекты")));
    const QString folder = PathOf(Q("Объекты"));
    // A profile holds only what was seen, so something has to be read before there is anything to
    // save.
    ReadGeneral();
    ASSERT_TRUE(form_->Profiles().SaveAs(folder + Q("/школа.ini")));
    EXPECT_EQ(form_->Profiles().Folder(), folder);
    // Closing the window comes before the look into the settings file, so a value written on
    // closing is there as well.
    form_.reset();
    EXPECT_EQ(settings_.Value(Q("General"), Q("ProfileFolder")), folder);

    // A new window on the same file knows the folder only from the settings.
    MainWindow again(settings_.Path());
    EXPECT_EQ(again.Profiles().Folder(), folder);
}

TEST_F(ProfileWindow, TheMenuItemsGoThroughAFileDialog)
{
    Open();
    const QString site = Written(Q("site.ini"), Site(2));
    ReadGeneral();
    ASSERT_TRUE(form_->Profiles().SaveAs(PathOf(Q("first.ini")))); // remembers the folder
    {
        // The answer has to be in place before trigger(), because the dialog is shown and answered
        // inside that call; what it saw of the dialog is checked afterwards.
        FileDialogAnswer answer(Q("site.ini"));
        Get<QAction>("OpenProfile")->trigger();
        EXPECT_EQ(answer.objectName, Q("ProfileDialog"));
        EXPECT_EQ(answer.folder, dir_.path());
        EXPECT_EQ(answer.filters, (QStringList{Q("Профили (*.ini *.INI)"), Q("Все файлы (*)")}));
    }
    EXPECT_EQ(form_->Status(), Q("Профиль открыт: общие данные, контур 1, контур 2, контур 3"));
    EXPECT_EQ(form_->Image().loops, Site(2).loops);
    {
        // The name is given without an extension, and the file checked below is котельная.ini, so
        // the suffix is added on the way.
        FileDialogAnswer answer(Q("котельная"));
        Get<QAction>("SaveProfileAs")->trigger();
        // The suggestion is built from the serial number in the image, 40002 from the profile just
        // opened.
        EXPECT_EQ(answer.suggested, Q("KM3040-40002.ini"));
    }
    const QString saved = PathOf(Q("котельная.ini"));
    EXPECT_EQ(form_->Status(), Q("Профиль сохранён: ") + QDir::toNativeSeparators(saved));
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(boxes_.Seen().empty());
}

// The controller read into a copy and compared: one parameter changed in the controller is the one row;
// the window's image stays, and the controller receives reads only.
TEST_F(ProfileWindow, ComparingAProfileListsWhatDiffersAndSendsOnlyReads)
{
    // Set before the window connects. T_max is in tenths of a degree: 805 is shown as 80,5 in the
    // list below.
    controller_.With([](km3040::State &state) {
        state.loops[0].params.mode = 0x02; // heating
        state.loops[0].params.T_max = 805;
    });
    Open();
    // Reads the controller over the window's own line into a separate object. The window's image
    // is not filled by these steps, so ReadGeneral() is still needed before SaveAs().
    SiteSettings read;
    for (const TransferStep &step : ProfileReadSteps(form_->Line(), read))
        ASSERT_TRUE(step.run().ok) << step.name.toStdString();
    QString error;
    const QString path = PathOf(Q("site.ini"));
    ASSERT_TRUE(SaveProfile(path, read.general, read.loops, error)) << error.toStdString();
    ReadGeneral();
    controller_.Controller().ClearRequests();
    ASSERT_TRUE(form_->Profiles().SaveAs(PathOf(Q("first.ini")))); // remembers the folder
    const auto loops = form_->Image().loops;
    const auto holidays = form_->Image().general.holidays;
    // From here on the recorded commands come after the preparation, so the check for reads does
    // not include its traffic.
    controller_.Controller().ClearRequests();

    {
        FileDialogAnswer answer(Q("site.ini"));
        Get<QAction>("CompareProfile")->trigger();
        EXPECT_EQ(answer.objectName, Q("ProfileDialog"));
        EXPECT_EQ(answer.folder, dir_.path());
    }
    // With no differences the result is a message box and no list dialog is left behind.
    ASSERT_EQ(boxes_.Texts(), QStringList{Q("Профиль совпадает с регулятором")});
    EXPECT_EQ(form_->findChild<QDialog *>(Q("ProfileDiffDialog")), nullptr);

    // Changes the controller alone: it now holds 755 while the file still holds 805, which gives
    // the row with 75,5 and 80,5.
    controller_.With([](km3040::State &state) { state.loops[0].params.T_max = 755; });
    ASSERT_TRUE(form_->Profiles().Compare(path));
    // The list is found after Compare() has returned, so the dialog does not block the caller
    // while it is open.
    auto *dialog = form_->findChild<QDialog *>(Q("ProfileDiffDialog"));
    ASSERT_NE(dialog, nullptr);
    auto *table = Control<QTableWidget>(dialog, "tvProfileDiff");
    EXPECT_EQ(table->accessibleName(), Q("Отличия профиля от регулятора"));
    QStringList headers, cells;
    for (int column = 0; column < table->columnCount(); ++column)
        headers << table->horizontalHeaderItem(column)->text();
    // The rows are flattened into one list of four cells each, so comparing it with four expected
    // texts also proves that there is a single row.
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->item(row, column)->text();
    EXPECT_EQ(headers, (QStringList{Q("Раздел"), Q("Параметр"), Q("В регуляторе"), Q("В профиле")}));
    EXPECT_EQ(cells, (QStringList{Q("Контур 1: Параметры контура"),
                                  Q("Макс.температура смеш.теплоносителя, °C"), Q("75,5"), Q("80,5")}));
    EXPECT_EQ(form_->Status(), Q("Отличий от регулятора: 1"));
    EXPECT_EQ(form_->Image().loops, loops);
    EXPECT_EQ(form_->Image().general.holidays, holidays);
    EXPECT_FALSE(controller_.Commands().empty());
    EXPECT_TRUE(OnlyReads(controller_.Commands()));
    // The controller keeps its own value: comparing does not bring it into line with the profile.
    EXPECT_EQ(controller_.With([](km3040::State &state) { return state.loops[0].params.T_max; }), 755);
    dialog->close();
    // Lets the closed dialog be deleted, because the next part expects to find none under that
    // name.
    Pump(50);

    // A failed read: its outcome in the status bar, no list.
    controller_.Controller().AddFault(CMD_PARAMS1_RD,
                                      km3040::Fault{km3040::FaultKind::Refuse, 0, km3040::kAlways});
    EXPECT_FALSE(form_->Profiles().Compare(path));
    EXPECT_TRUE(form_->Status().contains(Q("Ошибка"))) << form_->Status().toStdString();
    EXPECT_EQ(form_->findChild<QDialog *>(Q("ProfileDiffDialog")), nullptr);
    // Still the one box from the matching comparison: a failed read is reported in the status bar
    // alone.
    EXPECT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_EQ(form_->Image().loops, loops);
}

TEST_F(ProfileWindow, AboutTellsVersionBuildAndFiles)
{
    Open();
    Get<QAction>("About")->trigger();
    ASSERT_EQ(boxes_.Seen().size(), 1u);
    const QString text = boxes_.Seen()[0].text;
    EXPECT_TRUE(text.startsWith(Q("Управление КМ-3040 (HeatPilot)\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(Q("Версия: ") + Q(HEATPILOT_VERSION))) << text.toStdString();
    EXPECT_TRUE(text.contains(Q("Сборка: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(Q("Файл настроек: ") + QDir::toNativeSeparators(settings_.Path())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(Q("Папка экспорта: "))) << text.toStdString();

    // The path contains <b>, which rich text would swallow as a tag. Plain text format shows it
    // literally.
    const std::unique_ptr<QMessageBox> box = NewAboutBox(nullptr, Q("/a/<b>.INI"), Q("/c"));
    EXPECT_EQ(box->objectName(), Q("AboutBox"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(box->text().contains(Q("Файл настроек: /a/<b>.INI")));
}

TEST(QtTranslations, QtsOwnTextsFollowTheLocale)
{
    const struct {
        QLocale locale;
        const char *cancel;
        const char *copy;
    } cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), "Отмена", "&Копировать"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Cancel", "&Copy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cancel);
        // Installed before the message box and the menu are created, because they take their texts
        // at that moment.
        QTranslator *translator = InstallQtTranslations(*QCoreApplication::instance(), c.locale);
        QMessageBox box(QMessageBox::Question, Q("t"), Q("?"), QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), Q(c.cancel));
        QLineEdit edit;
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        // Qt may append the shortcut after a tab, as in "&Copy\tCtrl+C", so only the part before
        // the tab is compared.
        for (const QAction *item : menu->actions())
            items << item->text().section(QLatin1Char('\t'), 0, 0);
        EXPECT_TRUE(items.contains(Q(c.copy))) << items.join(QLatin1Char('|')).toStdString();
        // The pointer may be null, when no translator was installed. Otherwise it is removed and
        // then deleted, so the next locale starts without the previous texts.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
}

} // namespace
