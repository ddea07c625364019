#include "LoopPage.h"

#include "ui_LoopPage.h"

#include <array>

namespace {

// The form's controls that carry the loop in their name.
constexpr LoopControlName kControls[] = {
    {"sgParamsLoop", LoopNumbering::Appended}, {"sgRelayPrm", LoopNumbering::Appended},
    {"sgBack", LoopNumbering::Appended},       {"sgShedule", LoopNumbering::Appended},
    {"edParam", LoopNumbering::BareForFirst},  {"edBack", LoopNumbering::Appended},
};

// The first caption has two blanks before the digit.
const std::array<QString, kLoopCount> kCaptions{QStringLiteral("Контур  1"), QStringLiteral("Контур 2"),
                                                QStringLiteral("Контур 3")};

} // namespace

LoopPage::LoopPage(int loop, QWidget *parent)
    : LoopBoundPage(loop, kCaptions[static_cast<std::size_t>(loop)], parent),
      ui_(std::make_unique<Ui::LoopPage>())
{
    ui_->setupUi(this);
    NameForLoop("TabLoop", kControls);
    // The loop's read and write buttons join AddExchangeControls as they are built.
}

LoopPage::~LoopPage() = default;
