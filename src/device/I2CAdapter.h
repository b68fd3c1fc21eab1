#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/DeviceLibrary.h"
#include "device/I2CMessage.h"
#include "device/Products.h"
#include "device/Reports.h"

constexpr uint32_t kReadTimeoutMs = 1000;
// Emptying the pipe of replies left by a failed read: a short time-out per
// read, and a bound on the count, since an adapter may stream empty replies
// without end. The bound exceeds the most replies one read can be owed.
constexpr uint32_t kDrainTimeoutMs = 20;
constexpr int kMaxDrainedReplies = 2048;

enum class TransferResult : int {
    Ok = 0,
    WriteFailed = 1,
    ReadFailed = 2,
    DeviceError = 4,
    NoAdapter = 16,
    Cancelled = 32,  // stopped at a report boundary on the front end's word
};

// Where a transfer may stop on a cancel: before any of its reports, or
// nowhere (a memory page is written whole; its command looks between pages).
enum class CancelAt { Report, Never };

// What one byte-level transfer did: its result, the reports it sent and the
// replies it took, in the order the log shows them. Fixed-size, like the
// adapter's own slots.
struct BusTransfer {
    TransferResult result = TransferResult::NoAdapter;
    int32_t reportCount = 0;  // write reports built (a read builds none)
    ReportSlots writeReports{};
    int32_t replyCount = 0;
    ReportSlots replies{};
    // Why the adapter refused, from its refusing reply (report::kReasonHeldByDriver);
    // kReasonNone when nobody said.
    uint8_t refusal = 0;

    // For a write: whether it went through and every report was acknowledged.
    bool Taken() const;
    // For a write: the reports a log shows: all built when it went through,
    // else those the adapter answered.
    int32_t ShownReports() const { return result == TransferResult::Ok ? reportCount : replyCount; }
    // For a read: the data bytes of its replies when they bring exactly
    // `count`, none refused, and it ended well.
    std::optional<std::vector<uint8_t>> ReadBytes(int32_t count) const;
};

// A write and a read of one slave, and whether they made one combined
// transfer (a repeated start between them, no STOP).
struct BusWriteRead {
    BusTransfer write;
    BusTransfer read;
    bool combined = false;
};

// What one scan of the bus found.
struct BusScan {
    FoundAddresses found{};  // 8-bit addresses that answered, ascending
    uint8_t count = 0;
    // Probes made: fewer than 127 when the scan was cancelled.
    int32_t probed = 0;
    bool cancelled = false;
    // 7-bit addresses found held by a kernel driver (found, but never touched).
    std::bitset<128> held;
};

// The connected adapter: holds its handle, the selected slave and the reports
// of the last transfer, and speaks the adapters' report protocol. All buffers
// are fixed; a transfer allocates nothing.
class I2CAdapter {
public:
    explicit I2CAdapter(const QvxFunctions& library = NullQvxFunctions()) : lib(&library) {}

    DeviceHandle handle = nullptr;
    uint8_t slaveAddress = 0;
    int32_t byteCount = 0;
    std::array<uint8_t, kWriteBufferSize> writeBuffer{};
    int32_t reportCount = 0;
    ReportSlots writeReports{};
    int32_t replyCount = 0;
    ReportSlots replies{};

    // Looked at before each report: once set, the running transfer or scan
    // stops there. A cancelled transfer keeps the replies it exchanged.
    const std::atomic<bool>* cancel = nullptr;
    // Told before each report: which one of how many (probe, write report,
    // read reply) is next.
    std::function<void(int32_t step, int32_t steps)> progress;
    // Why the last WriteTransfer or ReadTransfer was refused (see BusTransfer).
    uint8_t refusal = 0;
    // Told of every message that reached the bus, probes included, as it
    // ends; one refused without traffic is not.
    std::function<void(CapturedMessage message)> captured;

    // Asked of the library at every call, never cached: 8, 64, or 0 when no
    // adapter is held or its product is unknown.
    int32_t ReportSize() const;
    int32_t I2CPipe() const;
    // The held adapter's serial, as the device list names it ("i2c-7" for a
    // kernel bus); empty when none is held.
    std::string Name() const;

    // Byte-level operations, the parts Transfer makes messages of on the
    // adapter's reports: they name their slave (an 8-bit address byte) and
    // return what they did, and leave the form's fields above alone.

    // Sends `data` after the address byte `slave` in one transfer.
    BusTransfer Write(uint8_t slave, std::span<const uint8_t> data,
                      CancelAt cancelAt = CancelAt::Report);
    // Reads `count` bytes from `slave`.
    BusTransfer Read(uint8_t slave, int32_t count);
    // Sends `data` to `slave`, then reads `count` bytes from it: as one
    // combined transfer where the library can give one, else with a STOP
    // between. The read is left out when the write was not taken.
    BusWriteRead WriteRead(uint8_t slave, std::span<const uint8_t> data, int32_t count);
    // Whether the library can hold a write open for a repeated start.
    bool CanCombine() const { return lib->writeNoStop != nullptr; }
    // `messages` as one combined transfer: through the library's own
    // operation where it has one and `route` allows, else made of what its
    // reports can do (a write, a read, a write then a read of one slave, a
    // probe for a write of no bytes) and anything else refused saying why,
    // never split into transfers of their own. Reads are filled in. Every
    // bus job comes here; the byte-level operations above are its parts.
    MessageTransfer Transfer(std::vector<I2CMessage>& messages, Route route = Route::Best,
                             CancelAt cancelAt = CancelAt::Report);
    // One SMBus call: through the library's own (a kernel bus, where the
    // kernel makes it and its errno comes back unchanged), else made of the
    // messages it is on the wire, in one transfer. `call.error` says how it
    // ended; the transfer what reached the bus, for the log and a capture.
    MessageTransfer Smbus(QvxSmbusCall& call);
    // What the bus can do, as the kernel's I2C_FUNCS word: the library's
    // answer on a kernel bus, else what SMBus calls of messages can make.
    uint32_t Functions() const;
    // The most bytes one message may carry on the held adapter (0: none held).
    uint32_t MostMessageBytes(bool read) const;
    // Probes 7-bit addresses 1..127, each a transfer of a write of no bytes.
    BusScan Scan();
    // One probe of the slave at this 8-bit address, as the adapter's probe
    // report: whether it acknowledged.
    bool ProbeSlave(uint8_t address8, CancelAt cancelAt = CancelAt::Report);
    // Whether the front end asked to cancel.
    bool CancelAsked() const;
    // Whether the held adapter is gone: after a failed call the library no
    // longer knows the handle's product (an adapter unplugged, a bus whose
    // node went away), or writes of reports failed twice in a row with none
    // taken between (one is a hiccup a scan goes past). Every later transfer
    // fails at once, without calling the library.
    bool Gone() const { return handle != nullptr && lostOn == handle; }
    // Holds `h` (null: none) afresh: whatever was lost before is forgotten.
    void Attach(DeviceHandle h) {
        handle = h;
        lostOn = nullptr;
        failedWrites = 0;
    }

    // The form's operations, over the fields above.

    // Probes 7-bit addresses 1..127; fills the first entries of `found` with the
    // 8-bit address bytes that answered, ascending, and returns their count.
    uint8_t ProbeBus(FoundAddresses& found);

    // Sends the first byteCount bytes of writeBuffer (address byte first).
    TransferResult WriteTransfer();

    // Reads n bytes from slaveAddress.
    TransferResult ReadTransfer(int32_t n);

    // Parses blank-separated hex tokens (one or two digits each) into
    // writeBuffer from position 1. Returns tokens + 1, or -1 for malformed text
    // (byteCount then keeps its value).
    int32_t ParseHexBytes(std::string_view text, std::string_view separators);

    // Copies replyCount slots into dest and returns replyCount.
    int32_t CopyReplies(ReportSlots& dest) const;

    static void EnableI2C(const QvxFunctions& library, DeviceHandle h, SpeedCode speed);
    static void DisableI2C(const QvxFunctions& library, DeviceHandle h);

    const QvxFunctions& Library() const { return *lib; }
    // Another source's library; only while no adapter is held.
    void SetLibrary(const QvxFunctions& library) {
        lib = &library;
        handle = nullptr;
        staleRepliesOn = nullptr;
        lostOn = nullptr;
    }

private:
    // Holds cancels off while it lives, when `on`; a hold inside another
    // leaves the outer one standing, and none outlives its transfer.
    class CancelHold {
    public:
        CancelHold(bool& flag, bool on) : flag(flag), was(flag) { flag = was || on; }
        ~CancelHold() { flag = was; }
        CancelHold(const CancelHold&) = delete;
        CancelHold& operator=(const CancelHold&) = delete;

    private:
        bool& flag;
        bool was;
    };

    // Where a transfer puts what it did: the form's fields or a BusTransfer.
    struct Slots {
        int32_t& reportCount;
        ReportSlots& writeReports;
        int32_t& replyCount;
        ReportSlots& replies;
        uint8_t& refusal;
    };
    static Slots SlotsOf(BusTransfer& transfer);
    Slots FormSlots();
    // `n` bytes, the address byte first; `holdStop`: the last report through
    // the library's writeNoStop, its reply left owed (replyCount one short).
    TransferResult RunWrite(const uint8_t* bytes, int32_t n, Slots out, bool holdStop = false);
    TransferResult RunRead(uint8_t slave, int32_t n, Slots out);
    // The two halves of a read: the request, then its replies; `size` and
    // `pipe` as the library told them for this transfer.
    TransferResult RequestRead(uint8_t slave, int32_t n, int32_t size, uint32_t pipe, Slots out);
    TransferResult TakeReadReplies(int32_t n, int32_t size, uint32_t pipe, Slots out);

    uint32_t ProductId() const;
    bool Cancelled() const { return !cancelHeld && CancelAsked(); }
    void Step(int32_t step, int32_t steps) const;
    TransferResult Failed(TransferResult failure, int32_t stored, Slots out);
    bool ReadReply(uint32_t pipe, uint8_t* buffer, uint32_t length);
    // One probe report: whether the address answered, and why the adapter
    // answered without traffic when it did (report::kReasonHeldByDriver...).
    struct Probed {
        bool present = false;
        bool failed = false;  // the adapter gave no answer
        uint8_t reason = 0;
    };
    Probed Probe(uint8_t address8, uint32_t pipe, uint32_t length);
    void DiscardOwedReplies(uint32_t pipe, uint32_t length, int64_t owed);
    void DrainLateReplies(uint32_t pipe, uint32_t length);
    // After a failed library call: marks the adapter gone when it is.
    void LookForLoss(bool writeFailed);
    // Calls the library to write a report; counts the failures in a row.
    bool WriteReport(uint32_t (*write)(DeviceHandle, uint32_t, const uint8_t*, uint32_t),
                     uint32_t pipe, const uint8_t* report, uint32_t length);

    // Why these messages cannot be one transfer here at all; empty when they can.
    std::string CannotCarry(const std::vector<I2CMessage>& messages) const;
    MessageTransfer LibraryTransfer(std::vector<I2CMessage>& messages);
    // Tells `captured` of a message: `n` bytes, the address byte first.
    void Capture(const uint8_t* bytes, size_t n, bool read);
    // A write made of reports: the bytes of the reports answered, unless the
    // adapter refused it without traffic.
    void CaptureWrite(const uint8_t* bytes, int32_t n, const Slots& out);
    uint8_t readAddress = 0;  // the address byte of the read being taken
    // `probe`: a write of no bytes is the probe report, not a write report.
    MessageTransfer ReportTransfer(std::vector<I2CMessage>& messages, CancelAt cancelAt, bool probe);

    const QvxFunctions* lib;
    // Set when a read failed on this handle: a reply meant for it may still
    // come, and must not be taken by the next report's reader.
    DeviceHandle staleRepliesOn = nullptr;
    // Set while a transfer runs that no cancel stops.
    bool cancelHeld = false;
    DeviceHandle lostOn = nullptr;
    int failedWrites = 0;
};
