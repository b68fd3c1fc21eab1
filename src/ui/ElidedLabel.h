#pragma once

#include <QLabel>

// A label that keeps its whole text but paints what fits, cut with an
// ellipsis; the form gives it its width and it never grows past that.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    // Whether the whole text fits the label's present width.
    bool TextFits() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
