/*
 * Renames the controls of one loop's page from their form names to names of that loop, and tags
 * the page and the controls with the loop's number, counted from 0.
 */
#include "LoopNames.h"

#include <QWidget>

QString LoopControlObjectName(const LoopControlName &control, int loop)
{
    const QString formName = QString::fromLatin1(control.formName);
    if (control.numbering == LoopNumbering::BareForFirst && loop == 0)
        return formName;
    // Loop 1 turns "edit" into "edit2"; loop 0 gives "edit1" unless the control is BareForFirst.
    return formName + QString::number(loop + 1);
}

void NameLoopControls(QWidget &page, std::span<const LoopControlName> table, int loop)
{
    page.setProperty("tag", loop);
    for (const LoopControlName &control : table) {
        auto *widget = page.findChild<QWidget *>(QString::fromLatin1(control.formName));
        Q_ASSERT_X(widget, "NameLoopControls", control.formName); // the table names a control of the form
        if (!widget)
            continue;
        widget->setObjectName(LoopControlObjectName(control, loop));
        widget->setProperty("tag", loop);
    }
}
