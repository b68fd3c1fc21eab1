// A whole session (device search, Connect with its scan, the commands,
// Disconnect, and the window closing) over a device library whose every answer
// comes from the fuzz input: counts, handles, IDs, serial units, write and read
// results, reply bytes. No handle may be used after closing or before it was
// handed out, qvx_close_all must get what qvx_open_all returned, the number of
// library calls stays bounded, and nothing is read or written out of bounds
// (AddressSanitizer watches).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "bus/BusCommands.h"
#include "bus/MemoryBusForm.h"
#include "bus/Messages.h"
#include "connection/Connection.h"
#include "connection/MemoryDeviceDialog.h"
#include "device/I2CAdapter.h"

namespace {

constexpr size_t kHandles = 8;
constexpr int kMaxCommands = 6;
constexpr size_t kSerialUnits = 10;

// What the library has handed out and whether it is open.
struct LibraryState {
    std::array<char, kHandles> targets{};
    std::array<bool, kHandles> handedOut{};
    QvxHandle opened = nullptr;  // what qvx_open_all returned while open
    bool open = false;
    uint64_t calls = 0;
};

FuzzInput input;
LibraryState state;

// The most calls one input may cause: two device searches of at most 127
// adapters each (asked twice when the search is repeated), and every command,
// the scans included, bounded by its probes, reports and the draining of
// stale replies.
constexpr uint64_t kSearchCalls = 2 + 4 * 127;
constexpr uint64_t kPerTransfer = 2 + kMaxDrainedReplies;
constexpr uint64_t kScanCalls = kProbedAddresses * (2 + kPerTransfer);
constexpr uint64_t kCommandCalls =
    kScanCalls + 2 * kReportSlots + kPerTransfer + kMaxDrainedReplies;
constexpr uint64_t kMaxCalls = 4 * kSearchCalls + (kMaxCommands + 2) * kCommandCalls + 16;

// Counted as it happens, so a loop without end is caught at once.
void CountCall() {
    if (++state.calls > kMaxCalls) {
        std::abort();
    }
}

QvxHandle HandleFromInput() {
    const uint8_t choice = input.Next();
    if (choice % 9 == 8) {
        return nullptr;
    }
    const size_t index = choice % kHandles;
    state.handedOut[index] = true;
    return &state.targets[index];
}

// A handle used by the program must be one the library handed out, while open.
void CheckUse(QvxHandle h) {
    CountCall();
    if (h == nullptr || !state.open) {
        std::abort();
    }
    const auto* target = static_cast<const char*>(h);
    if (target < state.targets.data() || target >= state.targets.data() + kHandles ||
        !state.handedOut[static_cast<size_t>(target - state.targets.data())]) {
        std::abort();
    }
}

QvxHandle OpenAll() {
    CountCall();
    const QvxHandle h = HandleFromInput();
    // Opening again keeps what is open: the same first handle.
    if (state.open) {
        return state.opened;
    }
    state.open = h != nullptr;
    state.opened = h;
    return h;
}

uint32_t CloseAll(QvxHandle first) {
    CountCall();
    if (!state.open || first != state.opened) {
        std::abort();
    }
    state.open = false;
    state.opened = nullptr;
    state.handedOut = {};
    return 1;
}

uint32_t Write(QvxHandle h, uint32_t, const uint8_t* report, uint32_t length) {
    CheckUse(h);
    volatile uint8_t touch = report[length - 1];  // the whole report must be readable
    (void)touch;
    return input.Result(length);
}

uint32_t Read(QvxHandle h, uint32_t, uint8_t* buffer, uint32_t length) {
    CheckUse(h);
    for (uint32_t i = 0; i < length; ++i) {
        buffer[i] = input.Next();
    }
    return input.Result(length);
}

uint32_t DeviceCount() {
    CountCall();
    const uint8_t choice = input.Next();
    return choice >= 250 ? 0xFFFFFFFFu - choice % 4 : choice % 20;
}

QvxHandle DeviceAt(uint32_t) {
    CountCall();
    return HandleFromInput();
}

uint32_t ProductId(QvxHandle h) {
    CheckUse(h);
    static const uint32_t ids[] = {0x1504, 0x1506, 0x1500, 0x1503};
    const uint8_t choice = input.Next();
    return choice < 240 ? ids[choice % 4] : input.Next32();
}

uint32_t Serial(QvxHandle h, uint16_t* buffer) {
    CheckUse(h);
    // Ten units, the most the interface allows, not always terminated.
    for (size_t i = 0; i < kSerialUnits; ++i) {
        buffer[i] = static_cast<uint16_t>(input.Next() << 8 | input.Next());
    }
    return kSerialUnits;
}

uint32_t SetTimeout(QvxHandle h, uint32_t) {
    CheckUse(h);
    return 1;
}

uint32_t Revision(QvxHandle h) {
    CheckUse(h);
    return input.Next32();
}

const QvxFunctions kFunctions = {OpenAll,  CloseAll,  Read,   Write,      DeviceCount,
                                 DeviceAt, ProductId, Serial, SetTimeout, Revision};

class Silent : public MessagePort {
public:
    MessageAnswer ShowMessage(const std::string&, const std::string&, MessageIcon,
                              MessageButtons buttons) override {
        const bool yes = input.Next() % 2 == 0;
        return buttons == MessageButtons::YesNo ? (yes ? MessageAnswer::Yes : MessageAnswer::No)
                                                : MessageAnswer::Ok;
    }
};

class Session : public ConnectionForm {
public:
    Session() : adapter(kFunctions), commands(adapter, form, silent), connection(adapter, *this) {}

    void SetStatusText(const std::string&) override {}
    void EnableAllControls(bool) override {}
    void RunBusScan() override { commands.OnBnClickedSearch(); }
    DeviceSelectionResult RunDeviceSelection(int deviceIndex) override {
        MemoryDeviceDialog dialog;
        DeviceDialogLogic logic(kFunctions, dialog, silent, deviceIndex);
        logic.OnInitDialog();
        if (input.Next() % 4 == 0) {
            logic.OnBnClickedSearchAdapters();
        }
        dialog.SelectDevice(static_cast<int>(input.Next() % 20) - 2);
        dialog.SelectSpeed(static_cast<int>(input.Next() % 7) - 1);
        logic.OnBnClickedOk();
        return logic.Result(dialog.ended.value_or(false));
    }

    void Run() {
        connection.OnInitialUpdate();
        connection.OnConnect();
        const int count = input.Next() % (kMaxCommands + 1);
        for (int i = 0; i < count && connection.IsConnected(); ++i) {
            RunCommand();
        }
        // Disconnect is offered only while connected, as in the window.
        if (connection.IsConnected() && input.Next() % 2 == 0) {
            connection.OnDisconnect();
            connection.OnConnect();  // a second connection on a fresh search
        }
        if (input.Next() % 2 == 0) {
            connection.OnFrameClosing(kCloseRequest, 0);
        } else if (connection.IsConnected()) {
            connection.OnDisconnect();
        }
        for (size_t row = 0; row < form.log.RowCount(); ++row) {
            for (int column = 0; column < TransferLog::kColumns; ++column) {
                form.log.Cell(row, column);
            }
        }
    }

private:
    void RunCommand() {
        switch (input.Next() % 4) {
            case 0:
                commands.OnBnClickedSearch();
                break;
            case 1: {
                form.writeText.clear();
                const size_t length = input.Next();
                for (size_t i = 0; i < length; ++i) {
                    form.writeText += static_cast<char>(input.Next());
                }
                commands.OnBnClickedSend();
                break;
            }
            case 2:
                form.countText = std::to_string(input.Next() | input.Next() << 8);
                commands.OnBnClickedRead();
                break;
            default:
                if (!form.slaves.empty()) {
                    form.SelectSlave(static_cast<int>(input.Next() % form.slaves.size()));
                    commands.OnCbnSelchangeSlave();
                }
                break;
        }
    }

    Silent silent;
    I2CAdapter adapter;
    MemoryBusForm form;
    BusCommands commands;
    Connection connection;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = FuzzInput{data, size, 0};
    state = LibraryState{};
    Session session;
    session.Run();
    return 0;
}
