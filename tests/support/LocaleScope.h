// Runs a piece of a test in another default locale.
#pragma once

#include <QLocale>

class LocaleScope {
  public:
    explicit LocaleScope(const QLocale &locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(previous_); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

  private:
    QLocale previous_;
};

inline QLocale English()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}
