/*
 * Has the controller regulate on temperatures typed by hand, undoes that, and polls one chosen
 * loop. CreateControls has to run before the slots, since it makes the widgets they read. Sending
 * goes from the field texts through BuildTestTempRequest and a question to the line; resetting
 * asks nothing. Both show their result in a label and, on success, change the one flag that
 * HandMark and HandNote report.
 */
#include "testing/TestPage.h"

#include "SerialLine.h"
#include "pages/PageHost.h"
#include "state/StatePolling.h"
#include "widgets/AskToProceed.h"
#include "ui_TestPage.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

TestPage::TestPage(PageHost &host, StatePolling &polling, QWidget *parent)
    : DeferredPage(host, parent), polling_(polling)
{
    setObjectName(QStringLiteral("TabTesting"));
}

// Defined here, where ui_TestPage.h makes Ui::TestPage complete: unique_ptr needs the full type to
// delete it.
TestPage::~TestPage() = default;

void TestPage::CreateControls()
{
    ui_ = std::make_unique<Ui::TestPage>();
    ui_->setupUi(this);
    polling_.AddStateGrid(kStateGridTag, ui_->sgTestingState, ui_->btnStateTesting);
    polling_.SetControlGrid(ui_->sgCtrlState);
    polling_.SetupControlGrid();
    CreateTemperatureFields();
    connect(ui_->btnSetTemp, &QPushButton::clicked, this, &TestPage::SendTestTemperatures);
    connect(ui_->btnResetTemp, &QPushButton::clicked, this, &TestPage::ResetTestTemperatures);
    connect(ui_->btnStateTesting, &QPushButton::clicked, this, &TestPage::ToggleTestPolling);
    AddExchangeControls({ui_->btnSetTemp, ui_->btnResetTemp});
    AddPollingButton(ui_->btnStateTesting);
}

void TestPage::CreateTemperatureFields()
{
    auto *form = new QFormLayout(ui_->boxTestTemps);
    form->setContentsMargins(0, 0, 0, 0);
    // Field i takes its name, label and start text from TestTempFields()[i] and is read back as
    // texts[i], so the order of that table is also the order of the request's texts.
    for (std::size_t i = 0; i < tempFields_.size(); ++i) {
        const TestTempField &field = TestTempFields()[i];
        auto *edit = new QLineEdit(QString::fromUtf8(field.startText), ui_->boxTestTemps);
        edit->setObjectName(QLatin1String(field.name));
        auto *label = new QLabel(QString::fromUtf8(field.label), ui_->boxTestTemps);
        label->setObjectName(QStringLiteral("lbl") + QLatin1String(field.name));
        edit->setAccessibleName(label->text());
        form->addRow(label, edit); // the label becomes the field's buddy
        tempFields_[i] = edit;
    }
    // Tab goes from the polling controls through the fields in their order to the buttons that send them.
    QWidget *previous = ui_->btnStateTesting;
    for (QLineEdit *edit : tempFields_) {
        setTabOrder(previous, edit);
        previous = edit;
    }
    setTabOrder(previous, ui_->btnSetTemp);
    setTabOrder(ui_->btnSetTemp, ui_->btnResetTemp);
}

void TestPage::SendTestTemperatures()
{
    std::array<QString, kTestTempCount> texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = tempFields_[i]->text();
    const TestTempRequest built = BuildTestTempRequest(texts);
    // On a refusal the field texts stay as typed, and the focus goes to the field at refusedField,
    // which has to be a valid index whenever error is set.
    if (!built.error.isEmpty()) {
        ui_->lblTempSend->setText(built.error);
        tempFields_[static_cast<std::size_t>(built.refusedField)]->setFocus();
        return;
    }
    // Written back before the question, so the engineer answers with the built texts in view; they
    // stay in the fields even after a no.
    for (std::size_t i = 0; i < texts.size(); ++i)
        tempFields_[i]->setText(built.texts[i]);
    // The loops are then regulated on these values instead of the sensors' until "Восстановить работу".
    if (!AskToProceed(window(), QStringLiteral("Установить"),
                      QStringLiteral("Регулятор будет работать по тестовым температурам вместо показаний "
                                     "датчиков до нажатия «Восстановить работу». Установить?")))
        return;
    // The function holds built by reference, so RunExchange has to call it before this method
    // returns.
    RunExchange([&] {
        const TransferResult result = SetTestTemps(host_.Line(), built.request);
        ui_->lblTempSend->setText(result.text);
        if (result.ok)
            SetOnTestTemperatures(true);
    });
}

void TestPage::SetOnTestTemperatures(bool on)
{
    if (on == onTestTemperatures_)
        return;
    // Stored before the signal, so that a slot calling HandMark or HandNote at once reads the new
    // state.
    onTestTemperatures_ = on;
    emit HandStateChanged();
}

QString TestPage::HandMark() const
{
    return onTestTemperatures_ ? QStringLiteral(" [тест]") : QString();
}

QString TestPage::HandNote() const
{
    return onTestTemperatures_ ? QStringLiteral("Работа по тестовым температурам") : QString();
}

void TestPage::ResetTestTemperatures()
{
    RunExchange([this] {
        const TransferResult result = ResetTestTemps(host_.Line());
        ui_->lblResetTesting->setText(result.text);
        if (result.ok)
            SetOnTestTemperatures(false);
    });
}

void TestPage::ToggleTestPolling()
{
    // Running polling is stopped without reading the loop field, so a wrong entry there cannot get
    // in the way of stopping.
    if (polling_.IsOn()) {
        polling_.StopFromButton(kStateGridTag);
        return;
    }
    const Checked<std::uint8_t> loop = CheckTestingLoop(ui_->edTestingChn->text());
    if (!loop) {
        ShowError(loop.error);
        return;
    }
    RunExchange([&] { polling_.Toggle(kStateGridTag, *loop.value); });
}

void TestPage::ShowError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    window());
    box.setObjectName(QStringLiteral("TestingLoopError"));
    box.exec();
}
