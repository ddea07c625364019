// Loads the settings file named on its command line and saves it with IniFile::save, as the program
// does when its window closes, again and again until it is killed. Each save flips the key
// "Generation" of sections Head, Middle and Tail between 0 and 1. It says 'r' on its standard output
// once the file is loaded.
#include "IniFile.h"

#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    IniFile ini(QString::fromLocal8Bit(argv[1]));
    ini.Load();
    (void)!::write(STDOUT_FILENO, "r", 1);
    for (int generation = 1;; generation ^= 1) {
        for (const char *section : {"Head", "Middle", "Tail"})
            ini.WriteInteger(QString::fromLatin1(section), QStringLiteral("Generation"), generation);
        if (!ini.Save())
            return 1;
    }
}
