// The names that the controls of a loop's pages carry. One form serves all three loops; after setupUi
// a page renames its controls from a small table: the form's name with the loop's number appended
// ("sgParamsLoop" becomes "sgParamsLoop2" on the second loop), or, for a few controls, the bare form
// name on the first loop ("edParam", "edParam2", "edParam3").
#pragma once

#include "LoopParams.h" // kLoopCount

#include <QString>
#include <span>

class QWidget;

enum class LoopNumbering {
    Appended,     // sgState1, sgState2, sgState3
    BareForFirst, // edParam, edParam2, edParam3
};

struct LoopControlName {
    const char *formName;
    LoopNumbering numbering;
};

// The name of a control for loop index 0..2.
QString LoopControlObjectName(const LoopControlName &control, int loop);

// Gives the page's controls named in the table their names for the loop; the page and each of them
// carry the loop index as their tag (dynamic property "tag").
void NameLoopControls(QWidget &page, std::span<const LoopControlName> table, int loop);
