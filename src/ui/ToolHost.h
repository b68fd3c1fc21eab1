#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class BusForm;
struct CommandProgress;
class I2CAdapter;
class MemoryCommands;
class MessagePort;

// What a tool's task has on the runner: the adapter's byte-level operations,
// the memory commands over them, the message boxes (relayed to the window)
// and the slave selected when the task started.
struct ToolBus {
    I2CAdapter& adapter;
    MemoryCommands& memory;
    MessagePort& messages;
    BusForm& form;  // the log, relayed to the window
    uint8_t slave;
};

// One task of a tool: its work on the runner, then, on the window's thread,
// `done`; meanwhile what it tells of its progress and of the bytes it moves.
struct ToolTask {
    std::function<void(ToolBus& bus)> work;
    std::function<void()> done;
    std::function<void(const CommandProgress& progress)> progress;
    std::function<void(uint32_t address, const QByteArray& bytes)> bytes;
    // False for a background poll: the form stays usable meanwhile.
    bool lockForm = true;
    // When set ("0xA0"): the work runs only while this slave is the one
    // selected; else nothing runs and no message is shown (a watch whose
    // slave went away).
    std::string slave;
};

// What the view offers the window's tools (Tools > Memory...): one small port
// instead of the view itself.
class ToolHost {
public:
    // Runs the task for the selected slave; false, running nothing, while a
    // command runs or when no slave is selected (then Read's message was shown).
    virtual bool RunTool(ToolTask task) = 0;
    // Stops the running task at its next report boundary.
    virtual void CancelTool() = 0;
    // The message boxes of the window's thread.
    virtual MessagePort& ToolMessages() = 0;
    // The selected slave as the slave list shows it ("0xA0"), "" for none.
    virtual std::string SelectedSlaveText() const = 0;
    // Where the bus is, for a question before a write: " on the Linux I²C bus
    // i2c-7 (...)" for a kernel bus, else "".
    virtual std::string BusPlace() const = 0;
    // The connected adapter as the device list names it (its serial, or the
    // kernel bus), "" for none: what a tool remembers its choices by.
    virtual std::string AdapterName() const = 0;

protected:
    ~ToolHost() = default;
};
