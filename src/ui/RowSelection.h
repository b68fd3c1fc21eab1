#pragma once

#include <Qt>
#include <cstddef>
#include <vector>

// The log view's extended selection: which rows are selected, the current
// row that has the focus, and the anchor that Shift extends from.
class RowSelection {
public:
    // Rows were appended: `rows` in all now, the new ones unselected.
    void Grow(size_t rows);
    // Rows were removed: `rows` are left, none selected.
    void Reset(int rows);

    bool IsSelected(int row) const;
    std::vector<int> Rows() const;
    int Current() const { return current; }
    bool HasAnchor() const { return anchor >= 0; }

    // A click on `row` (-1: below the last row, which clears the selection).
    void Click(int row, Qt::KeyboardModifiers modifiers);
    // The mouse, pressed, has moved over `row`: from the anchor to it.
    void DragTo(int row);
    // A key moved the current row to `row`, one that exists.
    void MoveTo(int row, Qt::KeyboardModifiers modifiers);
    void SelectAll();

private:
    void SelectRange(int from, int to);

    std::vector<bool> selected;
    int current = -1;
    int anchor = -1;
};
