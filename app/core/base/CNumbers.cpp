#include "CNumbers.h"

#include <clocale>
#include <locale.h>

void KeepCNumberConversions()
{
    std::setlocale(LC_NUMERIC, "C");
}

#ifdef _WIN32

// The thread gets a locale of its own with "C" numbers, and gives it up again at the end.
CNumbersOnThisThread::CNumbersOnThisThread()
{
    previousThreadMode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
    previousNumeric_ = numeric ? numeric : "C";
    std::setlocale(LC_NUMERIC, "C");
}

CNumbersOnThisThread::~CNumbersOnThisThread()
{
    std::setlocale(LC_NUMERIC, previousNumeric_.c_str());
    _configthreadlocale(previousThreadMode_);
}

#else

CNumbersOnThisThread::CNumbersOnThisThread()
{
    // The thread's locale as it is (messages stay in the user's language), with "C" numbers.
    locale_t current = duplocale(uselocale(static_cast<locale_t>(0)));
    if (!current)
        return; // only without memory: the process's locale stays
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", current);
    if (!c) {
        freelocale(current);
        return;
    }
    cLocale_ = c;
    previous_ = uselocale(c);
}

CNumbersOnThisThread::~CNumbersOnThisThread()
{
    if (!cLocale_)
        return;
    uselocale(static_cast<locale_t>(previous_));
    freelocale(static_cast<locale_t>(cLocale_));
}

#endif
