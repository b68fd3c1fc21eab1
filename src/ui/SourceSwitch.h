#pragma once

#include "launch/LibraryChoice.h"

// What the device dialog may ask of the window about the adapters' source:
// which is in use, and another instead.
class SourceSwitch {
public:
    virtual ~SourceSwitch() = default;
    virtual const LibraryChoice& CurrentSource() const = 0;
    // Closes what the current library opened (`dialogOpened`: the dialog's own
    // search) and binds `source` in its place, usable or not.
    virtual const LibraryChoice& SwitchSource(const Source& source, DeviceHandle dialogOpened) = 0;
    // The library file and the bench file picked last, "" for none.
    virtual std::string PickedFile(SourceKind kind) const = 0;
    virtual void SetPickedFile(SourceKind kind, const std::string& path) = 0;
};
