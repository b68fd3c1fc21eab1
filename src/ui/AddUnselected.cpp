/*
 * Undoes Qt's automatic selection after the first entry; later additions leave the current index
 * alone.
 */
#include "ui/AddUnselected.h"

#include <QComboBox>

void AddUnselected(QComboBox* combo, const QString& text) {
    combo->addItem(text);
    if (combo->count() == 1) {
        combo->setCurrentIndex(-1);
    }
}
