/*
 * Carries I2C writes, reads and probes as fixed-size reports over an adapter's pipe. A write is
 * cut into reports that are each answered by a reply; a read sends one request and collects
 * replies until its byte count is met. The form's transfers and those that return their own result
 * share RunWrite and RunRead, which fill whatever Slots they are given. Replies are matched to
 * reports by order alone, so a transfer that leaves some unread marks the handle in
 * staleRepliesOn, and the next one empties the pipe before it sends.
 */
#include "device/I2CAdapter.h"

#include <algorithm>

#include "device/ReportFormat.h"

namespace {

constexpr uint8_t kControlReport = report::kOpControl;
constexpr uint8_t kWriteReport = report::kOpWrite;
constexpr uint8_t kReadReport = report::kOpRead;
constexpr uint8_t kFirstFlag = report::kFirst;
constexpr uint8_t kLastFlag = report::kLast;
constexpr uint8_t kErrorFlag = report::kNack;
constexpr uint8_t kProbeCount = 2;

void SendControlReport(const QvxFunctions& library, DeviceHandle h, uint8_t on, SpeedCode speed) {
    uint8_t report[kReportSlotSize] = {};
    report[0] = kControlReport;
    report[1] = on;
    report[2] = speed;
    library.write(h, report::kControlPipe, report, report::kControlLength);
}

}  // namespace

void I2CAdapter::Capture(const uint8_t* bytes, size_t n, bool read) {
    if (captured) {
        captured({std::chrono::system_clock::now(), read, std::vector<uint8_t>(bytes, bytes + n)});
    }
}

// Records only what the slave heard. With 8 bytes to a report, a 20-byte write refused at its
// second report is recorded as 8 bytes; refused at its first, as the address byte alone.
void I2CAdapter::CaptureWrite(const uint8_t* bytes, int32_t n, const Slots& out) {
    if (!captured || out.replyCount == 0 || out.refusal != report::kReasonNone) {
        return;
    }
    const int32_t cap = ReportSize() - 2;
    // Reports after a refused one carry what the slave no longer heard.
    int32_t answered = 0;
    while (answered < out.replyCount &&
           out.replies[static_cast<size_t>(answered)][1] == report::kAck) {
        ++answered;
    }
    const int32_t sent = answered == out.replyCount ? std::min(n, answered * cap)
                                                    : std::min(n, std::max(1, answered * cap));
    Capture(bytes, static_cast<size_t>(sent), false);
}

// The slots refer to the transfer's own members, so the transfer must outlive their use.
I2CAdapter::Slots I2CAdapter::SlotsOf(BusTransfer& transfer) {
    return {transfer.reportCount, transfer.writeReports, transfer.replyCount, transfer.replies,
            transfer.refusal};
}

I2CAdapter::Slots I2CAdapter::FormSlots() {
    return {reportCount, writeReports, replyCount, replies, refusal};
}

// Only the flag itself is read; relaxed order makes no other data visible along with it.
bool I2CAdapter::CancelAsked() const {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

uint32_t I2CAdapter::ProductId() const {
    return handle == nullptr ? 0 : lib->productId(handle);
}

int32_t I2CAdapter::ReportSize() const {
    return ReportSizeOf(ProductId());
}

std::string I2CAdapter::Name() const {
    if (handle == nullptr) {
        return {};
    }
    uint16_t serial[kSerialBufferUnits] = {};
    lib->serial(handle, serial);
    return SerialToUtf8(serial, kSerialUnits);
}

int32_t I2CAdapter::I2CPipe() const {
    return I2CPipeOf(ProductId());
}

void I2CAdapter::Step(int32_t step, int32_t steps) const {
    if (progress) {
        progress(step, steps);
    }
}

// A short read counts as failed. Its reply may still arrive later, hence the stale mark.
bool I2CAdapter::ReadReply(uint32_t pipe, uint8_t* buffer, uint32_t length) {
    if (lib->read(handle, pipe, buffer, length) == length) {
        return true;
    }
    staleRepliesOn = handle;
    LookForLoss(false);
    return false;
}

// The adapter counts as lost after two failed writes in a row, or at once when the library no
// longer gives a product id for it. A failed read goes by the product id alone.
void I2CAdapter::LookForLoss(bool writeFailed) {
    constexpr int kLostAfterFailedWrites = 2;
    if (handle != nullptr &&
        ((writeFailed && failedWrites >= kLostAfterFailedWrites) || lib->productId(handle) == 0)) {
        lostOn = handle;
    }
}

// Takes the library function as a parameter so that plain and held writes share one count of
// failures. A complete write resets it, so only consecutive failures add up.
bool I2CAdapter::WriteReport(uint32_t (*write)(DeviceHandle, uint32_t, const uint8_t*, uint32_t),
                             uint32_t pipe, const uint8_t* report, uint32_t length) {
    if (Gone()) {
        return false;
    }
    if (write(handle, pipe, report, length) == length) {
        failedWrites = 0;
        return true;
    }
    ++failedWrites;
    LookForLoss(true);
    return false;
}

// Replies the adapter still owes a read that ran out of slots: taken and
// dropped while bytes are owed, up to the first reply that carries nothing.
void I2CAdapter::DiscardOwedReplies(uint32_t pipe, uint32_t length, int64_t owed) {
    // A cancel or the limit may end this early; the caller marks the handle stale in either case,
    // so the rest is drained before the next report.
    for (int i = 0; owed > 0 && i < kMaxDrainedReplies && !Cancelled(); ++i) {
        uint8_t reply[kReportSlotSize] = {};
        if (!ReadReply(pipe, reply, length)) {
            return;
        }
        if (reply[1] == 0 || (reply[1] & kErrorFlag) != 0) {
            return;
        }
        owed -= reply[1];
    }
}

// Before the next report after a failed read: whatever is queued is stale.
// Read with a short time-out until the pipe is empty, then restore the
// time-out the device dialog set.
void I2CAdapter::DrainLateReplies(uint32_t pipe, uint32_t length) {
    if (staleRepliesOn == nullptr) {
        return;
    }
    // A mark left by another handle is dropped: its replies are not on this one's pipe.
    const bool sameHandle = staleRepliesOn == handle;
    staleRepliesOn = nullptr;
    if (!sameHandle) {
        return;
    }
    lib->setTimeout(handle, kDrainTimeoutMs);
    for (int i = 0; i < kMaxDrainedReplies; ++i) {
        if (Cancelled()) {
            staleRepliesOn = handle;  // not emptied yet
            break;
        }
        uint8_t reply[kReportSlotSize] = {};
        // Calls the library directly and not ReadReply: a time-out here means the pipe is empty,
        // and must neither set the stale mark again nor start a check for loss.
        if (lib->read(handle, pipe, reply, length) != length) {
            break;
        }
    }
    lib->setTimeout(handle, kReadTimeoutMs);
}

// The one place where a failed transfer is told from a cancelled one: a
// transfer that fails once a cancel was asked (a reply that then times out)
// ends as cancelled, with the replies it took.
TransferResult I2CAdapter::Failed(TransferResult failure, int32_t stored, Slots out) {
    if (!Cancelled()) {
        return failure;
    }
    // What is still owed is the next command's to empty away.
    staleRepliesOn = handle;
    // A read sets replyCount only at its end, so without this a cancelled one would show none of
    // the replies it took.
    out.replyCount = stored;
    return TransferResult::Cancelled;
}

BusScan I2CAdapter::Scan() {
    BusScan scan;
    if (handle == nullptr || ReportSize() == 0) {
        return scan;
    }
    std::vector<I2CMessage> probe(1);
    for (int a = 1; a <= kProbedAddresses && !Gone(); ++a) {
        // Asked before the address is counted, so `probed` stays at the last address that was
        // tried.
        if (Cancelled()) {
            scan.cancelled = true;
            break;
        }
        Step(a, kProbedAddresses);
        scan.probed = a;
        probe[0].address = static_cast<uint8_t>(a);
        const MessageTransfer done = Transfer(probe, Route::Probe);
        // An address a kernel driver holds is found without being touched.
        const bool held = done.refusal == report::kReasonHeldByDriver;
        if (done.made || held) {
            // Found addresses are kept in 8-bit form: 0x50 is stored as 0xA0. The held flags are
            // indexed by the 7-bit address.
            scan.found[scan.count++] = static_cast<uint8_t>(a * 2);
            scan.held[static_cast<size_t>(a)] = held;
        }
    }
    return scan;
}

// Entries of found beyond the returned count keep their old content. A scan that was cancelled
// gives what it had found so far.
uint8_t I2CAdapter::ProbeBus(FoundAddresses& found) {
    const BusScan scan = Scan();
    std::copy_n(scan.found.begin(), scan.count, found.begin());
    return scan.count;
}

// Asks for a short read and judges the address by the reply, which overwrites the request in the
// same buffer. The middle value returned is true only when the exchange with the adapter itself
// failed, which says nothing about the slave.
I2CAdapter::Probed I2CAdapter::Probe(uint8_t address8, uint32_t pipe, uint32_t length) {
    uint8_t report[kReportSlotSize] = {};
    report[0] = kReadReport;
    report[1] = kProbeCount;
    report[2] = address8;
    DrainLateReplies(pipe, length);
    if (!WriteReport(lib->write, pipe, report, length) || !ReadReply(pipe, report, length)) {
        return {false, true, 0};
    }
    // A claimed address, or one the bus never probes, is answered without
    // traffic.
    if (report[2] != report::kReasonHeldByDriver && report[2] != report::kReasonNotProbed) {
        Capture(&address8, 1, false);
    }
    return {report[1] != report::kAbsent, false, report[2]};
}

// Drops the read/write bit, so 0xA0 and 0xA1 both probe 0x50. An address held by a driver counts
// as present.
bool I2CAdapter::ProbeSlave(uint8_t address8, CancelAt cancelAt) {
    if (handle == nullptr || ReportSize() == 0) {
        return false;
    }
    std::vector<I2CMessage> probe{{static_cast<uint8_t>(address8 >> 1), false, {}}};
    const MessageTransfer done = Transfer(probe, Route::Probe, cancelAt);
    return done.made || done.refusal == report::kReasonHeldByDriver;
}

TransferResult I2CAdapter::WriteTransfer() {
    // byteCount already includes this byte; the data from ParseHexBytes starts at index 1.
    writeBuffer[0] = slaveAddress;
    return RunWrite(writeBuffer.data(), byteCount, FormSlots());
}

// All or nothing: bytes are returned only if the transfer succeeded and the replies add up to
// exactly count. Byte 1 of a reply is its data length and the data starts at byte 2, so replies of
// 8 and 2 satisfy a count of 10.
std::optional<std::vector<uint8_t>> BusTransfer::ReadBytes(int32_t count) const {
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < std::clamp(replyCount, 0, kReportSlots); ++i) {
        const ReportSlot& reply = replies[static_cast<size_t>(i)];
        const size_t n = reply[1];
        if ((n & report::kNack) != 0 || n + 2 > reply.size() ||
            bytes.size() + n > static_cast<size_t>(count)) {
            return std::nullopt;
        }
        bytes.insert(bytes.end(), reply.begin() + 2, reply.begin() + 2 + static_cast<ptrdiff_t>(n));
    }
    if (result != TransferResult::Ok || bytes.size() != static_cast<size_t>(count)) {
        return std::nullopt;
    }
    return bytes;
}

// RunWrite returns Ok even when the slave refused a report, so the result alone is not enough:
// there must be a reply for each report, and each must be an acknowledgement.
bool BusTransfer::Taken() const {
    if (result != TransferResult::Ok || replyCount != reportCount) {
        return false;
    }
    for (int32_t i = 0; i < std::min(replyCount, kReportSlots); ++i) {
        if (replies[static_cast<size_t>(i)][1] != 0) {
            return false;
        }
    }
    return true;
}

// Tries to make the write and the read one bus transaction by holding back the write's stop;
// otherwise does them one after the other. In both cases the read counts only if the slave took
// the whole write.
BusWriteRead I2CAdapter::WriteRead(uint8_t slave, std::span<const uint8_t> data, int32_t count) {
    BusWriteRead both;
    both.combined = CanCombine();
    std::array<uint8_t, kWriteBufferSize> bytes;
    // Counted in 64 bits, so a huge span cannot wrap. One that does not fit is not copied; it is
    // passed on as kWriteBufferSize + 1, which RunWrite refuses before it looks at the bytes.
    const int64_t n = 1 + static_cast<int64_t>(data.size());
    bytes[0] = slave;
    if (n <= kWriteBufferSize) {
        std::copy(data.begin(), data.end(), bytes.begin() + 1);
    }
    both.write.result =
        RunWrite(bytes.data(), static_cast<int32_t>(std::min<int64_t>(n, kWriteBufferSize + 1)),
                 SlotsOf(both.write), both.combined);
    // RunWrite returns Ok with one reply short only when it held the last report, for example 2
    // replies to 3 reports.
    const bool held = both.combined && both.write.result == TransferResult::Ok &&
                      both.write.replyCount + 1 == both.write.reportCount;
    if (!held) {
        both.combined = false;
        if (!both.write.Taken()) {
            both.read.result = TransferResult::WriteFailed;
            return both;
        }
        both.read.result = RunRead(slave, count, SlotsOf(both.read));
        return both;
    }
    // The held write is answered once its read is asked for: only then does
    // the bus make the two, and know whether the slave took the write.
    const int32_t size = ReportSize();
    const uint32_t pipe = static_cast<uint32_t>(I2CPipe());
    both.read.result = RequestRead(slave, count, size, pipe, SlotsOf(both.read));
    if (both.read.result != TransferResult::Ok) {
        staleRepliesOn = handle;  // the held write's reply is still owed
        return both;
    }
    const auto length = static_cast<uint32_t>(size);
    // RunWrite did not count the held report, so replyCount is the index of its still empty slot.
    ReportSlot& reply = both.write.replies[static_cast<size_t>(both.write.replyCount)];
    if (!ReadReply(pipe, reply.data(), length)) {
        both.write.result =
            Failed(TransferResult::ReadFailed, both.write.replyCount, SlotsOf(both.write));
        both.read.result = TransferResult::WriteFailed;
        return both;
    }
    if ((reply[1] & kErrorFlag) != 0) {
        both.write.refusal = reply[2];
    }
    ++both.write.replyCount;
    // RunWrite returned before its own capture, since the outcome of the held report was not known
    // then.
    CaptureWrite(bytes.data(), static_cast<int32_t>(std::min<int64_t>(n, kWriteBufferSize)),
                 SlotsOf(both.write));
    if (!both.write.Taken()) {
        // The read never happened: its request is answered with one refusal.
        uint8_t refused[kReportSlotSize] = {};
        // The refusal has to be taken off the pipe here, or the next command would read it as its
        // own reply. If something else comes, the pipe is left to be drained.
        if (!ReadReply(pipe, refused, length) || (refused[1] & kErrorFlag) == 0) {
            staleRepliesOn = handle;
        }
        both.read.result = TransferResult::WriteFailed;
        return both;
    }
    both.read.result = TakeReadReplies(count, size, pipe, SlotsOf(both.read));
    return both;
}

BusTransfer I2CAdapter::Write(uint8_t slave, std::span<const uint8_t> data, CancelAt cancelAt) {
    BusTransfer transfer;
    std::array<uint8_t, kWriteBufferSize> bytes;
    const int64_t n = 1 + static_cast<int64_t>(data.size());
    bytes[0] = slave;
    if (n <= kWriteBufferSize) {
        std::copy(data.begin(), data.end(), bytes.begin() + 1);
    }
    // Lives until Write returns, and so spans every cancel check in RunWrite.
    const CancelHold hold(cancelHeld, cancelAt == CancelAt::Never);
    transfer.result =
        RunWrite(bytes.data(), static_cast<int32_t>(std::min<int64_t>(n, kWriteBufferSize + 1)),
                 SlotsOf(transfer));
    return transfer;
}

BusTransfer I2CAdapter::Read(uint8_t slave, int32_t count) {
    BusTransfer transfer;
    transfer.result = RunRead(slave, count, SlotsOf(transfer));
    return transfer;
}

// Builds all the reports first, then sends them one by one, waiting for each reply before the
// next. `bytes` starts with the slave address, and n counts it.
TransferResult I2CAdapter::RunWrite(const uint8_t* bytes, int32_t n, Slots out, bool holdStop) {
    const int32_t size = ReportSize();
    const uint32_t pipe = static_cast<uint32_t>(I2CPipe());
    // Reset before the checks, so a refused call does not show the previous transfer's reports and
    // replies.
    out.replyCount = 0;
    out.replies = {};
    out.refusal = report::kReasonNone;
    out.reportCount = 0;
    out.writeReports = {};

    // Without a known report size no report can be built; a byte count outside
    // the buffer, or one that needs more slots than there are, is refused
    // before anything is sent.
    if (size == 0) {
        LookForLoss(false);
        return handle == nullptr ? TransferResult::NoAdapter : TransferResult::WriteFailed;
    }
    const int32_t cap = size - 2;
    if (n < 1 || n > kWriteBufferSize || n > ReportCapacity(size)) {
        return TransferResult::WriteFailed;
    }

    // Rounds up. With 10-byte reports cap is 8, and 20 bytes need (20 + 7) / 8 = 3 reports of 8, 8
    // and 4. Byte 1 combines that length with the first and last flags; a single report carries
    // both flags.
    out.reportCount = (n + cap - 1) / cap;
    int32_t offset = 0;
    for (int32_t i = 0; i < out.reportCount; ++i) {
        ReportSlot& slot = out.writeReports[static_cast<size_t>(i)];
        const bool first = i == 0;
        const bool last = i == out.reportCount - 1;
        const int32_t k = last ? n - offset : cap;
        slot[0] = kWriteReport;
        slot[1] = static_cast<uint8_t>(k | (first ? kFirstFlag : 0) | (last ? kLastFlag : 0));
        std::copy_n(bytes + offset, k, slot.begin() + 2);
        offset += k;
    }

    if (handle == nullptr) {
        return TransferResult::NoAdapter;
    }
    const auto length = static_cast<uint32_t>(size);
    DrainLateReplies(pipe, length);
    for (int32_t i = 0; i < out.reportCount; ++i) {
        // Checked between reports, when each one sent so far has had its reply read, so stopping
        // here leaves nothing stale.
        if (Cancelled()) {
            return TransferResult::Cancelled;
        }
        Step(i + 1, out.reportCount);
        // Only a write whose reports were all taken so far is held for a read.
        const bool held = holdStop && i + 1 == out.reportCount && lib->writeNoStop != nullptr &&
                          std::all_of(out.replies.begin(), out.replies.begin() + i,
                                      [](const ReportSlot& r) { return r[1] == report::kAck; });
        if (!WriteReport(held ? lib->writeNoStop : lib->write, pipe,
                         out.writeReports[static_cast<size_t>(i)].data(), length)) {
            return Failed(TransferResult::WriteFailed, out.replyCount, out);
        }
        if (held) {
            return TransferResult::Ok;  // its reply comes after the read request
        }
        if (!ReadReply(pipe, out.replies[static_cast<size_t>(i)].data(), length)) {
            return Failed(TransferResult::ReadFailed, out.replyCount, out);
        }
        const ReportSlot& reply = out.replies[static_cast<size_t>(out.replyCount)];
        // A refusal does not end the loop: the remaining reports are still sent and the result
        // stays Ok. Callers learn of it from the replies and the refusal.
        if ((reply[1] & kErrorFlag) != 0) {
            out.refusal = reply[2];
        }
        ++out.replyCount;
    }
    CaptureWrite(bytes, n, out);
    return TransferResult::Ok;
}

TransferResult I2CAdapter::ReadTransfer(int32_t n) {
    return RunRead(slaveAddress, n, FormSlots());
}

// Split in two halves so that WriteRead can take the held write's reply between the request and
// the read's own replies.
TransferResult I2CAdapter::RunRead(uint8_t slave, int32_t n, Slots out) {
    const int32_t size = ReportSize();
    const uint32_t pipe = static_cast<uint32_t>(I2CPipe());
    const TransferResult requested = RequestRead(slave, n, size, pipe, out);
    return requested == TransferResult::Ok ? TakeReadReplies(n, size, pipe, out) : requested;
}

TransferResult I2CAdapter::RequestRead(uint8_t slave, int32_t n, int32_t size, uint32_t pipe,
                                       Slots out) {
    if (handle == nullptr) {
        return TransferResult::NoAdapter;
    }
    out.replyCount = 0;
    out.replies = {};
    out.refusal = report::kReasonNone;
    if (size == 0) {
        LookForLoss(false);
        return TransferResult::WriteFailed;
    }
    const auto length = static_cast<uint32_t>(size);

    uint8_t request[kReportSlotSize] = {};
    request[0] = kReadReport;
    // The count is split over bytes 1 and 3, low byte first: 300 is sent as 0x2C and 0x01.
    request[1] = static_cast<uint8_t>(n & 0xFF);
    request[2] = static_cast<uint8_t>(slave | report::kReadBit);
    request[3] = static_cast<uint8_t>((n >> 8) & 0xFF);
    // Kept for TakeReadReplies, which puts this address at the head of the captured message.
    readAddress = request[2];
    DrainLateReplies(pipe, length);
    // Comes after the drain, which a cancel can cut short; a request sent then would be answered
    // by old replies.
    if (Cancelled()) {
        return TransferResult::Cancelled;
    }
    if (!WriteReport(lib->write, pipe, request, length)) {
        return Failed(TransferResult::WriteFailed, 0, out);
    }
    return TransferResult::Ok;
}

// Collects the replies to a request already sent. A failure or refusal leaves replyCount at 0;
// success and cancellation set it to the replies stored.
TransferResult I2CAdapter::TakeReadReplies(int32_t n, int32_t size, uint32_t pipe, Slots out) {
    const auto length = static_cast<uint32_t>(size);
    // The adapter decides how many replies come; one more than the slots hold
    // ends the transfer, so a misbehaving adapter cannot keep it reading. What
    // it still owes then is taken off the pipe, never left to the next command.
    int64_t remaining = n;
    int32_t stored = 0;
    // Used for progress only. Reading 20 bytes with 10-byte reports gives (20 + 7) / 8 = 3; the
    // loop itself goes by the bytes received, and the total shown grows if more replies come.
    const int32_t expected = n > 0 ? (n + size - 3) / (size - 2) : 1;
    // Runs at least once, since a read of 0 bytes is answered too. It succeeds only when the
    // lengths add up to exactly n; past that, remaining is negative and the loop can only end in
    // an error, a cancel or full slots.
    do {
        if (stored == kReportSlots) {
            DiscardOwedReplies(pipe, length, remaining);
            staleRepliesOn = handle;
            return Failed(TransferResult::ReadFailed, stored, out);
        }
        if (Cancelled()) {
            return Failed(TransferResult::Cancelled, stored, out);
        }
        Step(stored + 1, std::max(expected, stored + 1));
        uint8_t reply[kReportSlotSize] = {};
        if (!ReadReply(pipe, reply, length)) {
            return Failed(TransferResult::ReadFailed, stored, out);
        }
        // Tested before the length, because byte 1 of a refusal is not a byte count.
        if ((reply[1] & kErrorFlag) != 0) {
            out.refusal = reply[2];
            if (out.refusal == report::kReasonNone) {
                Capture(&readAddress, 1, true);  // the address, not acknowledged
            }
            return TransferResult::DeviceError;
        }
        // A reply cannot carry more than its report holds; one that says so
        // lies, and what else it sends is not to be trusted either.
        if (reply[1] > size - 2) {
            // The rest of this answer may still be queued, so the next transfer has to drain it.
            staleRepliesOn = handle;
            return Failed(TransferResult::ReadFailed, stored, out);
        }
        remaining -= reply[1];
        std::copy_n(reply, length, out.replies[static_cast<size_t>(stored)].begin());
        ++stored;
    } while (remaining != 0);

    out.replyCount = stored;
    if (captured) {
        std::vector<uint8_t> message{readAddress};
        for (int32_t i = 0; i < stored; ++i) {
            const ReportSlot& reply = out.replies[static_cast<size_t>(i)];
            message.insert(message.end(), reply.begin() + 2, reply.begin() + 2 + reply[1]);
        }
        Capture(message.data(), message.size(), true);
    }
    return TransferResult::Ok;
}

// The copy is limited to the slots there are, while the value returned is replyCount as it stands.
int32_t I2CAdapter::CopyReplies(ReportSlots& dest) const {
    const int32_t count = std::clamp(replyCount, 0, kReportSlots);
    std::copy_n(replies.begin(), count, dest.begin());
    return replyCount;
}

// Works on a bare library and handle, so the device dialog can switch the chosen adapter on before
// an I2CAdapter holds it.
void I2CAdapter::EnableI2C(const QvxFunctions& library, DeviceHandle h, SpeedCode speed) {
    SendControlReport(library, h, 1, speed);
}

void I2CAdapter::DisableI2C(const QvxFunctions& library, DeviceHandle h) {
    SendControlReport(library, h, 0, 0);
}
