/*
 * Holds the main form as a table in dialog units and does the sums that turn it into pixel
 * rectangles. DialogUnits takes its base units from a font and converts by them; ResizedRect then
 * shifts and stretches the converted rectangle by the control's own percentages. The conversion
 * has to come first, as the growth is given in pixels.
 */
#include "ui/FormTemplate.h"

#include <QFontMetrics>
#include <algorithm>

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignTop;
constexpr Qt::Alignment kLeftMiddle = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRightMiddle = Qt::AlignRight | Qt::AlignVCenter;

using K = ControlKind;

// clang-format off
const ControlTemplate kMainForm[] = {
    {1001, "sendButton",         K::PushButton, "Send",   {267,  53,  50,  14}, kLeft, 100,   0,   0,   0},
    {1004, "searchButton",       K::PushButton, "Search", { 91,  13,  50,  13}, kLeft,   0,   0,   0,   0},
    {1005, "slaveCombo",         K::DropList,   "",       { 51,  13,  36,  30}, kLeft,   0,   0,   0,   0},
    {0,    "slaveLabel",         K::Label,      "I2C slave:", {13, 13, 31, 14}, kLeftMiddle, 0, 0, 0, 0},
    {0,    "writeGroup",         K::GroupBox,   "Write data (format: hex, f.e. ab 12 00)",
                                                          {  7,  42, 314,  92}, kLeft,   0,   0, 100,   0},
    {0,    "readGroup",          K::GroupBox,   "Read data", {7, 142, 314,  31}, kLeft,   0,   0, 100,   0},
    {0,    "reportsGroup",       K::GroupBox,   "Reports",   {7, 190, 314, 154}, kLeft,   0,   0, 100, 100},
    {1007, "reportList",         K::ListView,   "",       { 13, 205, 301, 119}, kLeft,   0,   0, 100, 100},
    {1002, "readButton",         K::PushButton, "Read",   { 91, 153,  50,  13}, kLeft,   0,   0,   0,   0},
    {1008, "countCombo",         K::DropDown,   "",       { 45, 153,  44,  30}, kLeft,   0,   0,   0,   0},
    {0,    "bytesLabel",         K::Label,      "Bytes_", { 13, 152,  19,  14}, kLeftMiddle, 0, 0, 0, 0},
    {0,    "slaveGroup",         K::GroupBox,   "",       {  7,   7, 314,  24}, kLeft,   0,   0, 100,   0},
    {1003, "clearLogButton",     K::PushButton, "Clear",  {264, 326,  50,  14}, kLeft, 100, 100,   0,   0},
    {1011, "historyList",        K::ListBox,    "",       { 13,  70, 251,  57}, kLeft,   0,   0, 100,   0},
    {1000, "writeEdit",          K::Edit,       "",       { 13,  53, 251,  14}, kLeft,   0,   0, 100,   0},
    {1006, "clearHistoryButton", K::PushButton, "Clear",  {267, 113,  50,  14}, kLeft, 100,   0,   0,   0},
    {1013, "control1013",        K::Label,      "Statisch", {17, 329,  84,   8}, kLeft,   0, 100,   0,   0},
    {1014, "control1014",        K::Label,      "Quorvex: None", {171, 13, 145, 14}, kRightMiddle, 100, 0, 0, 0},
};
// clang-format on

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded to nearest: 390 pixels give 390 / 26 = 15, then
    // (15 + 1) / 2 = 8 for an average of 7.5. A base of at least 1 keeps sizes from collapsing to
    // zero.
    baseX = std::max(1, (letters / 26 + 1) / 2);
    baseY = std::max(1, metrics.height());
}

int DialogUnits::X(int du) const {
    // Adding half the divisor rounds to the nearest pixel from zero up: 50 units at base 7 are
    // 87.5 and give 88.
    return (du * baseX + 2) / 4;
}

int DialogUnits::Y(int du) const {
    return (du * baseY + 4) / 8;
}

QRect DialogUnits::Rect(const QRect& du) const {
    // Both edges are rounded and then subtracted, so controls that touch in dialog units touch in
    // pixels. At base 7, x 10 and width 50 run from 18 to 105, a width of 87, where X(50) alone
    // would be 88.
    const int left = X(du.x());
    const int top = Y(du.y());
    return {left, top, X(du.x() + du.width()) - left, Y(du.y() + du.height()) - top};
}

std::span<const ControlTemplate> MainFormTemplate() {
    return kMainForm;
}

// With 30 pixels more height, reportList and its group grow by 30 while clearLogButton moves down
// by 30, and so stays inside the frame.
QRect ResizedRect(const QRect& templateRect, const ControlTemplate& control, int dx, int dy) {
    dx = std::max(dx, 0);
    dy = std::max(dy, 0);
    return {templateRect.x() + dx * control.moveX / 100,
            templateRect.y() + dy * control.moveY / 100,
            templateRect.width() + dx * control.growX / 100,
            templateRect.height() + dy * control.growY / 100};
}
