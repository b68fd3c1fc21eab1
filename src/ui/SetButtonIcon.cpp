#include "ui/SetButtonIcon.h"

#include <QAbstractButton>
#include <QHash>
#include <QIcon>

QString IconPath(int iconId) {
    return QStringLiteral(":/icons/%1.svg").arg(iconId);
}

void SetButtonIcon(QAbstractButton* button, const QString& text, int iconId) {
    // Icons are loaded once and shared for the program's life.
    static QHash<int, QIcon> shared;
    auto it = shared.find(iconId);
    if (it == shared.end()) {
        it = shared.insert(iconId, QIcon(IconPath(iconId)));
    }
    button->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    button->setIcon(*it);
    button->setText(QStringLiteral("  ") + text);
    // Screen readers say the caption, not the blanks that space it from the icon.
    button->setAccessibleName(text);
}
