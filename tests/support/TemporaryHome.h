// A home folder of the test run's own: whatever a test or the program under test writes into the
// user's folders (the documents' export folder, the per-user configuration) lands in a temporary folder
// that goes with the run, never in the home of whoever runs the suite. Made before the application
// object, which reads these variables.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

class TemporaryHome {
  public:
    TemporaryHome()
    {
        if (!home_.isValid())
            return;
        const QByteArray home = QFile::encodeName(home_.path());
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/.config");
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        qputenv("XDG_CACHE_HOME", home + "/.cache");
        qputenv("XDG_STATE_HOME", home + "/.local/state");
    }

  private:
    QTemporaryDir home_;
};
