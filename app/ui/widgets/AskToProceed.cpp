/*
 * Asks a yes-or-no question in a modal box, unless a replacement function has been set to answer
 * instead.
 */
#include "widgets/AskToProceed.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

ProceedQuestion &Replacement()
{
    // Created on first use and empty until SetProceedQuestion fills it, which AskToProceed reads
    // as no replacement.
    static ProceedQuestion question;
    return question;
}

} // namespace

void SetProceedQuestion(ProceedQuestion question)
{
    Replacement() = std::move(question);
}

bool AskToProceed(QWidget *parent, const QString &title, const QString &text)
{
    if (Replacement())
        return Replacement()(parent, title, text);
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("AskToProceed"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Нет"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
