#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bus/BusCommands.h"
#include "bus/MemoryBusForm.h"
#include "bus/MemoryCommands.h"
#include "bus/Registers.h"
#include "chips/Chips.h"
#include "bus/Messages.h"
#include "connection/Connection.h"
#include "device/I2CAdapter.h"
#include "launch/LibraryChoice.h"

// Why a call of the Python module failed, as Python is to be told: a usage
// fault before the bus (ValueError), a failure with an errno (OSError), or a
// rule broken (RuntimeError).
struct ModuleError : std::runtime_error {
    enum class Kind { Usage, System, Rule };
    ModuleError(Kind kind, int error, const std::string& text)
        : std::runtime_error(text), kind(kind), error(error) {}
    Kind kind;
    int error;  // for System
};

// What talbus.open() takes, as the programs' options take it.
struct OpenRequest {
    std::string source = "sim";  // sim, bench, library, i2c-dev, usb
    std::optional<std::string> bench;
    std::optional<std::string> library;
    std::optional<std::string> bus;  // a kernel bus: 7, i2c-7 or /dev/i2c-7
    std::optional<std::string> usbVendor;
    std::optional<std::string> adapter;
    std::optional<std::string> speed;
};

// One connection of the Python module: a source's adapter connected as the
// programs connect it (the device search, the choice, I2C switched on), its
// commands, its log and capture. Its calls come from one thread at a time;
// several on one device library take turns.
class ModuleAdapter : private ConnectionForm, private MessagePort {
public:
    explicit ModuleAdapter(const OpenRequest& request);
    ~ModuleAdapter() override;
    ModuleAdapter(const ModuleAdapter&) = delete;
    ModuleAdapter& operator=(const ModuleAdapter&) = delete;

    // Switches I2C off and lets the library go; nothing after it.
    void Close();
    bool Closed() const { return connection.connectedHandle == nullptr; }
    // The device list entry of the adapter ("i2c-7 (...)", "QVX-M - SIM00001 ...").
    const std::string& Entry() const { return entry; }
    bool KernelBus() const { return kernel; }

    // Looked at between reports: asks the running command to stop when it
    // says so (Ctrl+C).
    std::function<bool()> interrupted;
    // Whether the last command ended on a cancel.
    bool Cancelled() const { return cancel.load(); }

    // 7-bit addresses in all that follows.
    std::vector<int> Scan();
    MessageTransfer Transfer(std::vector<I2CMessage>& messages);
    MessageTransfer Smbus(QvxSmbusCall& call);
    uint32_t Functions() const { return adapter.Functions(); }

    std::vector<uint8_t> ReadMemory(const std::string& part, int address);
    // `data` the image's bytes from address 0, or the path of a memory file
    // (raw, or Intel HEX as the programs read it).
    void WriteMemory(const std::string& part, int address, const std::string& data, bool isPath);
    bool VerifyMemory(const std::string& part, int address, const std::string& data, bool isPath);

    // As talbus-cli's get, set and dump take their text and print.
    std::string Get(int address, const std::string& text);
    void Set(int address, const std::string& text);
    std::string Dump(int address, const std::string& text);

    // A register or field of `part` at `address` by name: its value in its
    // unit, the name of a named value, and the line get NAME prints.
    struct PartValue {
        double value = 0;
        std::optional<std::string> named;
        std::string unit;
        std::string line;
    };
    PartValue PartGet(const std::string& part, int address, const std::string& name);
    // `value` in the unit, raw as 0x..., or a named value.
    void PartSet(const std::string& part, int address, const std::string& name,
                 const std::string& value);
    // The names of the part's readable registers, in their order.
    std::vector<std::string> PartRegisters(const std::string& part) const;

    // The log's rows as its three columns.
    std::vector<std::vector<std::string>> Log() const;
    // CSV, text or a Wireshark capture, by the name's suffix.
    void SaveLog(const std::string& path) const;
    void ClearLog();

    // A device library's users, shared between them.
    struct Shared;

private:
    class Form : public MemoryBusForm {
    public:
        std::function<void()> step;
        void ShowProgress(const CommandProgress&) override {
            if (step) {
                step();
            }
        }
    };

    // ConnectionForm
    void SetStatusText(const std::string&) override {}
    void EnableAllControls(bool) override {}
    void RunBusScan() override {}
    DeviceSelectionResult RunDeviceSelection(int deviceIndex) override;
    // MessagePort: what a command shows is kept for its error.
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageIcon icon, MessageButtons buttons) override;

    // Begins a command: open, and the library's turn taken; `Step` polls.
    class Turn;
    void Step();
    uint8_t Slave(int address) const;
    RegisterCommands Registers();
    MemoryLayout Part(const std::string& part) const;
    MemoryImage Image(const MemoryLayout& layout, const std::string& data, bool isPath) const;
    // A memory command on `part` at `address`: `run` with the image of `data`
    // (a path when `isPath`), or a read when `run` is null.
    MemoryOutcome RunMemory(
        const std::string& part, int address, const std::string* data, bool isPath,
        MemoryOutcome (MemoryCommands::*run)(const MemoryLayout&, uint8_t, const MemoryImage&));
    const ChipDescription& Chip(const std::string& part) const;
    ChipName Named(const ChipDescription& chip, const std::string& name) const;
    uint64_t ReadRegister(RegisterCommands& registers, uint8_t slave, const ChipRegister& reg);
    // Throws what the messages shown since `from` said, as an OSError.
    void ThrowShown(size_t from, int error = 5 /* EIO */) const;

    std::shared_ptr<Shared> shared;  // the library and who uses it
    std::optional<std::string> adapterText;
    int speed;
    bool kernel = false;
    std::string entry;
    std::string usageError;
    std::vector<std::string> shown;
    std::atomic<bool> cancel{false};
    I2CAdapter adapter;
    Form form;
    std::string capture;  // pcap records, kept as the window keeps them
    BusCommands commands;
    MemoryCommands memory;
    Connection connection;
};
