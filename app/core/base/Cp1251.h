// Texts exchanged with the controller: single-byte characters in Windows-1251.
#pragma once

#include <QByteArray>
#include <QString>

// One character per byte; a character the code page has no byte for becomes '?'.
QByteArray ToCp1251(const QString &text);
// One character per byte, every byte has one.
QString FromCp1251(const QByteArray &bytes);
QChar FromCp1251(char byte);
