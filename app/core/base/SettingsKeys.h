// The settings file's sections and the keys the program keeps in them, each spelled once, for the code
// that reads a key and the code that writes it. The strings are those of the files on site: never change
// one. The loop sections are named by LoopSection (LoopParams) from their kinds below.
#pragma once

#include <QString>

// --- Sections. ---
inline const QString kGeneralSection = QStringLiteral("General");
// The device of each port number ("COM1=/dev/ttyUSB0").
inline const QString kPortsSection = QStringLiteral("Ports");
// The link delay of each port number, in milliseconds.
inline const QString kLinkDelaySection = QStringLiteral("LinkDelay");

// --- The kinds of loop section, named per loop by LoopSection (LoopParams): "Loop1Params" ... ---
inline constexpr char kLoopParamsKind[] = "Params";
inline constexpr char kLoopCurveKind[] = "BackWater";
inline constexpr char kLoopScheduleKind[] = "Schedule";

// --- The controller's general data in [General]. ---
inline const QString kSerialNumberKey = QStringLiteral("SerNumber");
inline const QString kPasswordKey = QStringLiteral("Password");
inline const QString kLinkAddrKey = QStringLiteral("LinkAddr");
// Read only: the guard code sent before a new link address.
inline const QString kLinkAddrGuardKey = QStringLiteral("LinkAddrGuard");
// Indexed rows: the base followed by the index ("Holiday0" ...).
inline constexpr char kHolidayKeyBase[] = "Holiday";
inline constexpr char kThermoCorrKeyBase[] = "ThermoCorr";
inline constexpr char kFlowScaleKeyBase[] = "FlowScale";

// --- The window's keys in [General]. ---
inline const QString kWindowLeftKey = QStringLiteral("Left");
inline const QString kWindowTopKey = QStringLiteral("Top");
// Hex of QWidget::saveGeometry and QMainWindow::saveState.
inline const QString kWindowGeometryKey = QStringLiteral("WindowGeometry");
inline const QString kWindowDocksKey = QStringLiteral("WindowState");
inline const QString kPortNumberKey = QStringLiteral("COM port");
inline const QString kBaudRateKey = QStringLiteral("COM baud rate");
// The hidden test page is shown when not 0.
inline const QString kTestingKey = QStringLiteral("Testing");
inline const QString kLineAddressKey = QStringLiteral("LineAddress");

// --- The folders in [General]: the last one used by each file dialog; the export folder and the archive
// store's folder (read only). ---
inline const QString kProfileFolderKey = QStringLiteral("ProfileFolder");
inline const QString kChartFolderKey = QStringLiteral("ChartFolder");
inline const QString kTrafficFolderKey = QStringLiteral("TrafficFolder");
inline const QString kExportFolderKey = QStringLiteral("ExportFolder");
inline const QString kStoreFolderKey = QStringLiteral("StoreFolder");
