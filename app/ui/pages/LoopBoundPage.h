// A page that belongs to one loop. One form serves all three loops; after setupUi a page renames its
// controls from a small table: the form's name with the loop's number appended ("sgParamsLoop" becomes
// "sgParamsLoop2" on the second loop), or, for a few controls, the bare form name on the first loop
// ("edParam", "edParam2", "edParam3"). The page and those controls carry the loop index as their tag
// (dynamic property "tag"), so one handler serves all three loops.
#pragma once

#include "LoopParams.h" // kLoopCount
#include "pages/DeferredPage.h"

#include <span>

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

class LoopBoundPage : public DeferredPage {
    Q_OBJECT

  public:
    int LoopIndex() const { return loop_; }
    QString Caption() const override { return caption_; }

  protected:
    LoopBoundPage(int loop, QString caption, PageHost &host, QWidget *parent);
    // After setupUi: the page's own name and its controls' names for the loop.
    void NameForLoop(const char *pageName, std::span<const LoopControlName> controls);

  private:
    const int loop_;
    const QString caption_;
};
