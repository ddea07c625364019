// The window in front of a site: Debian's ser2net (RFC 2217) before three simulated controllers on one
// line (addresses 1..3, serial numbers 3125..3127). The controller search and its choice, the line
// address in the settings file, and the gateway going away during an archive read. Behind the tests' own
// gateway: an adapter that echoes, and a gateway that is busy.
#include "GatewaySite.h"
#include "SerialLine.h"
#include "Utf8.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

class WindowAtASite : public ::testing::Test {
  protected:
    void TearDown() override { form_.reset(); }

    // The window on a settings file whose COM1 is the gateway, with these [General] keys.
    void Open(const QString &generalKeys = QStringLiteral("LineAddress=1\n"))
    {
        settings_.Write(QStringLiteral("[General]\nCOM port=1\n") + generalKeys + PortsSection({{1, site_->Url()}}));
        Reopen();
    }
    // A new window on the settings file as it is.
    void Reopen()
    {
        form_ = std::make_unique<MainWindow>(settings_.Path());
        form_->show();
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }

    template <class T> T *Get(const char *name) { return Control<T>(form_.get(), name); }
    QString LineText() { return Get<QLabel>("lblLine")->text(); }

    // Triggers the window's action and, while the dialog it opens runs modal, drives it; the dialog is
    // closed afterwards whatever the driver did.
    void WithDialog(const char *action, const char *dialog, const std::function<void(QDialog *)> &drive)
    {
        bool driven = false;
        QTimer::singleShot(0, form_.get(), [&] {
            auto *box = form_->findChild<QDialog *>(QString::fromLatin1(dialog));
            ASSERT_TRUE(WaitFor([&] {
                box = form_->findChild<QDialog *>(QString::fromLatin1(dialog));
                return box && box->isVisible();
            })) << "no dialog " << dialog;
            drive(box);
            driven = true;
            if (box->isVisible())
                box->reject();
        });
        Get<QAction>(action)->trigger();
        EXPECT_TRUE(driven);
    }

    // Reads the general page ("Читать") and answers the serial number shown.
    QString ReadSerial()
    {
        Get<QTabWidget>("PageControl1")->setCurrentIndex(0);
        Get<QLineEdit>("edSerial")->clear();
        QTest::mouseClick(Get<QPushButton>("btnCommonRD"), Qt::LeftButton);
        return Get<QLineEdit>("edSerial")->text();
    }

    // A test may put another site in its place before Open.
    std::unique_ptr<GatewaySite> site_ = std::make_unique<GatewaySite>(gateway::Ser2Net::Mode::Rfc2217);
    TempSettings settings_;
    MessageBoxWatcher boxes_;
    std::unique_ptr<MainWindow> form_;
};

TEST_F(WindowAtASite, SearchListsTheThreeControllersAndTheChoiceIsTheLineAddress)
{
    Open();
    EXPECT_EQ(ReadSerial(), Q("3125"));
    WithDialog("actScanControllers", "dlgControllerScan", [&](QDialog *dialog) {
        auto *choose = Control<QPushButton>(dialog, "btnScanChoose");
        auto *table = Control<QTableWidget>(dialog, "tblControllers");
        // The list fills as the controllers answer, long before the last address is asked.
        ASSERT_TRUE(WaitFor([&] { return table->rowCount() == 3; }, 30000));
        EXPECT_TRUE(Control<QPushButton>(dialog, "btnScanCancel")->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return choose->isEnabled(); }, 60000));
        ASSERT_EQ(table->rowCount(), 3);
        int row2 = -1;
        for (int row = 0; row < table->rowCount(); ++row) {
            EXPECT_EQ(table->item(row, 0)->text(), QString::number(row + 1));
            EXPECT_EQ(table->item(row, 1)->text(), QString::number(3125 + row));
            EXPECT_FALSE(table->item(row, 2)->text().isEmpty()) << row;
            if (table->item(row, 0)->text() == Q("2"))
                row2 = row;
        }
        EXPECT_EQ(Control<QProgressBar>(dialog, "pbScan")->value(), 127);
        EXPECT_FALSE(Control<QPushButton>(dialog, "btnScanCancel")->isEnabled());
        table->selectRow(row2);
        QTest::mouseClick(choose, Qt::LeftButton);
    });
    EXPECT_EQ(form_->Line().Address(), 2);
    EXPECT_TRUE(WaitFor([&] { return LineText().contains(Q("адрес 2")); })) << LineText().toStdString();
    EXPECT_EQ(ReadSerial(), Q("3126"));
    // The 124 silent addresses of the search are not the chosen controller's failures (what the search
    // learnt of the link, a late answer on a loaded machine, may follow).
    EXPECT_TRUE(WaitFor([&] { return LineText().contains(Q("адрес 2: Связь есть")); })) << LineText().toStdString();
}

TEST_F(WindowAtASite, CancelStopsTheSearchAndKeepsTheAddress)
{
    Open();
    WithDialog("actScanControllers", "dlgControllerScan", [&](QDialog *dialog) {
        auto *progress = Control<QProgressBar>(dialog, "pbScan");
        auto *cancel = Control<QPushButton>(dialog, "btnScanCancel");
        ASSERT_TRUE(WaitFor([&] { return progress->value() >= 5; }, 30000));
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return !cancel->isEnabled(); }, 10000));
        // The bar stays at the last address asked.
        EXPECT_LT(progress->value(), 127);
        EXPECT_TRUE(Control<QLabel>(dialog, "lblScan")->text().startsWith(Q("Поиск прерван.")));
        // Those found before the cancel can be chosen; closing chooses none.
        const int found = Control<QTableWidget>(dialog, "tblControllers")->rowCount();
        EXPECT_EQ(Control<QPushButton>(dialog, "btnScanChoose")->isEnabled(), found > 0);
        QTest::mouseClick(Control<QPushButton>(dialog, "btnScanClose"), Qt::LeftButton);
    });
    EXPECT_EQ(form_->Line().Address(), 1);
    // The window has the line again.
    EXPECT_EQ(ReadSerial(), Q("3125"));
}

TEST_F(WindowAtASite, GatewayGoneDuringAnArchiveReadEndsTheReadAndTheWindowGoesOn)
{
    Open(QStringLiteral("LineAddress=3\n"));
    Get<QTabWidget>("PageControl1")->setCurrentWidget(Get<QWidget>("TabState1"));
    QTest::mouseClick(Get<QPushButton>("btnGetArch1"), Qt::LeftButton);
    ASSERT_TRUE(form_->ArchReadRun());
    ASSERT_TRUE(WaitFor([&] { return Get<QProgressBar>("ProgressBar1")->value() >= 5; }, 30000));

    site_->StopGateway();
    // The block that went unanswered ends the read within its wait, not never.
    ASSERT_TRUE(WaitFor([&] { return !form_->ArchReadRun(); }, 15000));
    const QString status = form_->Status();
    EXPECT_TRUE(status.startsWith(Q("Ошибка приема")) || status.startsWith(Q("Ошибка передачи")) ||
                status.startsWith(Q("Ошибка чтения блока данных")))
        << status.toStdString();
    for (const char *button : {"btnGetArch1", "btnGetStateArch1", "btnCommonRD"})
        EXPECT_TRUE(Get<QPushButton>(button)->isEnabled()) << button;
    EXPECT_TRUE(Get<QWidget>("COMSelector")->isEnabled());

    // Once a gateway is back, choosing the port again reaches the controller.
    site_->RestartGateway();
    Get<QAction>("rgCOM1")->trigger();
    EXPECT_EQ(form_->OpenPortNumber(), 1);
    EXPECT_EQ(ReadSerial(), Q("3127"));
}

TEST_F(WindowAtASite, LineAddressIsKeptInTheSettingsFile)
{
    Open();
    WithDialog("actLineAddress", "dlgLineAddress", [&](QDialog *dialog) {
        auto *address = Control<QSpinBox>(dialog, "spnLineAddress");
        EXPECT_EQ(address->value(), 1);
        EXPECT_EQ(address->maximum(), 127);
        address->setValue(3);
        dialog->accept();
    });
    EXPECT_TRUE(WaitFor([&] { return LineText().contains(Q("адрес 3")); })) << LineText().toStdString();
    EXPECT_EQ(ReadSerial(), Q("3127"));
    form_.reset();
    EXPECT_EQ(settings_.Value(Q("General"), Q("LineAddress")), Q("3"));

    // A new window takes the address from the file.
    Reopen();
    EXPECT_EQ(form_->Line().Address(), 3);
    EXPECT_TRUE(WaitFor([&] { return LineText().contains(Q("адрес 3")); })) << LineText().toStdString();
    EXPECT_EQ(ReadSerial(), Q("3127"));
}

TEST_F(WindowAtASite, LineAddressOutOfRangeInTheFileCountsAsNone)
{
    for (const char *value : {"128", "-1", "1000", "два"}) {
        SCOPED_TRACE(value);
        Open(Q("LineAddress=") + Q(value) + Q("\n"));
        EXPECT_EQ(form_->Line().Address(), 0);
        EXPECT_FALSE(LineText().contains(Q("адрес"))) << LineText().toStdString();
        form_.reset();
        EXPECT_EQ(settings_.Value(Q("General"), Q("LineAddress")), Q("0"));
    }
}

TEST_F(WindowAtASite, AnEchoingAdapterWorksAndTheIndicatorSaysSo)
{
    site_ = std::make_unique<GatewaySite>(gateway::TestGatewayBehaviour{std::chrono::milliseconds(0), true, std::nullopt});
    Open();
    EXPECT_EQ(ReadSerial(), Q("3125"));
    EXPECT_TRUE(WaitFor([&] { return LineText().endsWith(Q("Связь есть; адаптер возвращает эхо")); }))
        << LineText().toStdString();
}

TEST_F(WindowAtASite, ABusyGatewayIsNamedWithItsWordsAndThePortCloses)
{
    site_ = std::make_unique<GatewaySite>(
        gateway::TestGatewayBehaviour{std::chrono::milliseconds(0), false, std::string("Port already in use\r\n")});
    Open();
    ReadSerial();
    const QString host = site_->Url().mid(QStringLiteral("tcp://").size());
    EXPECT_TRUE(WaitFor([&] {
        return form_->Status() == Q("Шлюз %1 закрыл соединение: Port already in use; порт COM1 закрыт").arg(host);
    })) << form_->Status().toStdString();
    EXPECT_TRUE(LineText().endsWith(Q("Порт закрыт"))) << LineText().toStdString();
}

} // namespace
