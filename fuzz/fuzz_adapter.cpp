// I2CAdapter over a device library whose every result and reply byte comes
// from the fuzz input: every transfer ends, the counts stay within their slots,
// and nothing is read or written out of bounds (AddressSanitizer watches).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "bus/BusCommands.h"
#include "bus/MemoryBusForm.h"
#include "bus/Messages.h"
#include "device/I2CAdapter.h"

namespace {

FuzzInput input;
uint64_t calls = 0;
char adapterTarget;

QvxHandle OpenAll() {
    return &adapterTarget;
}
uint32_t CloseAll(QvxHandle) {
    return 1;
}
uint32_t Write(QvxHandle, uint32_t, const uint8_t* report, uint32_t length) {
    ++calls;
    volatile uint8_t touch = report[length - 1];  // the whole report must be readable
    (void)touch;
    return input.Result(length);
}
uint32_t Read(QvxHandle, uint32_t, uint8_t* buffer, uint32_t length) {
    ++calls;
    for (uint32_t i = 0; i < length; ++i) {
        buffer[i] = input.Next();
    }
    return input.Result(length);
}
uint32_t DeviceCount() {
    return 1;
}
QvxHandle DeviceAt(uint32_t) {
    return &adapterTarget;
}
uint32_t ProductId(QvxHandle) {
    static const uint32_t ids[] = {0x1500, 0x1503, 0x1504, 0x1506, 0x1234};
    return ids[input.Next() % 5];
}
uint32_t Serial(QvxHandle, uint16_t* buffer) {
    buffer[0] = 0;
    return 0;
}
uint32_t SetTimeout(QvxHandle, uint32_t) {
    return 1;
}
uint32_t Revision(QvxHandle) {
    return 0;
}

const QvxFunctions kFunctions = {OpenAll,  CloseAll,  Read,   Write,      DeviceCount,
                                 DeviceAt, ProductId, Serial, SetTimeout, Revision};

class Silent : public MessagePort {
public:
    MessageAnswer ShowMessage(const std::string&, const std::string&, MessageIcon,
                              MessageButtons) override {
        return MessageAnswer::Ok;
    }
};

void Check(const I2CAdapter& adapter) {
    if (adapter.reportCount < 0 || adapter.reportCount > kReportSlots || adapter.replyCount < 0 ||
        adapter.replyCount > kReportSlots) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = FuzzInput{data, size, 0};
    calls = 0;
    I2CAdapter adapter(kFunctions);
    adapter.handle = &adapterTarget;
    adapter.slaveAddress = input.Next();

    adapter.byteCount = static_cast<int32_t>(input.Next() | input.Next() << 8) % 1100 - 20;
    adapter.WriteTransfer();
    Check(adapter);

    adapter.ReadTransfer(
        static_cast<int32_t>(input.Next() | input.Next() << 8 | input.Next() << 16) - 1000);
    Check(adapter);

    FoundAddresses found{};
    const uint8_t count = adapter.ProbeBus(found);
    if (count > kProbedAddresses) {
        std::abort();
    }

    // The commands on top, with whatever the rest of the input says.
    Silent silent;
    MemoryBusForm form;
    BusCommands commands(adapter, form, silent);
    commands.OnBnClickedSearch();
    form.slaves.push_back("0xA0");
    form.slaveSelection = static_cast<int>(form.slaves.size()) - 1;
    const size_t textLength = input.Next();
    for (size_t i = 0; i < textLength; ++i) {
        form.writeText += static_cast<char>(input.Next());
    }
    commands.OnBnClickedSend();
    form.countText = std::to_string(input.Next() | input.Next() << 8);
    commands.OnBnClickedRead();
    for (size_t row = 0; row < form.log.RowCount(); ++row) {
        for (int column = 0; column < TransferLog::kColumns; ++column) {
            form.log.Cell(row, column);
        }
    }
    // Every transfer is bounded: a write is at most 32 report and reply pairs,
    // a read one request and 32 replies and what it is still owed, a probe 127
    // pairs; each may first empty the pipe of a failed read's replies. Each ran
    // twice.
    constexpr uint64_t kDrainCalls = 2 + kMaxDrainedReplies;
    constexpr uint64_t kWriteCalls = kDrainCalls + 2 * kReportSlots;
    constexpr uint64_t kReadCalls = kDrainCalls + 1 + kReportSlots + kMaxDrainedReplies;
    constexpr uint64_t kProbeCalls = kProbedAddresses * (kDrainCalls + 2);
    if (calls > 2 * (kWriteCalls + kReadCalls + kProbeCalls)) {
        std::abort();
    }
    return 0;
}
