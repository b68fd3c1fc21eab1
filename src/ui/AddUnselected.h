#pragma once

class QComboBox;
class QString;

// Appends an entry to a list that must start with no selection: a combo box
// selects the first entry it gets, and that is undone.
void AddUnselected(QComboBox* combo, const QString& text);
