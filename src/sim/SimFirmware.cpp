/*
 * Plays an I2C adapter and its slaves in memory. Write takes a report, applies it to the slaves at
 * once and queues any answers with the moment each becomes due; Read waits for the oldest answer
 * and hands it over. Transfer skips that queue and runs a list of messages directly on the same
 * slaves. The two routes share the fault counters and the state of a write held without a STOP, so
 * each must settle that write before touching the bus. The adapter must be open, and a control
 * report must switch I2C on, before data reports reach a slave.
 */
#include "sim/SimFirmware.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "device/Products.h"
#include "device/ReportFormat.h"

namespace sim {

namespace {

// The wire format is the one all sides share.
using namespace report;
constexpr uint8_t kStart = kFirst;
constexpr uint8_t kStop = kLast;

// A reply arrives on the adapter's time, not the kernel's: sleep through most
// of the wait, then yield until the moment, so timer slack does not add up
// over the hundreds of round trips of a scan.
void WaitUntil(Clock::time_point moment) {
    // A wait of 1 ms sleeps for about 0.7 ms and yields through the rest; a wait shorter than the
    // window never sleeps.
    constexpr auto kSpinWindow = std::chrono::microseconds(300);
    if (Clock::now() + kSpinWindow < moment) {
        std::this_thread::sleep_until(moment - kSpinWindow);
    }
    while (Clock::now() < moment) {
        std::this_thread::yield();
    }
}

}  // namespace

Slave::Slave(const SlaveConfig& config, double timeScale)
    : config(config), memory(config.size, 0xFF), timeScale(timeScale) {
    // Bytes the configuration does not supply keep 0xFF. The copy has no bound of its own, so the
    // data must not be longer than the size.
    std::copy(config.data.begin(), config.data.end(), memory.begin());
}

// The first entry covering the address wins, and nullopt sends Fetch back to the stored memory.
// The floor of 1e-9 on the scale keeps the division finite when a bench runs with a scale of 0.
std::optional<uint8_t> Slave::LiveByte(uint32_t address) {
    for (const LiveRegister& live : config.live) {
        if (address < live.reg || address >= live.reg + live.bytes) {
            continue;
        }
        // Time on the bench's clock: a scaled bench runs its registers faster.
        const double elapsed =
            std::chrono::duration<double, std::milli>(Clock::now() - born).count() /
            std::max(timeScale, 1e-9);
        const double span = live.high - live.low;
        double value = live.low;
        switch (live.kind) {
            case LiveRegister::Kind::Counter:
                // Both ends belong to the range, hence span + 1. With low 0, high 59 and a 1000 ms
                // period, 61500 ms gives step 61, which wraps to 1.
                value = live.low + std::fmod(std::floor(elapsed / live.periodMs), span + 1);
                break;
            case LiveRegister::Kind::Wave:
                // The sine's -1 to 1 becomes 0 to 1 before scaling: with low 10 and high 20, a
                // quarter period gives 20 and three quarters give 10.
                value = live.low +
                        span * (1 + std::sin(2 * 3.141592653589793 * elapsed / live.periodMs)) / 2;
                break;
            case LiveRegister::Kind::Noise:
                // An xorshift step. Its state must never be zero, since zero would only produce
                // zero again; the nonzero seed ensures that. The draw changes the slave, which is
                // why reading is not const.
                noise ^= noise << 13;
                noise ^= noise >> 7;
                noise ^= noise << 17;
                value = live.low + static_cast<double>(noise % (static_cast<uint64_t>(span) + 1));
                break;
        }
        auto whole = static_cast<uint32_t>(std::lround(value));
        // The high byte comes first: for a two-byte register at 0x10, address 0x10 shifts by 8 and
        // 0x11 by 0.
        const uint32_t shift = 8 * (live.reg + live.bytes - 1 - address);
        auto byte = static_cast<uint8_t>(whole >> shift);
        if (live.bcd) {
            // 59 becomes 0x59. Hundreds are dropped, so 123 becomes 0x23.
            byte = static_cast<uint8_t>((byte / 10 % 10) << 4 | byte % 10);
        }
        return byte;
    }
    return std::nullopt;
}

void Slave::Store(uint8_t byte) {
    const bool ignored = std::find(config.ignoreWrites.begin(), config.ignoreWrites.end(),
                                   pointer) != config.ignoreWrites.end();
    // A refused byte still moves the pointer below, so the bytes after it land on their own
    // registers.
    if (!config.readOnly && !ignored) {
        memory[pointer] = byte;
    }
    if (config.page == 0) {
        pointer = (pointer + 1) % config.size;
        return;
    }
    // A write running past its page wraps to that page's start: with 8-byte pages, the byte after
    // address 15 goes to 8. The min covers a last page cut short by the memory's size.
    const uint32_t pageStart = pointer - pointer % config.page;
    const uint32_t pageEnd = std::min(pageStart + config.page, config.size);
    pointer = pointer + 1 == pageEnd ? pageStart : pointer + 1;
}

uint8_t Slave::Fetch() {
    // A live value is computed for this read and not stored, so Memory() keeps showing the
    // configured or written byte. Unlike paged writes, reads run on across pages and wrap at the
    // full size.
    const uint8_t byte =
        config.live.empty() ? memory[pointer] : LiveByte(pointer).value_or(memory[pointer]);
    pointer = (pointer + 1) % config.size;
    return byte;
}

Adapter::Adapter(const AdapterConfig& config, double timeScale)
    : config(config), timeScale(timeScale) {
    // The vector is filled here and not resized afterwards, so the Slave pointers kept between
    // reports (writeTarget, restartOn) stay valid.
    slaves.reserve(config.slaves.size());
    for (const SlaveConfig& slave : config.slaves) {
        slaves.emplace_back(slave, timeScale);
    }
}

// Slaves keep their memory and pointers. I2C goes off, so a reopened adapter needs a new control
// report before it reaches them.
void Adapter::Close() {
    open = false;
    i2cOn = false;
    inWrite = false;
    emptyStream = false;
    pending.clear();
}

uint32_t Adapter::ReportLength() const {
    return static_cast<uint32_t>(ReportSizeOf(config.productId));
}

uint32_t Adapter::Pipe() const {
    return static_cast<uint32_t>(I2CPipeOf(config.productId));
}

Slave* Adapter::FindSlave(uint8_t address7) {
    for (Slave& slave : slaves) {
        if (slave.AnswersOn(address7)) {
            return &slave;
        }
    }
    return nullptr;
}

// A slave in its write cycle looks exactly like an absent one, which lets a host poll its address
// until the cycle is over.
Slave* Adapter::Answering(uint8_t address7) {
    Slave* slave = FindSlave(address7);
    return slave != nullptr && !slave->Busy(Clock::now()) ? slave : nullptr;
}

const Slave* Adapter::FindSlave(uint8_t address7) const {
    return const_cast<Adapter*>(this)->FindSlave(address7);
}

Clock::duration Adapter::Scaled(double milliseconds) const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(milliseconds * timeScale));
}

// The return value says whether the report was taken, not how the bus answered: a NACK arrives
// through Read. Zero means refused.
uint32_t Adapter::Write(uint32_t pipe, const uint8_t* report, uint32_t length, bool noStop) {
    if (!open || report == nullptr || length == 0) {
        return 0;
    }
    const bool control =
        report[0] == kOpControl && pipe == kControlPipe && length == kControlLength;
    // Control reports come before the fault check and are not counted, so switching I2C on still
    // works after the write limit is reached, and resets it.
    if (control) {
        Control(report);
        return length;
    }
    if (pipe != Pipe() || length != ReportLength()) {
        return 0;
    }
    // With a limit of 2, two data reports are taken and the third returns 0.
    if (i2cOn && config.faults.writesBeforeFailure &&
        writesAccepted >= *config.faults.writesBeforeFailure) {
        return 0;
    }
    if (i2cOn) {
        ++writesAccepted;
    }
    emptyStream = false;
    // The report counts as taken but gets no answer, so a following Read runs into its time-out.
    if (!i2cOn || config.faults.silent) {
        return length;
    }
    // Both held states last for one report. They are cleared before the dispatch because
    // WriteReport may set them again.
    Slave* const held = restartOn;
    restartOn = nullptr;
    const bool refused = heldRefused;
    heldRefused = false;
    if (refused && report[0] == kOpRead && (report[2] & report::kReadBit) != 0) {
        Queue(kOpRead, kNack);
        return length;
    }
    // A read of the held slave skips Stop(), so a slave that resets on STOP keeps the register
    // pointer just written. Any other report ends the transfer first, and that pointer returns to
    // 0.
    const bool itsRead = report[0] == kOpRead && (report[2] & report::kReadBit) != 0 &&
                         held != nullptr && held->AnswersOn(static_cast<uint8_t>(report[2] >> 1));
    if (held != nullptr && !itsRead) {
        held->Stop();  // whatever comes next, the held transfer ends first
    }
    if (report[0] == kOpWrite) {
        WriteReport(report, noStop);
    } else if (report[0] == kOpRead) {
        ReadRequest(report);
    }
    return length;
}

void Adapter::Control(const uint8_t* report) {
    // Answers to earlier requests must not be taken for answers to later ones, so switching on or
    // off drops them.
    pending.clear();
    inWrite = false;
    emptyStream = false;
    if (report[1] == 1) {
        i2cOn = true;
        speed = report[2];
        repliesDelivered = 0;
        writesAccepted = 0;
    } else if (report[1] == 0) {
        i2cOn = false;
    }
}

void Adapter::WriteReport(const uint8_t* report, bool noStop) {
    const uint32_t count = report[1] & kCountMask;
    const bool start = (report[1] & kStart) != 0;
    const bool stop = (report[1] & kStop) != 0;
    // The count includes the address byte but not the two header bytes. A report without the start
    // flag needs a transfer already in progress, and a write may not carry the read bit.
    if (count == 0 || count > ReportLength() - 2 || (!start && !inWrite) ||
        (start && (report[2] & report::kReadBit) != 0)) {
        inWrite = false;
        Queue(kOpWrite, kNack);
        return;
    }
    const uint8_t* data = report + 2;
    uint32_t first = 0;
    if (start) {
        inWrite = true;
        const auto address7 = static_cast<uint8_t>(report[2] >> 1);
        // The slave is looked up once, at the start; continuation reports reuse it along with the
        // pointer state set here.
        writeTarget = Answering(address7);
        writeBlock = writeTarget != nullptr ? writeTarget->BlockBase(address7) : 0;
        pointerBytesLeft = writeTarget != nullptr ? writeTarget->AddressBytes() : 0;
        pointerValue = 0;
        storedInWrite = false;
        first = 1;
    }
    for (uint32_t i = first; i < count && writeTarget != nullptr; ++i) {
        // The first bytes set the pointer, high byte first: 0x01 then 0x20 gives 0x0120 plus the
        // block's base. The state outlives the report, so these bytes may be split across two. A
        // write of address bytes alone stores nothing and thus starts no write cycle.
        if (pointerBytesLeft > 0) {
            pointerValue = pointerValue << 8 | data[i];
            if (--pointerBytesLeft == 0) {
                writeTarget->SetPointer(writeBlock + pointerValue);
            }
        } else {
            writeTarget->Store(data[i]);
            storedInWrite = true;
        }
    }
    Queue(kOpWrite, writeTarget != nullptr ? kAck : kNack);
    if (stop) {
        inWrite = false;
        if (noStop && writeTarget != nullptr) {
            restartOn = writeTarget;  // no STOP yet: a read may follow at once
            return;
        }
        heldRefused = noStop && writeTarget == nullptr;
        // The part programs what it took once the transfer ends.
        if (writeTarget != nullptr && storedInWrite && writeTarget->WriteCycleMs() > 0) {
            writeTarget->StartWriteCycle(Clock::now() + Scaled(writeTarget->WriteCycleMs()));
        }
        if (writeTarget != nullptr) {
            writeTarget->Stop();
        }
    }
}

void Adapter::ReadRequest(const uint8_t* report) {
    inWrite = false;
    // The length's low byte is in report[1] and its high byte in report[3]: 0x2C and 0x01 ask for
    // 300 bytes.
    const uint32_t count = report[1] | static_cast<uint32_t>(report[3]) << 8;
    const uint8_t addressByte = report[2];
    const auto address7 = static_cast<uint8_t>(addressByte >> 1);
    Slave* slave = Answering(address7);
    // Without the read bit this is a presence probe, which leaves the slave's pointer alone.
    if ((addressByte & report::kReadBit) == 0) {
        Queue(kOpRead, slave != nullptr ? report::kPresent : report::kAbsent);
        return;
    }
    if (config.faults.emptyReadReplies) {
        // Nothing is queued; Read makes up empty replies for as long as this flag stands, until
        // the next report clears it.
        emptyStream = true;
        return;
    }
    if (slave == nullptr || slave->NacksReads()) {
        Queue(kOpRead, kNack);
        return;
    }
    // A block's address selects the pointer's upper bits for reads too.
    const uint32_t block = slave->BlockBase(address7);
    const uint32_t blockSize = slave->BlockSize();
    // With 256-byte blocks, pointer 0x0134 read through the block at 0x0200 becomes 0x0234. A
    // slave with one block has no upper bits to replace.
    if (slave->Blocks() > 1 && slave->Pointer() / blockSize * blockSize != block) {
        slave->SetPointer(block + slave->Pointer() % blockSize);
    }
    // With a chunk of 62, 150 bytes go out as 62, 62 and 26. The chunk must be above 0, or the
    // loop would not advance.
    const uint32_t chunk = std::min(config.replyChunk, ReportLength() - 2);
    uint32_t left = count;
    // The body runs at least once, so a request for 0 bytes still gets one reply, with a count of
    // 0. Live registers are sampled here, not when Read delivers the data.
    do {
        const uint32_t n = std::min(left, chunk);
        uint8_t data[kMaxReport];
        for (uint32_t i = 0; i < n; ++i) {
            data[i] = slave->Fetch();
        }
        Queue(kOpRead, static_cast<uint8_t>(n), data, n);
        left -= n;
    } while (left > 0);
    slave->Stop();
}

// Returns count on success, otherwise the index of the message that failed. The status is written
// on failure only; code 0xFF marks a call that never reached the bus, kNack a message that was
// refused.
uint32_t Adapter::Transfer(QvxMessage* messages, uint32_t count, QvxTransferStatus* status) {
    const auto said = [status](uint32_t failed, uint32_t taken, uint8_t code) {
        if (status != nullptr) {
            *status = QvxTransferStatus{failed, taken, code, 0, 0};
        }
        return failed;
    };
    if (!open || messages == nullptr || count == 0 || count > QVX_MOST_MESSAGES) {
        return said(0, 0, 0xFF);
    }
    // The adapter's faults as its reports meet them: a call refused, or no
    // answer within the time-out.
    if (i2cOn && config.faults.writesBeforeFailure &&
        writesAccepted >= *config.faults.writesBeforeFailure) {
        return said(0, 0, 0xFF);
    }
    // The whole transfer costs one write and, further down, one reply from the same fault budgets
    // that reports use.
    if (i2cOn) {
        ++writesAccepted;
    }
    const bool silenced = config.faults.repliesBeforeSilence &&
                          repliesDelivered >= *config.faults.repliesBeforeSilence;
    if (!i2cOn || config.faults.silent || silenced) {
        std::this_thread::sleep_for(
            std::max<Clock::duration>(Scaled(timeoutMs), std::chrono::milliseconds(1)));
        return said(0, 0, 0xFF);
    }
    ++repliesDelivered;
    // Reports before it are done with: a held write ends with its STOP.
    if (restartOn != nullptr) {
        restartOn->Stop();
        restartOn = nullptr;
    }
    heldRefused = false;
    inWrite = false;
    emptyStream = false;
    WaitUntil(Clock::now() + Scaled(config.latencyMs));

    // The slaves the transfer reached, and whether each stored a byte: at
    // the STOP they start their write cycles and end their transfers.
    std::vector<std::pair<Slave*, bool>> reached;
    const auto stop = [&] {
        for (const auto& [slave, stored] : reached) {
            // Write cycles wait for the STOP: started earlier, one would make the slave refuse a
            // later message of this same transfer.
            if (stored && slave->WriteCycleMs() > 0) {
                slave->StartWriteCycle(Clock::now() + Scaled(slave->WriteCycleMs()));
            }
            slave->Stop();
        }
    };
    for (uint32_t i = 0; i < count; ++i) {
        QvxMessage& message = messages[i];
        const bool read = (message.flags & QVX_MESSAGE_READ) != 0;
        Slave* slave =
            message.address <= 0x7F ? Answering(static_cast<uint8_t>(message.address)) : nullptr;
        // Messages before this one keep their effect, and the slaves they reached still get their
        // STOP. A null buffer is accepted when the length is 0.
        if (slave == nullptr || (read && slave->NacksReads()) ||
            (message.length > 0 && message.buffer == nullptr)) {
            stop();
            return said(i, 0, kNack);
        }
        // One entry per slave, so several messages to it lead to a single STOP and at most one
        // write cycle.
        auto it = std::find_if(reached.begin(), reached.end(),
                               [slave](const auto& entry) { return entry.first == slave; });
        if (it == reached.end()) {
            reached.emplace_back(slave, false);
            it = reached.end() - 1;
        }
        const auto address7 = static_cast<uint8_t>(message.address);
        const uint32_t block = slave->BlockBase(address7);
        // No STOP falls between messages, so a read carries on from the pointer an earlier write
        // message set, even on a slave that resets on STOP.
        if (read) {
            // A block's address selects the pointer's upper bits.
            const uint32_t blockSize = slave->BlockSize();
            if (slave->Blocks() > 1 && slave->Pointer() / blockSize * blockSize != block) {
                slave->SetPointer(block + slave->Pointer() % blockSize);
            }
            for (uint32_t k = 0; k < message.length; ++k) {
                message.buffer[k] = slave->Fetch();
            }
            continue;
        }
        // Each write message begins with its own address bytes, unlike a report transfer, where
        // they are counted across reports.
        int pointerBytes = slave->AddressBytes();
        uint32_t pointer = 0;
        for (uint32_t k = 0; k < message.length; ++k) {
            if (pointerBytes > 0) {
                pointer = pointer << 8 | message.buffer[k];
                if (--pointerBytes == 0) {
                    slave->SetPointer(block + pointer);
                }
            } else {
                slave->Store(message.buffer[k]);
                it->second = true;
            }
        }
    }
    stop();
    return count;
}

void Adapter::Queue(uint8_t b0, uint8_t b1, const uint8_t* data, uint32_t count) {
    // The bytes start as zeros, so the unused tail of a short reply is zero. The data must fit
    // behind the two header bytes.
    Reply reply{Clock::now() + Scaled(config.latencyMs), {}};
    reply.bytes[0] = b0;
    reply.bytes[1] = b1;
    if (count > 0) {
        std::memcpy(reply.bytes.data() + 2, data, count);
    }
    pending.push_back(reply);
}

uint32_t Adapter::Read(uint32_t pipe, uint8_t* buffer, uint32_t length) {
    if (!open || buffer == nullptr || pipe != Pipe() || length != ReportLength() || length == 0) {
        return 0;
    }
    // However small the scale, a time-out leaves a reply that is on its way
    // (the latency of a thread woken late) a real chance to arrive.
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline =
        now + std::max<Clock::duration>(Scaled(timeoutMs), std::chrono::milliseconds(1));
    // Once the limit is reached, each read waits out its time-out and returns 0 even if replies
    // are queued; a limit of 0 is silent from the start.
    const bool silenced = config.faults.repliesBeforeSilence &&
                          repliesDelivered >= *config.faults.repliesBeforeSilence;
    if (pending.empty() && emptyStream && !silenced) {
        // The made-up empty reply exists only for this read: one that times
        // out leaves nothing behind for the next request to take.
        const Clock::time_point readyAt = now + Scaled(config.latencyMs);
        if (readyAt > deadline) {
            std::this_thread::sleep_until(deadline);
            return 0;
        }
        WaitUntil(readyAt);
        std::memset(buffer, 0, length);
        buffer[0] = kOpRead;
        ++repliesDelivered;
        return length;
    }
    // A reply due after the deadline stays queued: with a 10 ms time-out and 15 ms latency, the
    // first read returns 0 and a second one can still take it.
    if (silenced || pending.empty() || pending.front().readyAt > deadline) {
        std::this_thread::sleep_until(deadline);
        return 0;
    }
    WaitUntil(pending.front().readyAt);
    std::memcpy(buffer, pending.front().bytes.data(), length);
    pending.pop_front();
    ++repliesDelivered;
    return length;
}

}  // namespace sim
