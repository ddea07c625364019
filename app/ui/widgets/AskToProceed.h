// The one question the window asks before an action that cannot be taken back: "Да" goes on, "Нет"
// (the default, also Esc) leaves everything as it was.
#pragma once

#include <QString>
#include <functional>

class QWidget;

bool AskToProceed(QWidget *parent, const QString &title, const QString &text);

// Replaces the question (tests answer it without a modal loop); an empty function restores the
// message box.
using ProceedQuestion = std::function<bool(QWidget *parent, const QString &title, const QString &text)>;
void SetProceedQuestion(ProceedQuestion question);
