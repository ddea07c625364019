// The in-cell editor on its own grid: an edit field or a drop-down list laid over the cell, taking the
// entry by the grid's rule for the cell it was opened on.
#include "WindowTest.h"
#include "widgets/GridCellEditor.h"
#include "widgets/StringGrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <tuple>
#include <vector>

namespace {

using Taken = std::tuple<int, int, QString>;

// A grid of a caption column and two value columns; the rule refuses "bad".
class CellEditor : public ::testing::Test {
  protected:
    void SetUp() override
    {
        grid_ = new StringGrid(&form_);
        grid_->setGeometry(10, 10, 300, 100);
        grid_->SetSize(3, 3);
        grid_->SetFixed(1, 0);
        grid_->SetRowHeights(20);
        for (int row = 0; row < 3; ++row)
            for (int col = 1; col < 3; ++col)
                grid_->SetCells(col, row, QStringLiteral("Нет(Выкл.)"));
        form_.resize(400, 200);
    }

    template <class Editor> void Serve(Editor *widget, int column)
    {
        editor_ = std::make_unique<GridCellEditor>(widget, [this](const QString &text) { status_ = text; });
        editor_->Serve(grid_, column, [this](int col, int row, const QString &text) {
            if (text == QStringLiteral("bad"))
                return QStringLiteral("refused");
            taken_.emplace_back(col, row, text);
            grid_->SetCells(col, row, text);
            return QString();
        });
        form_.show();
        form_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    }

    void ClickCell(int col, int row)
    {
        QTableWidget *table = grid_->Table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, col)).center());
    }

    QWidget form_;
    StringGrid *grid_ = nullptr;
    std::unique_ptr<GridCellEditor> editor_;
    std::vector<Taken> taken_;
    QString status_;
};

TEST_F(CellEditor, DropDownListIsLaidOverTheCellAndTakesTheChoice)
{
    auto *list = new QComboBox(&form_);
    list->addItems({QStringLiteral("Нет(Выкл.)"), QStringLiteral("Да(Вкл.)")});
    Serve(list, 1);

    ClickCell(1, 2);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentText(), QStringLiteral("Нет(Выкл.)")) << "the cell's text is chosen";
    const QRect cell = grid_->CellRect(1, 2);
    EXPECT_EQ(list->geometry(), QRect(grid_->mapTo(&form_, cell.topLeft()), cell.size()));

    list->setCurrentIndex(1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(editor_->IsOpen());
    EXPECT_EQ(taken_, (std::vector<Taken>{{1, 2, QStringLiteral("Да(Вкл.)")}}));
    EXPECT_EQ(QApplication::focusWidget(), grid_->Table());

    // Escape closes it without taking.
    ClickCell(1, 0);
    ASSERT_TRUE(list->isVisible());
    list->setCurrentIndex(1);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(taken_.size(), 1u);
    EXPECT_EQ(grid_->Cells(1, 0), QStringLiteral("Нет(Выкл.)"));
}

TEST_F(CellEditor, EntryGoesToTheCellItWasOpenedOn)
{
    auto *edit = new QLineEdit(&form_);
    Serve(edit, 2);

    ClickCell(2, 1);
    ASSERT_TRUE(edit->isVisible());
    ASSERT_TRUE(editor_->Editing().has_value());
    EXPECT_EQ(editor_->Editing()->grid, grid_);
    EXPECT_EQ(editor_->Editing()->col, 2);
    EXPECT_EQ(editor_->Editing()->row, 1);
    // The grid's current cell moves without the editor (a program's doing): the entry still belongs to
    // the cell under the editor.
    grid_->Table()->setCurrentCell(0, 1);
    edit->setText(QStringLiteral("bad"));
    EXPECT_FALSE(editor_->Finish());
    EXPECT_EQ(status_, QStringLiteral("refused"));
    EXPECT_TRUE(edit->isVisible());
    edit->setText(QStringLiteral("42"));
    EXPECT_TRUE(editor_->Finish());
    EXPECT_EQ(taken_, (std::vector<Taken>{{2, 1, QStringLiteral("42")}}));
    EXPECT_EQ(grid_->Cells(2, 1), QStringLiteral("42"));
    EXPECT_EQ(grid_->Cells(1, 1), QStringLiteral("Нет(Выкл.)"));
    EXPECT_FALSE(editor_->IsOpen());

    // A column the editor does not serve opens nothing.
    ClickCell(1, 2);
    EXPECT_FALSE(edit->isVisible());
}

} // namespace
