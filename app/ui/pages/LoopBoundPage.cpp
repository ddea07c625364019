/*
 * Gives a page and its listed controls their names and tags for one loop, once the form has
 * created them under their plain names.
 */
#include "pages/LoopBoundPage.h"

QString LoopControlObjectName(const LoopControlName &control, int loop)
{
    const QString formName = QString::fromLatin1(control.formName);
    // With BareForFirst, index 0 keeps edParam and index 1 falls through to edParam2.
    if (control.numbering == LoopNumbering::BareForFirst && loop == 0)
        return formName;
    return formName + QString::number(loop + 1);
}

LoopBoundPage::LoopBoundPage(int loop, QString caption, PageHost &host, QWidget *parent)
    : DeferredPage(host, parent), loop_(loop), caption_(std::move(caption))
{
}

void LoopBoundPage::NameForLoop(const char *pageName, std::span<const LoopControlName> controls)
{
    setObjectName(LoopControlObjectName({pageName, LoopNumbering::Appended}, loop_));
    setProperty("tag", loop_);
    for (const LoopControlName &control : controls) {
        // The search goes by the form's name, so it must run before the control is renamed.
        auto *widget = findChild<QWidget *>(QString::fromLatin1(control.formName));
        Q_ASSERT_X(widget, "NameForLoop", control.formName); // the table names a control of the form
        if (!widget)
            continue;
        widget->setObjectName(LoopControlObjectName(control, loop_));
        widget->setProperty("tag", loop_);
    }
}
