#pragma once

#include <QString>
#include <optional>

#include "bus/MemoryFile.h"

class QWidget;

// A memory file the user picked, and how the picker's type says to read or
// write it (by content, Intel HEX, raw).
struct PickedMemoryFile {
    QString path;
    MemoryFormat format;
};

// Where a read memory goes: the chosen type's suffix added to a name without
// one. Nothing when the user cancelled.
std::optional<PickedMemoryFile> PickFileToSave(QWidget* parent, const QString& folder);
// The file a write or verify reads.
std::optional<PickedMemoryFile> PickFileToOpen(QWidget* parent, const QString& title,
                                               const QString& folder);
