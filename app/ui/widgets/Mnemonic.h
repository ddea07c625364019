// Keyboard mnemonics for captions made in code.
#pragma once

#include <QString>

// The caption with '&' before the given letter, so Alt and that letter press the button. The letter at
// the start of a word is taken first, else its first place; case does not matter. A caption without the
// letter is returned as it is.
inline QString WithMnemonic(const QString &caption, QChar key)
{
    const QChar lower = key.toLower();
    qsizetype at = -1;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i].toLower() != lower)
            continue;
        if (i == 0 || !caption[i - 1].isLetterOrNumber()) {
            at = i;
            break;
        }
        if (at < 0)
            at = i;
    }
    if (at < 0)
        return caption;
    QString text = caption;
    text.insert(at, QLatin1Char('&'));
    return text;
}
