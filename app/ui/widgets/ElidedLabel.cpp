/*
 * Draws the text cut to the label's width and lets a layout shrink the label below the width of
 * its text.
 */
#include "widgets/ElidedLabel.h"

#include <QPainter>

namespace {

constexpr int kLeastCharacters = 6; // of the text, "…" included, when space is short

} // namespace

QSize ElidedLabel::minimumSizeHint() const
{
    QSize least = QLabel::minimumSizeHint();
    // The smaller width wins, so a very short text does not claim room for six characters.
    least.setWidth(qMin(least.width(), fontMetrics().averageCharWidth() * kLeastCharacters));
    return least;
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(room, static_cast<int>(alignment()) | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}
