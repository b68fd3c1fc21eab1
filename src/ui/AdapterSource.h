#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/SourceSwitch.h"

class CommandRunner;
class Connection;
class I2CAdapter;

// The window's source of adapters and the library bound for it. A switch
// happens only while disconnected and idle: what the old library opened is
// closed on the runner's worker, and the new one is loaded there too, before
// the adapter is pointed at it.
class AdapterSource : public SourceSwitch {
public:
    AdapterSource(I2CAdapter& adapter, Connection& connection, CommandRunner& runner)
        : adapter(adapter), connection(connection), runner(runner) {}

    // Whether the program has bound a source (a window built on a bare
    // library table has none, and offers no switch).
    bool Known() const { return current != nullptr; }
    // The source bound at start; one that the command line named is not to
    // be remembered, until the user switches.
    void Use(LibraryChoice choice, bool fromCommandLine);
    // Whether the source in use is the user's choice, to keep for the next start.
    bool Rememberable() const { return !fromCommandLine; }
    // Told after every change of source.
    std::function<void()> changed;

    const LibraryChoice& CurrentSource() const override { return *current; }
    const LibraryChoice& SwitchSource(const Source& source, DeviceHandle dialogOpened) override;
    // Back to the source in use before a switch the user cancelled, as it was
    // (one named on the command line stays unremembered).
    void Restore(const Source& source, bool commandLine, DeviceHandle dialogOpened);
    std::string PickedFile(SourceKind kind) const override;
    void SetPickedFile(SourceKind kind, const std::string& path) override;

private:
    void Bind(std::unique_ptr<LibraryChoice> next);

    I2CAdapter& adapter;
    Connection& connection;
    CommandRunner& runner;
    std::unique_ptr<LibraryChoice> current;
    bool fromCommandLine = false;
    std::map<SourceKind, std::string> picked;  // the file each source was given last
};
