#include "LoopPage.h"

#include "LoopNames.h"
#include "ui_LoopPage.h"

#include <array>

namespace {

// The form's controls that carry the loop in their name.
constexpr LoopControlName kControls[] = {
    {"sgParamsLoop", LoopNumbering::Appended}, {"sgRelayPrm", LoopNumbering::Appended},
    {"sgBack", LoopNumbering::Appended},       {"sgShedule", LoopNumbering::Appended},
    {"edParam", LoopNumbering::BareForFirst},  {"edBack", LoopNumbering::Appended},
};

const std::array<QString, kLoopCount> kCaptions{QStringLiteral("Контур  1"), QStringLiteral("Контур 2"),
                                                QStringLiteral("Контур 3")};

} // namespace

LoopPage::LoopPage(int loop, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::LoopPage>()), loop_(loop)
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("TabLoop%1").arg(loop + 1));
    NameLoopControls(*this, kControls, loop);
}

LoopPage::~LoopPage() = default;

QString LoopPage::Caption() const
{
    return kCaptions[static_cast<std::size_t>(loop_)];
}

void LoopPage::SetExchangeControlsEnabled(bool)
{
    // The loop's read and write buttons join here as they are built.
}
