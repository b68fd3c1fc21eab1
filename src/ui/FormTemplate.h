#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <span>

// Dialog units to pixels with the base units of a font, the way dialog
// templates are laid out: x in quarters of the average character width, y in
// eighths of the character height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseX, int baseY) : baseX(baseX), baseY(baseY) {}

    int X(int du) const;
    int Y(int du) const;
    QRect Rect(const QRect& du) const;
    QSize Size(int w, int h) const { return {X(w), Y(h)}; }

private:
    int baseX;
    int baseY;
};

enum class ControlKind { PushButton, DropList, DropDown, Label, GroupBox, ListView, ListBox, Edit };

// One control of a form template with its resize rule, in whole percent of the
// growth of the client area.
struct ControlTemplate {
    int id;  // 0: no number
    const char* objectName;
    ControlKind kind;
    const char* text;
    QRect du;  // position and size in dialog units
    Qt::Alignment alignment;
    int moveX;
    int moveY;
    int growX;
    int growY;
};

// Form 101 of the main window, in template (and tab) order.
std::span<const ControlTemplate> MainFormTemplate();
constexpr int kMainFormWidthDu = 329;
constexpr int kMainFormHeightDu = 352;

// A combo box's template height includes its dropped-down list; closed, it is
// as tall as the buttons beside it.
constexpr int kClosedComboHeightDu = 14;

// Where a control stands when the client area has grown by dx, dy pixels
// (growth below zero counts as none).
QRect ResizedRect(const QRect& templateRect, const ControlTemplate& control, int dx, int dy);
