/*
 * Adds three line items to a menu and applies their dialogs' answers to the host's serial line. An
 * address or a delay takes effect when its dialog is accepted. A scan is refused while the port is
 * closed or an archive is being read, and runs between ScanRunning(true) and ScanRunning(false),
 * so that listeners can keep off the line.
 */
#include "line/LineMenu.h"

#include "IniFile.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "line/LineDialogs.h"
#include "pages/PageHost.h"

#include <QAction>
#include <QMenu>

// The base takes window.parent before window is moved into window_; that widget owns this object.
LineMenu::LineMenu(QMenu &menu, Window window) : QObject(window.parent), window_(std::move(window))
{
    menu.addSeparator();
    QAction *address = menu.addAction(QStringLiteral("Адрес на линии…"));
    address->setObjectName(QStringLiteral("actLineAddress"));
    connect(address, &QAction::triggered, this, &LineMenu::EditLineAddress);
    QAction *scan = menu.addAction(QStringLiteral("Поиск регуляторов…"));
    scan->setObjectName(QStringLiteral("actScanControllers"));
    connect(scan, &QAction::triggered, this, &LineMenu::ScanControllers);
    QAction *delay = menu.addAction(QStringLiteral("Задержка линии…"));
    delay->setObjectName(QStringLiteral("actLinkDelay"));
    connect(delay, &QAction::triggered, this, &LineMenu::EditLinkDelay);
    actions_ = {address, scan, delay};
}

void LineMenu::EditLinkDelay()
{
    const LineStatus status = window_.host.Line().Status();
    // A line that is not closed names its own port; otherwise the port chosen in the menu counts,
    // where 0 means none.
    const int port = status.state != LineState::Closed ? status.portNumber : window_.chosenPort();
    if (port == 0) {
        window_.host.SetStatus(QStringLiteral("Порт не выбран: задержка линии задается для порта"));
        return;
    }
    LinkDelayDialog dialog(PortName(port), window_.host.Line().LinkDelay(), status.suggestedLinkDelayMs,
                           window_.parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Set on the line for use now, and in the settings under this port's number.
    window_.host.Line().SetLinkDelay(dialog.Delay());
    SetPortLinkDelay(window_.settings, port, dialog.Delay());
}

void LineMenu::EditLineAddress()
{
    LineAddressDialog dialog(window_.host.Line().Address(), window_.parent);
    if (dialog.exec() == QDialog::Accepted)
        window_.host.Line().SetAddress(dialog.Address());
}

void LineMenu::ScanControllers()
{
    if (!window_.host.Line().IsOpen()) {
        window_.host.SetStatus(QStringLiteral("Порт закрыт: поиск регуляторов невозможен"));
        return;
    }
    if (window_.archiveReading()) {
        window_.host.SetStatus(QStringLiteral("Идет чтение архива: поиск регуляторов невозможен"));
        return;
    }
    // Has to be matched by the false below, so no return may come in between.
    emit ScanRunning(true);
    ControllerScanDialog dialog(window_.host.Line(), window_.parent);
    if (dialog.exec() == QDialog::Accepted && dialog.ChosenAddress())
        window_.host.Line().SetAddress(*dialog.ChosenAddress());
    emit ScanRunning(false);
}
