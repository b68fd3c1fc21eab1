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
    library.write(h, kControlPipe, report, kReportSlotSize);
}

}  // namespace

uint32_t I2CAdapter::ProductId() const {
    return handle == nullptr ? 0 : lib->productId(handle);
}

int32_t I2CAdapter::ReportSize() const {
    return ReportSizeOf(ProductId());
}

int32_t I2CAdapter::I2CPipe() const {
    return I2CPipeOf(ProductId());
}

void I2CAdapter::Step(int32_t step, int32_t steps) const {
    if (progress) {
        progress(step, steps);
    }
}

bool I2CAdapter::ReadReply(uint32_t pipe, uint8_t* buffer, uint32_t length) {
    if (lib->read(handle, pipe, buffer, length) == length) {
        return true;
    }
    staleRepliesOn = handle;
    return false;
}

// Replies the adapter still owes a read that ran out of slots: taken and
// dropped while bytes are owed, up to the first reply that carries nothing.
void I2CAdapter::DiscardOwedReplies(uint32_t pipe, uint32_t length, int64_t owed) {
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
        if (lib->read(handle, pipe, reply, length) != length) {
            break;
        }
    }
    lib->setTimeout(handle, kReadTimeoutMs);
}

// The one place where a failed transfer is told from a cancelled one: a
// transfer that fails once a cancel was asked (a reply that then times out)
// ends as cancelled, with the replies it took.
TransferResult I2CAdapter::Failed(TransferResult failure, int32_t stored) {
    if (!Cancelled()) {
        return failure;
    }
    // What is still owed is the next command's to empty away.
    staleRepliesOn = handle;
    replyCount = stored;
    return TransferResult::Cancelled;
}

uint8_t I2CAdapter::ProbeBus(FoundAddresses& found) {
    probeCancelled = false;
    const int32_t size = ReportSize();
    const uint32_t pipe = static_cast<uint32_t>(I2CPipe());
    if (handle == nullptr || size == 0) {
        return 0;
    }
    const auto length = static_cast<uint32_t>(size);
    uint8_t count = 0;
    probed = 0;
    probeHeld.reset();
    for (int a = 1; a <= kProbedAddresses; ++a) {
        if (Cancelled()) {
            probeCancelled = true;
            break;
        }
        Step(a, kProbedAddresses);
        probed = a;
        bool held = false;
        if (Probe(static_cast<uint8_t>(a * 2), pipe, length, &held)) {
            found[count++] = static_cast<uint8_t>(a * 2);
            probeHeld[static_cast<size_t>(a)] = held;
        }
    }
    return count;
}

bool I2CAdapter::Probe(uint8_t address8, uint32_t pipe, uint32_t length, bool* held) {
    uint8_t report[kReportSlotSize] = {};
    report[0] = kReadReport;
    report[1] = kProbeCount;
    report[2] = address8;
    DrainLateReplies(pipe, length);
    if (lib->write(handle, pipe, report, length) != length) {
        return false;
    }
    if (!ReadReply(pipe, report, length) || report[1] == report::kAbsent) {
        return false;
    }
    if (held != nullptr) {
        *held = report[2] == report::kReasonHeldByDriver;
    }
    return true;
}

bool I2CAdapter::ProbeSlave(uint8_t address8) {
    const int32_t size = ReportSize();
    if (handle == nullptr || size == 0) {
        return false;
    }
    return Probe(static_cast<uint8_t>(address8 & 0xFE), static_cast<uint32_t>(I2CPipe()),
                 static_cast<uint32_t>(size));
}

TransferResult I2CAdapter::WriteTransfer() {
    const int32_t size = ReportSize();
    const uint32_t pipe = static_cast<uint32_t>(I2CPipe());
    replyCount = 0;
    replies = {};
    refusal = report::kReasonNone;
    reportCount = 0;
    writeReports = {};
    writeBuffer[0] = slaveAddress;

    // Without a known report size no report can be built; a byte count outside
    // the buffer, or one that needs more slots than there are, is refused
    // before anything is sent.
    if (size == 0) {
        return handle == nullptr ? TransferResult::NoAdapter : TransferResult::WriteFailed;
    }
    const int32_t n = byteCount;
    const int32_t cap = size - 2;
    if (n < 1 || n > kWriteBufferSize || n > ReportCapacity(size)) {
        return TransferResult::WriteFailed;
    }

    reportCount = (n + cap - 1) / cap;
    int32_t offset = 0;
    for (int32_t i = 0; i < reportCount; ++i) {
        ReportSlot& slot = writeReports[static_cast<size_t>(i)];
        const bool first = i == 0;
        const bool last = i == reportCount - 1;
        const int32_t k = last ? n - offset : cap;
        slot[0] = kWriteReport;
        slot[1] = static_cast<uint8_t>(k | (first ? kFirstFlag : 0) | (last ? kLastFlag : 0));
        std::copy_n(writeBuffer.begin() + offset, k, slot.begin() + 2);
        offset += k;
    }

    if (handle == nullptr) {
        return TransferResult::NoAdapter;
    }
    const auto length = static_cast<uint32_t>(size);
    DrainLateReplies(pipe, length);
    for (int32_t i = 0; i < reportCount; ++i) {
        if (Cancelled()) {
            return TransferResult::Cancelled;
        }
        Step(i + 1, reportCount);
        if (lib->write(handle, pipe, writeReports[static_cast<size_t>(i)].data(), length) !=
            length) {
            return Failed(TransferResult::WriteFailed, replyCount);
        }
        if (!ReadReply(pipe, replies[static_cast<size_t>(i)].data(), length)) {
            return Failed(TransferResult::ReadFailed, replyCount);
        }
        const ReportSlot& reply = replies[static_cast<size_t>(replyCount)];
        if ((reply[1] & kErrorFlag) != 0) {
            refusal = reply[2];
        }
        ++replyCount;
    }
    return TransferResult::Ok;
}

TransferResult I2CAdapter::ReadTransfer(int32_t n) {
    const int32_t size = ReportSize();
    const uint32_t pipe = static_cast<uint32_t>(I2CPipe());
    if (handle == nullptr) {
        return TransferResult::NoAdapter;
    }
    replyCount = 0;
    replies = {};
    refusal = report::kReasonNone;
    if (size == 0) {
        return TransferResult::WriteFailed;
    }
    const auto length = static_cast<uint32_t>(size);

    uint8_t request[kReportSlotSize] = {};
    request[0] = kReadReport;
    request[1] = static_cast<uint8_t>(n & 0xFF);
    request[2] = static_cast<uint8_t>(slaveAddress | report::kReadBit);
    request[3] = static_cast<uint8_t>((n >> 8) & 0xFF);
    DrainLateReplies(pipe, length);
    if (Cancelled()) {
        return TransferResult::Cancelled;
    }
    if (lib->write(handle, pipe, request, length) != length) {
        return Failed(TransferResult::WriteFailed, 0);
    }

    // The adapter decides how many replies come; one more than the slots hold
    // ends the transfer, so a misbehaving adapter cannot keep it reading. What
    // it still owes then is taken off the pipe, never left to the next command.
    int64_t remaining = n;
    int32_t stored = 0;
    const int32_t expected = n > 0 ? (n + size - 3) / (size - 2) : 1;
    do {
        if (stored == kReportSlots) {
            DiscardOwedReplies(pipe, length, remaining);
            staleRepliesOn = handle;
            return Failed(TransferResult::ReadFailed, stored);
        }
        if (Cancelled()) {
            return Failed(TransferResult::Cancelled, stored);
        }
        Step(stored + 1, std::max(expected, stored + 1));
        uint8_t reply[kReportSlotSize] = {};
        if (!ReadReply(pipe, reply, length)) {
            return Failed(TransferResult::ReadFailed, stored);
        }
        if ((reply[1] & kErrorFlag) != 0) {
            refusal = reply[2];
            return TransferResult::DeviceError;
        }
        // A reply cannot carry more than its report holds; one that says so
        // lies, and what else it sends is not to be trusted either.
        if (reply[1] > size - 2) {
            staleRepliesOn = handle;
            return Failed(TransferResult::ReadFailed, stored);
        }
        remaining -= reply[1];
        std::copy_n(reply, length, replies[static_cast<size_t>(stored)].begin());
        ++stored;
    } while (remaining != 0);

    replyCount = stored;
    return TransferResult::Ok;
}

int32_t I2CAdapter::CopyReplies(ReportSlots& dest) const {
    const int32_t count = std::clamp(replyCount, 0, kReportSlots);
    std::copy_n(replies.begin(), count, dest.begin());
    return replyCount;
}

void I2CAdapter::EnableI2C(const QvxFunctions& library, DeviceHandle h, SpeedCode speed) {
    SendControlReport(library, h, 1, speed);
}

void I2CAdapter::DisableI2C(const QvxFunctions& library, DeviceHandle h) {
    SendControlReport(library, h, 0, 0);
}
