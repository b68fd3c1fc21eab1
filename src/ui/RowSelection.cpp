/*
 * Keeps the log's selection as one flag per row and updates it for clicks, drags and keys. Grow
 * and Reset must keep the flags in step with the log's length, as a Ctrl click indexes them
 * without a bounds check. Plain and Ctrl clicks move the anchor; Shift and drags select anew from
 * it and leave it in place.
 */
#include "ui/RowSelection.h"

#include <algorithm>

void RowSelection::Grow(size_t rows) {
    selected.resize(rows, false);
}

void RowSelection::Reset(int rows) {
    selected.assign(static_cast<size_t>(rows), false);
    // For an empty log `rows - 1` is -1, so no current row and no anchor remain; otherwise a
    // position past the end moves to the last row.
    current = std::min(current, rows - 1);
    anchor = std::min(anchor, rows - 1);
}

bool RowSelection::IsSelected(int row) const {
    return row >= 0 && static_cast<size_t>(row) < selected.size() &&
           selected[static_cast<size_t>(row)];
}

std::vector<int> RowSelection::Rows() const {
    std::vector<int> rows;
    for (size_t i = 0; i < selected.size(); ++i) {
        if (selected[i]) {
            rows.push_back(static_cast<int>(i));
        }
    }
    return rows;
}

// Replaces the whole selection, in either direction: from 5 to 2 selects rows 2 to 5. Rows outside
// the log are skipped.
void RowSelection::SelectRange(int from, int to) {
    std::fill(selected.begin(), selected.end(), false);
    for (int row = std::min(from, to); row <= std::max(from, to); ++row) {
        if (row >= 0 && static_cast<size_t>(row) < selected.size()) {
            selected[static_cast<size_t>(row)] = true;
        }
    }
}

void RowSelection::Click(int row, Qt::KeyboardModifiers modifiers) {
    if (row < 0) {
        // The current row and the anchor stay, so a later Shift click still extends from the old
        // anchor.
        std::fill(selected.begin(), selected.end(), false);
    } else if ((modifiers & Qt::ShiftModifier) && anchor >= 0) {
        SelectRange(anchor, row);
        current = row;
    } else if (modifiers & Qt::ControlModifier) {
        selected[static_cast<size_t>(row)] = !selected[static_cast<size_t>(row)];
        current = anchor = row;
    } else {
        SelectRange(row, row);
        current = anchor = row;
    }
}

void RowSelection::DragTo(int row) {
    SelectRange(anchor, row);
    current = row;
}

void RowSelection::MoveTo(int row, Qt::KeyboardModifiers modifiers) {
    if ((modifiers & Qt::ShiftModifier) && anchor >= 0) {
        SelectRange(anchor, row);
    } else if (!(modifiers & Qt::ControlModifier)) {
        SelectRange(row, row);
        anchor = row;
    }
    // With Ctrl alone this is the only change: the focus moves, the selection and the anchor stay.
    current = row;
}

void RowSelection::SelectAll() {
    std::fill(selected.begin(), selected.end(), true);
}
