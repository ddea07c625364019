#include "TestPage.h"

#include "ui_TestPage.h"

TestPage::TestPage(QWidget *parent) : QWidget(parent), ui_(std::make_unique<Ui::TestPage>())
{
    ui_->setupUi(this);
    ui_->sgTestingState->setProperty("tag", kStateGridTag);
}

TestPage::~TestPage() = default;

void TestPage::SetExchangeControlsEnabled(bool)
{
    // The temperature and polling buttons join here as they are built.
}
