/*
 * Paints the label's text cut with an ellipsis at the contents width, and tells by the same
 * measure whether the whole text fits uncut.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

bool ElidedLabel::TextFits() const {
    return fontMetrics().horizontalAdvance(text()) <= contentsRect().width();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, foregroundRole());
}
