// The C library's number conversions (printf, strtod and the libraries that use them, libxlsxwriter
// among them) in the "C" locale, whatever the user's locale: files keep a decimal point. Qt formats
// numbers for people through QLocale and is not affected.
#pragma once

#include <string>

// Sets LC_NUMERIC back to "C" for the whole process. Call it once Qt's application object exists: its
// constructor takes the whole C locale from the environment.
void KeepCNumberConversions();

// The calling thread converts numbers in the "C" locale while the object lives, whatever the process's
// locale is; the thread's previous locale comes back after.
class CNumbersOnThisThread {
  public:
    CNumbersOnThisThread();
    ~CNumbersOnThisThread();
    CNumbersOnThisThread(const CNumbersOnThisThread &) = delete;
    CNumbersOnThisThread &operator=(const CNumbersOnThisThread &) = delete;

  private:
#ifdef _WIN32
    int previousThreadMode_ = 0; // the thread's locale mode and number locale before
    std::string previousNumeric_;
#else
    void *previous_ = nullptr; // the thread's locale before, and the "C" locale in its place
    void *cLocale_ = nullptr;
#endif
};
