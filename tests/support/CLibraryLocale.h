// The C library's locale, which Qt does not replace: under a Russian one printf and strtod use a
// decimal comma. Tests of written files run in the users' real locale; a machine without it fails them
// (scripts/ensure-deps.sh makes the locales), it never lets them pass unchecked.
#pragma once

#include <clocale>
#include <gtest/gtest.h>
#include <locale.h>
#include <string>

// The locales the file tests run in: the users' own, an English one and the plain C library's.
inline const char *const kFileTestLocales[] = {"ru_RU.UTF-8", "en_US.UTF-8", "C"};

inline ::testing::AssertionResult LocaleInstalled(const char *name)
{
    locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (!locale)
        return ::testing::AssertionFailure()
               << "the C library's locale " << name << " is not installed (scripts/ensure-deps.sh makes it)";
    freelocale(locale);
    return ::testing::AssertionSuccess();
}

// The whole process in the C library's locale `name` (as on a user's machine before the program
// keeps its number conversions in "C"), the previous one back at the end.
class CLibraryLocaleScope {
  public:
    explicit CLibraryLocaleScope(const char *name) : previous_(std::setlocale(LC_ALL, nullptr))
    {
        EXPECT_TRUE(LocaleInstalled(name));
        std::setlocale(LC_ALL, name);
    }
    ~CLibraryLocaleScope() { std::setlocale(LC_ALL, previous_.c_str()); }
    CLibraryLocaleScope(const CLibraryLocaleScope &) = delete;
    CLibraryLocaleScope &operator=(const CLibraryLocaleScope &) = delete;

  private:
    std::string previous_;
};
