/*
 * Sets up the state page of one loop from a form shared by the three loops, and hands its archive
 * controls to the code that drives them. The loop index counts from 0, while names and captions
 * show it from 1.
 */
#include "StatePage.h"

#include "ArchGrid.h"
#include "LoopNames.h"
#include "ui_StatePage.h"

namespace {

// The form's controls that carry the loop in their name.
constexpr LoopControlName kControls[] = {
    {"sgState", LoopNumbering::Appended},       {"sgArchState", LoopNumbering::Appended},
    {"sgArch", LoopNumbering::Appended},        {"btnGetStateArch", LoopNumbering::Appended},
    {"btnGetArch", LoopNumbering::Appended},    {"btnClrArch", LoopNumbering::Appended},
    {"btnExportArch", LoopNumbering::Appended},
};

} // namespace

StatePage::StatePage(int loop, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::StatePage>()), loop_(loop)
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("TabState%1").arg(loop + 1));
    // The controls exist only after setupUi. Renaming them does not disturb the ui_ pointers used
    // below.
    NameLoopControls(*this, kControls, loop);
    ui_->lblArch->setText(QStringLiteral("Архив контура %1").arg(loop + 1));
    ui_->sgArch->setAccessibleName(ui_->lblArch->text());
}

StatePage::~StatePage() = default;

QString StatePage::Caption() const
{
    return QStringLiteral("Состояние контура %1").arg(loop_ + 1);
}

void StatePage::SetExchangeControlsEnabled(bool)
{
    // The polling, manual control and archive buttons join here as they are built.
}

// The values are matched by position, so their order must follow the fields of ArchiveControls.
// The page keeps the widgets; the caller gets pointers.
ArchiveControls StatePage::Archive() const
{
    return {ui_->sgArchState, ui_->sgArch,     ui_->btnGetStateArch,
            ui_->btnGetArch,  ui_->btnClrArch, ui_->btnExportArch};
}
