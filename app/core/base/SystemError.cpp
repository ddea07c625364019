#include "SystemError.h"

#include <QFileDevice>

#include <cstring>

QString SystemErrorText(int systemError)
{
    return QString::fromLocal8Bit(std::strerror(systemError));
}

QString FileErrorText(const QFileDevice &file, int systemError)
{
    return systemError != 0 ? SystemErrorText(systemError) : file.errorString();
}
