/*
 * Owns the library choice in use and exchanges it for another while the adapter and the connection
 * refer to it. SwitchSource closes old handles and loads the new source as one runner step, then
 * Bind points the adapter at the new table, replaces `current` and calls `changed`. Use has to
 * come first, because the other calls dereference `current`.
 */
#include "ui/AdapterSource.h"

#include "bus/CommandRunner.h"
#include "connection/Connection.h"
#include "device/I2CAdapter.h"

void AdapterSource::Use(LibraryChoice choice, bool commandLine) {
    fromCommandLine = commandLine;
    Bind(std::make_unique<LibraryChoice>(std::move(choice)));
}

const LibraryChoice& AdapterSource::SwitchSource(const Source& source, DeviceHandle dialogOpened) {
    std::unique_ptr<LibraryChoice> next;
    const bool ran = runner.Run([&] {
        const QvxFunctions& old = adapter.Library();
        if (dialogOpened != nullptr) {
            old.closeAll(dialogOpened);
        }
        // The dialog and the connection may hold the same handle, which must be closed just once.
        if (connection.openHandle != nullptr && connection.openHandle != dialogOpened) {
            old.closeAll(connection.openHandle);
        }
        next = std::make_unique<LibraryChoice>(LoadSource(source));
    });
    // `next` is filled only inside the step, so without it the old binding stays.
    if (!ran) {
        return *current;
    }
    // Its handles and list positions belong to the old library.
    connection.openHandle = nullptr;
    connection.deviceIndex = -1;
    fromCommandLine = false;
    // A source that failed to load is still bound, so that its error can be shown, but its file is
    // not remembered.
    if (!source.path.empty() && next->error.empty()) {
        SetPickedFile(source.kind, source.path);
    }
    Bind(std::move(next));
    return *current;
}

void AdapterSource::Restore(const Source& source, bool commandLine, DeviceHandle dialogOpened) {
    SwitchSource(source, dialogOpened);
    // Set after the switch, which clears the flag.
    fromCommandLine = commandLine;
}

void AdapterSource::Bind(std::unique_ptr<LibraryChoice> next) {
    // The adapter is pointed at the new table before the old library goes.
    adapter.SetLibrary(next->library.Functions());
    current = std::move(next);
    if (changed) {
        changed();
    }
}

std::string AdapterSource::PickedFile(SourceKind kind) const {
    const auto found = picked.find(kind);
    return found != picked.end() ? found->second : std::string();
}

void AdapterSource::SetPickedFile(SourceKind kind, const std::string& path) {
    if (BackendOf(kind).file != SourceFile::None) {
        picked[kind] = path;
    }
}
