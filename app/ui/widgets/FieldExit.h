// Validation as an edit field is left.
#pragma once

#include <QWidget>
#include <functional>

// Runs check when the focus leaves the field for another control of the same window. When check
// refuses, the field keeps the focus (a click that would have moved it does not), so the engineer
// corrects the entry before going on. Switching to another window, a menu or a pop-up does not count as
// leaving.
void CheckOnExit(QWidget *field, std::function<bool()> check);
