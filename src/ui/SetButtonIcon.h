#pragma once

#include <QString>

class QAbstractButton;

constexpr int kButtonIconSize = 12;

// Gives a push button a small icon from the program's resources and the caption
// of two blanks followed by `text`.
void SetButtonIcon(QAbstractButton* button, const QString& text, int iconId);

// The program's icon with that resource number, drawn at any size.
QString IconPath(int iconId);
