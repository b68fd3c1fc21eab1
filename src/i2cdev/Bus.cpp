#include "i2cdev/Bus.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "device/Products.h"
#include "device/ReportFormat.h"
#include "i2cdev/I2cDevLibrary.h"
#include "i2cdev/Kernel.h"

namespace i2cdev {

namespace {

// The wire format is the one all sides share.
using namespace report;
constexpr uint8_t kStart = kFirst;
constexpr uint8_t kStop = kLast;
constexpr uint32_t kPipe = static_cast<uint32_t>(I2CPipeOf(Bus::kProductId));
constexpr uint32_t kReplyChunk = Bus::kReportLength - 2;
// The kernel carries at most this many bytes in one message.
constexpr uint32_t kMaxMessage = QVX_MOST_MESSAGE_BYTES;
// Like an adapter's queue, the replies nobody reads are bounded.
constexpr size_t kMaxPending = 8192;

// What the kernel says when a slave does not acknowledge, or the bus cannot
// make the transfer at all; anything else is a failure of the bus itself.
bool NotAcknowledged(int error) {
    return error == -ENXIO || error == -EREMOTEIO || error == -EIO || error == -EOPNOTSUPP;
}

// i2cdetect's default: a one-byte read where a write could change an EEPROM
// (0x50-0x5F) or a write-protect latch (0x30-0x37), a quick write elsewhere.
bool ProbedByReading(uint8_t address) {
    return (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F);
}

bool Reserved(uint8_t address) {
    return address < kFirstProbed || address > kLastProbed;
}

}  // namespace

Bus::Bus(int fd, std::string path, std::string serial, unsigned long functions, uint64_t device)
    : fd(fd),
      path(std::move(path)),
      serial(std::move(serial)),
      functions(functions),
      device(device) {
    const char* forced = std::getenv("TALBUS_I2C_FORCE");
    force = forced != nullptr && std::strcmp(forced, "1") == 0;
}

Bus::~Bus() {
    if (holding) {
        FinishHeld();
    }
    CurrentKernel().Close(fd);
}

int Bus::Ioctl(unsigned long request, void* argument) {
    const int result = CurrentKernel().Ioctl(fd, request, argument);
    lastError = result < 0 ? -result : 0;
    // The adapter behind the node was removed (a USB bridge unplugged).
    if (result == -ENODEV || result == -ESHUTDOWN) {
        gone = true;
    }
    return result;
}

uint32_t Bus::Write(uint32_t pipe, const uint8_t* report, uint32_t length, bool noStop) {
    if (gone || report == nullptr || pipe != kPipe || length != kReportLength) {
        return 0;
    }
    const bool itsRead = report[0] == kOpRead && (report[2] & report::kReadBit) != 0 &&
                         report[2] >> 1 == heldAddress;
    if (holding && !itsRead) {
        FinishHeld();
    }
    if (report[0] == kOpControl) {
        Control(report);
        return length;
    }
    if (!i2cOn) {
        return length;  // taken, never answered, as by the adapter
    }
    if (report[0] == kOpWrite) {
        WriteReport(report, noStop);
    } else if (report[0] == kOpRead) {
        ReadRequest(report);
    }
    return length;
}

uint32_t Bus::Read(uint32_t pipe, uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr || pipe != kPipe || length != kReportLength || pending.empty()) {
        return 0;
    }
    std::memcpy(buffer, pending.front().data(), length);
    pending.pop_front();
    return length;
}

void Bus::Control(const uint8_t* report) {
    pending.clear();
    inWrite = false;
    gathered.clear();
    if (report[1] == 1) {
        i2cOn = true;
        speed = report[2];
    } else if (report[1] == 0) {
        i2cOn = false;
    }
}

void Bus::FinishHeld() {
    holding = false;
    std::vector<uint8_t> bytes;
    bytes.swap(held);
    const Outcome outcome =
        Transfer(heldAddress, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (outcome != Outcome::Failed) {
        QueueAnswer(kOpWrite, outcome, kAck, kNack);
    }
}

void Bus::WriteReport(const uint8_t* report, bool noStop) {
    const uint32_t count = report[1] & kCountMask;
    const bool start = (report[1] & kStart) != 0;
    const bool stop = (report[1] & kStop) != 0;
    const uint8_t* data = report + 2;
    const size_t before = start ? 0 : gathered.size();
    if (count == 0 || count > kReplyChunk || (!start && !inWrite) ||
        (start && (data[0] & report::kReadBit) != 0) || before + count > kMaxMessage + 1) {
        inWrite = false;
        gathered.clear();
        Queue(kOpWrite, kNack);
        return;
    }
    if (start) {
        inWrite = true;
        writeAddress = static_cast<uint8_t>(data[0] >> 1);
        gathered.assign(data + 1, data + count);
    } else {
        gathered.insert(gathered.end(), data, data + count);
    }
    if (!stop) {
        Queue(kOpWrite, kAck);  // taken; the bus sees the bytes with the last report
        return;
    }
    inWrite = false;
    std::vector<uint8_t> bytes;
    bytes.swap(gathered);
    if (noStop && bytes.size() <= kMaxMessage) {
        // Answered once the bus has made it, with the read that follows.
        holding = true;
        heldAddress = writeAddress;
        held.swap(bytes);
        return;
    }
    const Outcome outcome =
        bytes.size() > kMaxMessage
            ? Outcome::NotAcknowledged
            : Transfer(writeAddress, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (outcome != Outcome::Failed) {
        QueueAnswer(kOpWrite, outcome, kAck, kNack);
    }
}

void Bus::ReadRequest(const uint8_t* report) {
    inWrite = false;
    gathered.clear();
    const uint32_t count = report[1] | static_cast<uint32_t>(report[3]) << 8;
    const uint8_t address = static_cast<uint8_t>(report[2] >> 1);
    if ((report[2] & report::kReadBit) == 0) {
        Probe(address);
        return;
    }
    if (holding && (count == 0 || count > kMaxMessage)) {
        FinishHeld();  // no read the bus would make after it
    }
    if (count == 0) {
        Queue(kOpRead, 0);
        return;
    }
    std::vector<uint8_t> bytes(count);
    std::vector<uint8_t> write;
    const bool combined = holding;
    holding = false;
    write.swap(held);
    const Outcome outcome = count > kMaxMessage ? Outcome::NotAcknowledged
                            : combined          ? Combined(address, write, bytes.data(), count)
                                                : Transfer(address, true, bytes.data(), count);
    if (outcome == Outcome::Failed) {
        return;
    }
    if (combined) {
        // The held write's reply first: whether the slave took it. One
        // transfer failed whole, so its read did not happen either.
        QueueAnswer(kOpWrite, outcome, kAck, kNack);
    }
    if (outcome != Outcome::Done) {
        QueueAnswer(kOpRead, outcome, kAck, kNack);
        return;
    }
    for (uint32_t offset = 0; offset < count; offset += kReplyChunk) {
        const uint32_t n = std::min(kReplyChunk, count - offset);
        Queue(kOpRead, static_cast<uint8_t>(n), bytes.data() + offset, n);
    }
}

void Bus::Probe(uint8_t address) {
    if (Reserved(address)) {
        const uint8_t reason = report::kReasonNotProbed;
        Queue(kOpRead, kAbsent, &reason, 1);
        return;
    }
    // An address a kernel driver has claimed is present, and left alone.
    const int selected = Ioctl(I2C_SLAVE, reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
    if (selected == -EBUSY) {
        QueueAnswer(kOpRead, Outcome::HeldByDriver, kPresent, kPresent);
        return;
    }
    if (selected < 0) {
        return;
    }
    Outcome outcome = Outcome::NotAcknowledged;  // a probe the bus cannot make: absent
    if (ProbedByReading(address)) {
        if ((functions & I2C_FUNC_SMBUS_READ_BYTE) != 0) {
            outcome = Smbus(I2C_SMBUS_READ, I2C_SMBUS_BYTE);
        }
    } else if ((functions & I2C_FUNC_SMBUS_QUICK) != 0) {
        outcome = Smbus(I2C_SMBUS_WRITE, I2C_SMBUS_QUICK);
    }
    if (outcome != Outcome::Failed) {
        Queue(kOpRead, outcome == Outcome::Done ? kPresent : kAbsent);
    }
}

uint32_t Bus::Transfer(QvxMessage* messages, uint32_t count, QvxTransferStatus* status) {
    int error = 0;  // the kernel's errno for the failure, when it gave one
    const auto said = [status, &error](uint32_t failed, uint32_t taken, uint8_t code,
                                       uint8_t reason) {
        if (status != nullptr) {
            *status = QvxTransferStatus{failed, taken, code, reason, error};
        }
        // Nothing was made when nothing reached the bus.
        return failed == QVX_UNKNOWN || reason != 0 || code == 0xFF ? 0 : failed;
    };
    if (gone || messages == nullptr || count == 0 || count > QVX_MOST_MESSAGES) {
        return said(0, 0, 0xFF, 0);
    }
    if (holding) {
        FinishHeld();
    }
    inWrite = false;
    gathered.clear();
    if (!i2cOn) {
        return said(0, 0, 0xFF, 0);  // the adapter would never answer
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (messages[i].address > 0x7F || messages[i].length > kMaxMessage ||
            (messages[i].length > 0 && messages[i].buffer == nullptr)) {
            return said(i, 0, 0xFF, 0);
        }
    }
    // A claimed address is refused without traffic, as for every transfer.
    for (uint32_t i = 0; i < count; ++i) {
        const Outcome selected = Select(static_cast<uint8_t>(messages[i].address));
        error = lastError;
        if (selected == Outcome::HeldByDriver) {
            return said(i, 0, kNack, report::kReasonHeldByDriver);
        }
        if (selected != Outcome::Done) {
            return said(0, 0, 0xFF, 0);
        }
    }
    Outcome outcome = Outcome::Unsupported;
    if ((functions & I2C_FUNC_I2C) != 0) {
        i2c_msg kernel[QVX_MOST_MESSAGES]{};
        for (uint32_t i = 0; i < count; ++i) {
            kernel[i].addr = messages[i].address;
            kernel[i].flags = (messages[i].flags & QVX_MESSAGE_READ) != 0 ? I2C_M_RD : 0;
            kernel[i].len = messages[i].length;
            kernel[i].buf = messages[i].buffer;
        }
        i2c_rdwr_ioctl_data request{};
        request.msgs = kernel;
        request.nmsgs = count;
        const int result = Ioctl(I2C_RDWR, &request);
        error = result < 0 ? -result : 0;
        outcome = result >= 0               ? Outcome::Done
                  : NotAcknowledged(result) ? Outcome::NotAcknowledged
                                            : Outcome::Failed;
    } else {
        outcome = SmbusMessages(messages, count);
        error = lastError;
    }
    switch (outcome) {
        case Outcome::Done:
            return count;
        case Outcome::Unsupported:
            return said(0, 0, kNack, report::kReasonSmbusOnly);
        case Outcome::NotAcknowledged:
            // The kernel says that a slave did not answer, not which one.
            return said(count == 1 ? 0 : QVX_UNKNOWN, QVX_UNKNOWN, kNack, 0);
        default:
            return said(0, 0, 0xFF, 0);
    }
}

uint32_t Bus::SmbusCall(QvxSmbusCall& call) {
    const auto failed = [&call](int error) {
        call.error = error;
        return 0u;
    };
    call.error = 0;
    if (gone) {
        return failed(ENODEV);
    }
    if (holding) {
        FinishHeld();
    }
    inWrite = false;
    gathered.clear();
    if (!i2cOn) {
        return failed(EIO);  // the adapter would never answer
    }
    if (call.address > 0x7F || call.size > I2C_SMBUS_I2C_BLOCK_DATA ||
        call.read_write > I2C_SMBUS_READ) {
        return failed(EINVAL);
    }
    const auto address = reinterpret_cast<void*>(static_cast<uintptr_t>(call.address));
    if (Ioctl(call.force != 0 ? I2C_SLAVE_FORCE : I2C_SLAVE, address) < 0) {
        return failed(lastError);
    }
    if ((call.pec != 0) != pec) {
        const auto on = reinterpret_cast<void*>(static_cast<uintptr_t>(call.pec != 0 ? 1 : 0));
        if (Ioctl(I2C_PEC, on) < 0) {
            return failed(lastError);
        }
        pec = call.pec != 0;
    }
    static_assert(sizeof(i2c_smbus_data) == sizeof(call.data));
    i2c_smbus_data data{};
    std::memcpy(&data, call.data, sizeof data);
    i2c_smbus_ioctl_data request{};
    request.read_write = call.read_write;
    request.command = call.command;
    request.size = call.size;
    request.data = call.size == I2C_SMBUS_QUICK ? nullptr : &data;
    if (Ioctl(I2C_SMBUS, &request) < 0) {
        return failed(lastError);
    }
    std::memcpy(call.data, &data, sizeof data);
    return 1;
}

// On a bus that speaks only SMBus, the transfers of messages that are SMBus
// ones on the wire: one write or a one-byte read, a quick write, or a
// register's write then read of one slave.
Bus::Outcome Bus::SmbusMessages(QvxMessage* messages, uint32_t count) {
    const QvxMessage& first = messages[0];
    const auto address = static_cast<uint8_t>(first.address);
    const bool firstReads = (first.flags & QVX_MESSAGE_READ) != 0;
    if (count == 1 && !firstReads && first.length == 0) {
        return (functions & I2C_FUNC_SMBUS_QUICK) != 0 ? Smbus(I2C_SMBUS_WRITE, I2C_SMBUS_QUICK)
                                                       : Outcome::Unsupported;
    }
    if (count == 1) {
        return SmbusTransfer(firstReads, first.buffer, first.length);
    }
    const QvxMessage& second = messages[1];
    if (count == 2 && !firstReads && (second.flags & QVX_MESSAGE_READ) != 0 &&
        second.address == first.address && first.length == 1 && second.length > 0) {
        std::vector<uint8_t> write(first.buffer, first.buffer + first.length);
        return Combined(address, write, second.buffer, second.length);
    }
    return Outcome::Unsupported;
}

// Makes the address the one the descriptor's SMBus requests go to; a claimed
// address is refused without traffic unless forced.
Bus::Outcome Bus::Select(uint8_t address) {
    const auto argument = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    const int result = Ioctl(force ? I2C_SLAVE_FORCE : I2C_SLAVE, argument);
    if (result == -EBUSY) {
        return Outcome::HeldByDriver;
    }
    return result < 0 ? Outcome::Failed : Outcome::Done;
}

Bus::Outcome Bus::Transfer(uint8_t address, bool read, uint8_t* data, uint32_t length) {
    // I2C_RDWR does not look at claims; asking for the address does.
    if (const Outcome selected = Select(address); selected != Outcome::Done) {
        return selected;
    }
    if ((functions & I2C_FUNC_I2C) == 0) {
        return SmbusTransfer(read, data, length);
    }
    i2c_msg message{};
    message.addr = address;
    message.flags = read ? I2C_M_RD : 0;
    message.len = static_cast<__u16>(length);
    message.buf = data;
    i2c_rdwr_ioctl_data request{};
    request.msgs = &message;
    request.nmsgs = 1;
    const int result = Ioctl(I2C_RDWR, &request);
    if (result >= 0) {
        return Outcome::Done;
    }
    return NotAcknowledged(result) ? Outcome::NotAcknowledged : Outcome::Failed;
}

// The write, a repeated start, the read: one I2C_RDWR of two messages, or on a
// bus that speaks only SMBus the SMBus read that is the same on the wire (a
// register's byte, word or block).
Bus::Outcome Bus::Combined(uint8_t address, std::vector<uint8_t>& write, uint8_t* data,
                           uint32_t length) {
    if (const Outcome selected = Select(address); selected != Outcome::Done) {
        return selected;
    }
    if ((functions & I2C_FUNC_I2C) != 0) {
        i2c_msg messages[2]{};
        messages[0].addr = address;
        messages[0].len = static_cast<__u16>(write.size());
        messages[0].buf = write.data();
        messages[1].addr = address;
        messages[1].flags = I2C_M_RD;
        messages[1].len = static_cast<__u16>(length);
        messages[1].buf = data;
        i2c_rdwr_ioctl_data request{};
        request.msgs = messages;
        request.nmsgs = 2;
        const int result = Ioctl(I2C_RDWR, &request);
        if (result >= 0) {
            return Outcome::Done;
        }
        return NotAcknowledged(result) ? Outcome::NotAcknowledged : Outcome::Failed;
    }
    uint32_t size = 0;
    unsigned long needed = 0;
    if (write.size() == 1 && length == 1) {
        size = I2C_SMBUS_BYTE_DATA;
        needed = I2C_FUNC_SMBUS_READ_BYTE_DATA;
    } else if (write.size() == 1 && length == 2) {
        size = I2C_SMBUS_WORD_DATA;
        needed = I2C_FUNC_SMBUS_READ_WORD_DATA;
    } else if (write.size() == 1 && length <= I2C_SMBUS_BLOCK_MAX) {
        size = I2C_SMBUS_I2C_BLOCK_DATA;
        needed = I2C_FUNC_SMBUS_READ_I2C_BLOCK;
    }
    if (size == 0 || (functions & needed) == 0) {
        return Outcome::Unsupported;
    }
    i2c_smbus_data smbus{};
    smbus.block[0] = static_cast<__u8>(length);
    i2c_smbus_ioctl_data request{};
    request.read_write = I2C_SMBUS_READ;
    request.command = write[0];
    request.size = size;
    request.data = &smbus;
    const int result = Ioctl(I2C_SMBUS, &request);
    if (result < 0) {
        return NotAcknowledged(result) ? Outcome::NotAcknowledged : Outcome::Failed;
    }
    if (size == I2C_SMBUS_BYTE_DATA) {
        data[0] = smbus.byte;
    } else if (size == I2C_SMBUS_WORD_DATA) {
        data[0] = static_cast<uint8_t>(smbus.word & 0xFF);
        data[1] = static_cast<uint8_t>(smbus.word >> 8);
    } else {
        std::memcpy(data, smbus.block + 1, length);
    }
    return Outcome::Done;
}

// On a bus that speaks only SMBus, the plain transfers that are SMBus ones on
// the wire: a byte received; a byte, a byte after a command, a word or a block
// written. Any other cannot be made there.
Bus::Outcome Bus::SmbusTransfer(bool read, uint8_t* data, uint32_t length) {
    i2c_smbus_data smbus{};
    i2c_smbus_ioctl_data request{};
    request.read_write = read ? I2C_SMBUS_READ : I2C_SMBUS_WRITE;
    request.data = &smbus;
    unsigned long needed = 0;
    if (read && length == 1) {
        request.size = I2C_SMBUS_BYTE;
        needed = I2C_FUNC_SMBUS_READ_BYTE;
    } else if (read || length == 0 || length > I2C_SMBUS_BLOCK_MAX + 1) {
        return Outcome::Unsupported;
    } else if (length == 1) {
        request.size = I2C_SMBUS_BYTE;
        request.command = data[0];
        request.data = nullptr;
        needed = I2C_FUNC_SMBUS_WRITE_BYTE;
    } else if (length == 2) {
        request.size = I2C_SMBUS_BYTE_DATA;
        smbus.byte = data[1];
        needed = I2C_FUNC_SMBUS_WRITE_BYTE_DATA;
    } else if (length == 3 && (functions & I2C_FUNC_SMBUS_WRITE_WORD_DATA) != 0) {
        request.size = I2C_SMBUS_WORD_DATA;
        smbus.word = static_cast<__u16>(data[1] | data[2] << 8);
        needed = I2C_FUNC_SMBUS_WRITE_WORD_DATA;
    } else {
        request.size = I2C_SMBUS_I2C_BLOCK_DATA;
        smbus.block[0] = static_cast<__u8>(length - 1);
        std::memcpy(smbus.block + 1, data + 1, length - 1);
        needed = I2C_FUNC_SMBUS_WRITE_I2C_BLOCK;
    }
    if (!read && length >= 2) {
        request.command = data[0];
    }
    if ((functions & needed) == 0) {
        return Outcome::Unsupported;
    }
    const int result = Ioctl(I2C_SMBUS, &request);
    if (result < 0) {
        return NotAcknowledged(result) ? Outcome::NotAcknowledged : Outcome::Failed;
    }
    if (read) {
        data[0] = smbus.byte;
    }
    return Outcome::Done;
}

Bus::Outcome Bus::Smbus(uint8_t readWrite, uint32_t size) {
    i2c_smbus_data data{};
    i2c_smbus_ioctl_data request{};
    request.read_write = readWrite;
    request.command = 0;
    request.size = size;
    request.data = size == I2C_SMBUS_QUICK ? nullptr : &data;
    const int result = Ioctl(I2C_SMBUS, &request);
    if (result >= 0) {
        return Outcome::Done;
    }
    return NotAcknowledged(result) ? Outcome::NotAcknowledged : Outcome::Failed;
}

void Bus::QueueAnswer(uint8_t opcode, Outcome outcome, uint8_t yes, uint8_t no) {
    if (outcome == Outcome::HeldByDriver || outcome == Outcome::Unsupported) {
        const uint8_t reason = outcome == Outcome::HeldByDriver ? report::kReasonHeldByDriver
                                                                : report::kReasonSmbusOnly;
        Queue(opcode, no, &reason, 1);
    } else {
        Queue(opcode, outcome == Outcome::Done ? yes : no);
    }
}

void Bus::Queue(uint8_t opcode, uint8_t flag, const uint8_t* data, uint32_t count) {
    if (pending.size() == kMaxPending) {
        return;
    }
    Report reply{};
    reply[0] = opcode;
    reply[1] = flag;
    if (count > 0) {
        std::memcpy(reply.data() + 2, data, count);
    }
    pending.push_back(reply);
}

}  // namespace i2cdev
