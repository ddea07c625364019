#include "StatePage.h"

#include "ui_StatePage.h"

namespace {

// The form's controls that carry the loop in their name.
constexpr LoopControlName kControls[] = {
    {"sgState", LoopNumbering::Appended},
    {"sgArchState", LoopNumbering::Appended},
    {"sgArch", LoopNumbering::Appended},
};

} // namespace

StatePage::StatePage(int loop, QWidget *parent)
    : LoopBoundPage(loop, QStringLiteral("Состояние контура %1").arg(loop + 1), parent),
      ui_(std::make_unique<Ui::StatePage>())
{
    ui_->setupUi(this);
    NameForLoop("TabState", kControls);
    ui_->lblArch->setText(QStringLiteral("Архив контура %1").arg(loop + 1));
    ui_->sgArch->setAccessibleName(ui_->lblArch->text());
    // The polling, manual control and archive buttons join AddExchangeControls as they are built.
}

StatePage::~StatePage() = default;
