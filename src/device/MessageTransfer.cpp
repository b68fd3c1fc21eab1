// Transfers of messages: through the device library's own combined transfer,
// or made of the adapter's reports.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "device/I2CAdapter.h"
#include "device/ReportFormat.h"
#include "device/SmbusCall.h"

namespace {

// Lays out a reply slot with the rest zeroed. Slot 2 has two uses: a refusing reply carries its
// reason there, while WireRead puts the first data byte there, so only one of them can be meant in
// a given reply.
ReportSlot Reply(uint8_t op, uint8_t flag, uint8_t reason = 0) {
    ReportSlot slot{};
    slot[0] = op;
    slot[1] = flag;
    slot[2] = reason;
    return slot;
}

// The reports a write message travels in on the adapter's wire (`cap` data
// bytes each, the address byte first), each followed by its reply: taken
// until the report that holds byte `refusedAt` of the message (the address
// byte counted as -1), refused there, and none after it.
void WireWrite(const I2CMessage& message, int32_t cap, std::optional<int64_t> refusedAt,
               uint8_t reason, std::vector<LoggedReport>& out) {
    // The address byte goes in as data, so the vector is never empty and even a write of no bytes
    // yields one report.
    std::vector<uint8_t> bytes{static_cast<uint8_t>(message.address << 1)};
    bytes.insert(bytes.end(), message.bytes.begin(), message.bytes.end());
    // Rounds up. With `cap` 6 and 10 data bytes there are 11 bytes to carry: (11 + 5) / 6 = 2
    // reports, of 6 and 5 bytes.
    const size_t reports = (bytes.size() + static_cast<size_t>(cap) - 1) / static_cast<size_t>(cap);
    for (size_t r = 0; r < reports; ++r) {
        const size_t first = r * static_cast<size_t>(cap);
        const size_t n = std::min(bytes.size() - first, static_cast<size_t>(cap));
        ReportSlot slot{};
        // The count shares its byte with the first and last marks; a message that fits one report
        // carries both marks.
        slot[0] = report::kOpWrite;
        slot[1] = static_cast<uint8_t>((r == 0 ? report::kFirst : 0) |
                                       (r + 1 == reports ? report::kLast : 0) | n);
        std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(first), n, slot.begin() + 2);
        out.push_back({"Write", slot});
        // Byte k of the message is byte k + 1 here, behind the address byte.
        const bool refused = refusedAt && static_cast<int64_t>(first + n) > *refusedAt + 1;
        out.push_back({"Read", Reply(report::kOpWrite, refused ? report::kNack : report::kAck,
                                     refused ? reason : 0)});
        if (refused) {
            return;
        }
    }
}

// The replies a read message comes back in: `cap` bytes each.
void WireRead(const I2CMessage& message, int32_t cap, std::vector<LoggedReport>& out) {
    // Runs at least once, so a read of no bytes still shows one reply, with a count of 0. `cap`
    // must be positive, or `offset` would never advance.
    size_t offset = 0;
    do {
        const size_t n = std::min(message.bytes.size() - offset, static_cast<size_t>(cap));
        ReportSlot slot = Reply(report::kOpRead, static_cast<uint8_t>(n));
        std::copy_n(message.bytes.begin() + static_cast<ptrdiff_t>(offset), n, slot.begin() + 2);
        out.push_back({"Read", slot});
        offset += n;
    } while (offset < message.bytes.size());
}

// The rows a log shows for a transfer of reports, as the form's commands log them.
void AddRows(std::vector<LoggedReport>& out, const BusTransfer& transfer, bool write) {
    // A write's rows pair each report with its reply; ShownReports leaves out reports that were
    // built but never answered. ReportTransfer lists those apart, in `unanswered`.
    if (write) {
        ForEachWriteRow(transfer.writeReports, transfer.ShownReports(), transfer.replies,
                        transfer.replyCount, [&out](const char* type, const ReportSlot& report) {
                            out.push_back({type, report});
                        });
        return;
    }
    // The count is clamped to the slots there are, so a larger or negative count never indexes
    // outside the array.
    for (int32_t i = 0; i < std::clamp(transfer.replyCount, 0, kReportSlots); ++i) {
        out.push_back({"Read", transfer.replies[static_cast<size_t>(i)]});
    }
}

// What a write made of reports did: refused at its first report, its
// address; at a later one, a byte of it.
MessageOutcome WriteOutcome(const BusTransfer& write, int32_t cap) {
    if (write.Taken()) {
        return {MessageFate::Acknowledged, 0};
    }
    // Looks for the first reply that is not an acknowledgement. None is found when the write
    // stopped for another reason, such as a failed call or a cancel; the outcome is then NotSent,
    // even if earlier reports were acknowledged.
    for (int32_t i = 0; i < std::min(write.replyCount, kReportSlots); ++i) {
        if (write.replies[static_cast<size_t>(i)][1] != report::kAck) {
            // A reason means the adapter refused by itself, without traffic, so the message counts
            // as not sent whichever report met the refusal.
            if (i == 0 || write.refusal != report::kReasonNone) {
                return {write.refusal != report::kReasonNone ? MessageFate::NotSent
                                                             : MessageFate::AddressNotAcknowledged,
                        0};
            }
            // A refusing reply covers its whole report, so the byte named is the first one that
            // report carried. With `cap` 6, report 0 holds the address and data bytes 0 to 4, and
            // a refusal at i = 1 gives 1 * 6 - 1 = 5.
            return {MessageFate::DataNotAcknowledged, static_cast<uint32_t>(i * cap - 1)};
        }
    }
    return {MessageFate::NotSent, 0};
}

// The bus refused one of the messages and cannot say which: every write as
// sent, one refusing answer for the transfer.
void RefusedSomewhere(const std::vector<I2CMessage>& messages, int32_t cap, MessageTransfer& done) {
    // Writes into `done.outcomes` by index, so the caller must have sized it to `messages`
    // beforehand.
    for (size_t i = 0; i < messages.size(); ++i) {
        done.outcomes[i] = {MessageFate::NotAcknowledged, 0};
        if (!messages[i].read) {
            std::vector<LoggedReport> rows;
            WireWrite(messages[i], cap, std::nullopt, 0, rows);
            for (const LoggedReport& row : rows) {
                // WireWrite also makes an acknowledging reply for each report. Those are dropped
                // here, since nobody knows which reports were acknowledged; the single refusing
                // reply added at the end stands for all of them.
                if (std::string_view(row.type) == "Write") {
                    done.reports.push_back(row);
                }
            }
        }
    }
    done.reports.push_back({"Read", Reply(report::kOpRead, report::kNack)});
}

}  // namespace

// The order of the tests decides the answer. What the host or adapter refused without traffic
// comes first, then an errno the library gave, which passes unchanged, and only then the ENXIO or
// EIO derived from the outcomes. A cancelled transfer gives EINTR.
int32_t MessageTransfer::Errno() const {
    if (made) {
        return 0;
    }
    if (!cannot.empty() || refusal == report::kReasonSmbusOnly) {
        return EOPNOTSUPP;
    }
    if (refusal == report::kReasonHeldByDriver) {
        return EBUSY;
    }
    if (error != 0) {
        return error;
    }
    if (Refused()) {
        return ENXIO;
    }
    return cancelled ? EINTR : EIO;
}

// A null library entry means the source has no word of its own, so the answer is what SMBus calls
// can do when built from messages. With no adapter held, or a lost one, nothing is offered.
uint32_t I2CAdapter::Functions() const {
    if (handle == nullptr || Gone()) {
        return 0;
    }
    return lib->functions != nullptr ? lib->functions(handle) : smbus::kFuncsOfMessages;
}

// Takes one of two paths. Without an SMBus operation in the library, the call is turned into
// messages, sent through Transfer, and its result turned back. With one, the library makes the
// call, and the messages are worked out afterwards so that the log, the capture and the outcomes
// look the same as on the first path.
MessageTransfer I2CAdapter::Smbus(QvxSmbusCall& call) {
    call.error = 0;
    if (lib->smbus == nullptr) {
        std::string why = call.pec != 0 ? "this source cannot check packets (PEC)" : "";
        std::vector<I2CMessage> wire;
        // WireOf is asked only when packet checking is not wanted. An empty `wire` afterwards
        // means the call cannot be made, and nothing is sent.
        if (why.empty()) {
            wire = smbus::WireOf(call, why);
        }
        if (wire.empty()) {
            MessageTransfer refused;
            refused.at = std::chrono::steady_clock::now();
            refused.cannot = why;
            call.error = EOPNOTSUPP;
            return refused;
        }
        MessageTransfer done = Transfer(wire);
        call.error = done.Errno();
        // The bytes read go back into `call` only when the whole transfer was made; a partial one
        // leaves just the error there.
        if (done.made) {
            smbus::TakeReads(call, wire);
        }
        return done;
    }
    MessageTransfer done;
    done.at = std::chrono::steady_clock::now();
    const int32_t size = ReportSize();
    if (handle == nullptr || Gone() || size == 0) {
        LookForLoss(false);
        done.failed = true;
        call.error = ENODEV;
        return done;
    }
    if (Cancelled()) {
        done.cancelled = true;
        call.error = EINTR;
        return done;
    }
    Step(0, 1);
    // The library writes its results into `call`, so the request is copied first: MadeWire needs
    // both what was asked and what came back.
    const QvxSmbusCall asked = call;
    const bool made = lib->smbus(handle, &call) != 0;
    // A failed call that names no errno becomes EIO, so a nonzero `call.error` always marks a
    // failure for the caller.
    done.error = made ? 0 : call.error != 0 ? call.error : EIO;
    call.error = done.error;
    const std::vector<I2CMessage> wire = smbus::MadeWire(asked, call);
    done.outcomes.assign(wire.size(), {});
    // Two bytes of each report are taken by the operation and the flags or count, leaving `size -
    // 2` for data: 6 in an 8-byte report, 62 in a 64-byte one.
    const int32_t cap = size - 2;
    if (made) {
        done.made = true;
        for (size_t i = 0; i < wire.size(); ++i) {
            const I2CMessage& message = wire[i];
            std::vector<uint8_t> bytes{
                static_cast<uint8_t>(message.address << 1 | (message.read ? 1 : 0))};
            bytes.insert(bytes.end(), message.bytes.begin(), message.bytes.end());
            Capture(bytes.data(), bytes.size(), message.read);
            done.outcomes[i] = {MessageFate::Acknowledged, 0};
            if (message.read) {
                WireRead(message, cap, done.reports);
            } else {
                WireWrite(message, cap, std::nullopt, 0, done.reports);
            }
        }
    } else if (call.error == EBUSY) {
        // The outcomes stay NotSent and nothing goes to the capture or the log; the refusal alone
        // tells what happened.
        done.refusal = report::kReasonHeldByDriver;  // refused without traffic
    } else if (call.error == ENXIO || call.error == EREMOTEIO) {
        // Both errnos mean a slave did not acknowledge, without saying where in the call. The
        // capture gets only the address byte of the first message, since no data byte is known to
        // have passed.
        if (!wire.empty()) {
            const uint8_t address = static_cast<uint8_t>(wire.front().address << 1 |
                                                         (wire.front().read ? 1 : 0));
            Capture(&address, 1, wire.front().read);
        }
        RefusedSomewhere(wire, cap, done);
    } else {
        // Other errnos say nothing about the slave, so this counts as a failure of the adapter,
        // and LookForLoss checks whether it is still there.
        done.failed = true;
        LookForLoss(false);
    }
    return done;
}

uint32_t I2CAdapter::MostMessageBytes(bool read) const {
    const int32_t size = ReportSize();
    if (size == 0) {
        return 0;
    }
    if (lib->transfer != nullptr) {
        return kMostMessageBytes;
    }
    const auto capacity = static_cast<uint32_t>(ReportCapacity(size));
    // A write loses one byte to its address and must also fit the write buffer; a read's address
    // takes no room in its replies. If the smaller limit were 300, a write could carry 299 data
    // bytes.
    return read ? capacity : std::min<uint32_t>(capacity, kWriteBufferSize) - 1;
}

bool MessageTransfer::Refused() const {
    // A failure or cancel outranks any outcome already noted: a transfer that broke off is not
    // reported as the slave saying no.
    if (failed || cancelled) {
        return false;
    }
    return refusal != report::kReasonNone ||
           std::any_of(outcomes.begin(), outcomes.end(), [](const MessageOutcome& outcome) {
               return outcome.fate != MessageFate::NotSent &&
                      outcome.fate != MessageFate::Acknowledged;
           });
}

MessageTransfer I2CAdapter::Transfer(std::vector<I2CMessage>& messages, Route route,
                                     CancelAt cancelAt) {
    // The form's commands meet a lost adapter, a cancel or a size the
    // adapter no longer tells in the reports themselves: their log shows how
    // far the reports came.
    if (route != Route::Best) {
        return ReportTransfer(messages, cancelAt, route == Route::Probe);
    }
    MessageTransfer done;
    done.at = std::chrono::steady_clock::now();
    done.outcomes.assign(messages.size(), {});
    // Must come before CannotCarry: with no adapter the byte limit is 0, and a missing adapter
    // would be reported as a message that is too long.
    if (handle == nullptr || Gone() || ReportSize() == 0) {
        LookForLoss(false);
        done.failed = true;
        return done;
    }
    if (const std::string why = CannotCarry(messages); !why.empty()) {
        done.cannot = why;
        return done;
    }
    if (cancelAt == CancelAt::Report && Cancelled()) {
        done.cancelled = true;
        return done;
    }
    Step(0, 1);
    // ReportTransfer starts a result of its own, so `done` here serves only the early returns
    // above.
    return lib->transfer != nullptr ? LibraryTransfer(messages)
                                    : ReportTransfer(messages, cancelAt, true);
}

std::string I2CAdapter::CannotCarry(const std::vector<I2CMessage>& messages) const {
    if (messages.empty() || messages.size() > kMostMessages) {
        return "a transfer carries 1 to 42 messages";
    }
    // The limit is asked for each message by its direction, as a write made of reports may carry
    // fewer bytes than a read.
    for (const I2CMessage& message : messages) {
        if (message.address > 0x7F || message.bytes.size() > MostMessageBytes(message.read)) {
            return "at most " + std::to_string(MostMessageBytes(message.read)) +
                   " bytes in one message on this adapter";
        }
    }
    return {};
}

MessageTransfer I2CAdapter::LibraryTransfer(std::vector<I2CMessage>& messages) {
    MessageTransfer done;
    done.at = std::chrono::steady_clock::now();
    done.outcomes.assign(messages.size(), {});
    std::vector<QvxMessage> wire;
    for (I2CMessage& message : messages) {
        // Each entry points into its message's own vector, and the library fills reads in place
        // there. The vectors must therefore not be resized before the call returns. The length is
        // passed in 16 bits, which relies on the bound CannotCarry has checked.
        wire.push_back({message.address, static_cast<uint16_t>(message.read ? QVX_MESSAGE_READ : 0),
                        static_cast<uint16_t>(message.bytes.size()), message.bytes.data()});
    }
    QvxTransferStatus status{0, 0, 0xFF, 0, 0};
    const auto count = static_cast<uint32_t>(wire.size());
    const uint32_t madeCount = lib->transfer(handle, wire.data(), count, &status);
    const int32_t cap = ReportSize() - 2;
    // The messages the bus made, and the one it refused as far as it went.
    const auto capture = [&](const I2CMessage& message, size_t bytes) {
        std::vector<uint8_t> wire{
            static_cast<uint8_t>(message.address << 1 | (message.read ? 1 : 0))};
        wire.insert(wire.end(), message.bytes.begin(),
                    message.bytes.begin() + static_cast<ptrdiff_t>(bytes));
        Capture(wire.data(), wire.size(), message.read);
    };
    if (madeCount == count) {
        for (const I2CMessage& message : messages) {
            capture(message, message.bytes.size());
        }
        done.made = true;
        for (size_t i = 0; i < messages.size(); ++i) {
            done.outcomes[i] = {MessageFate::Acknowledged, 0};
            if (messages[i].read) {
                WireRead(messages[i], cap, done.reports);
            } else {
                WireWrite(messages[i], cap, std::nullopt, 0, done.reports);
            }
        }
        return done;
    }
    done.error = status.error;
    // Only a refusal from the bus or adapter is explained further below. Any other status is a
    // failed call: the outcomes stay NotSent and the adapter is checked for loss.
    if (status.status != report::kNack) {
        done.failed = true;
        LookForLoss(false);
        return done;
    }
    done.refusal = status.reason;
    // An index outside the transfer means the library could not name the message. It is replaced
    // by 0 here and makes `known` false below, so it is never used to index `messages`.
    done.refusedMessage = status.failed < count ? status.failed : 0;
    const bool known = status.failed < count && status.reason == report::kReasonNone;
    if (status.reason != report::kReasonNone) {
        // Nothing reached the bus: the refusing reply of its first message.
        if (!messages.front().read) {
            WireWrite(messages.front(), cap, -1, status.reason, done.reports);
        } else {
            done.reports.push_back({"Read", Reply(report::kOpRead, report::kNack, status.reason)});
        }
        return done;
    }
    if (!known) {
        RefusedSomewhere(messages, cap, done);
        return done;
    }
    // Goes up to and including the refused message: those before it were made whole, those after
    // it keep NotSent and get no rows.
    for (uint32_t i = 0; i <= status.failed; ++i) {
        I2CMessage& message = messages[i];
        if (i < status.failed) {
            capture(message, message.bytes.size());
            done.outcomes[i] = {MessageFate::Acknowledged, 0};
            if (message.read) {
                WireRead(message, cap, done.reports);
            } else {
                WireWrite(message, cap, std::nullopt, 0, done.reports);
            }
            continue;
        }
        // `taken` counts the data bytes that went through, so it is also the index of the refused
        // byte: 3 taken means byte 3 was refused. A count of 0 is read as the address being
        // refused.
        const bool addressRefused = status.taken == 0;
        done.outcomes[i] = addressRefused ? MessageOutcome{MessageFate::AddressNotAcknowledged, 0}
                           : status.taken == QVX_UNKNOWN
                               ? MessageOutcome{MessageFate::NotAcknowledged, 0}
                               : MessageOutcome{MessageFate::DataNotAcknowledged, status.taken};
        // Only bytes known to have passed are captured behind the address byte. The count is
        // bounded by the message's length, as it comes from the library and sets how far the copy
        // runs.
        capture(message, addressRefused || message.read || status.taken == QVX_UNKNOWN
                             ? 0
                             : std::min<size_t>(status.taken, message.bytes.size()));
        if (message.read) {
            done.reports.push_back({"Read", Reply(report::kOpRead, report::kNack)});
        } else {
            // Picks the byte at which WireWrite stops. When the place is unknown, the last byte is
            // taken, so every report is shown and only the final one is refused. With `cap` 6 and
            // 7 bytes taken, byte 7 lies in the second report, which is the one refused.
            const int64_t at = addressRefused ? -1
                               : status.taken == QVX_UNKNOWN
                                   ? static_cast<int64_t>(message.bytes.size()) - 1
                                   : static_cast<int64_t>(status.taken);
            WireWrite(message, cap, at, 0, done.reports);
        }
    }
    return done;
}

// Chooses the adapter operation by the shape of the list: a probe, a write, a read, or a write
// then a read of one slave. Any other list, an empty one included, is refused in `cannot` with
// nothing sent. The lambdas turn each BusTransfer into log rows, an outcome and the end flags.
MessageTransfer I2CAdapter::ReportTransfer(std::vector<I2CMessage>& messages, CancelAt cancelAt,
                                           bool probe) {
    // Restores the earlier flag when it goes out of scope, so each return below lets cancels
    // through again.
    const CancelHold hold(cancelHeld, cancelAt == CancelAt::Never);
    MessageTransfer done;
    done.at = std::chrono::steady_clock::now();
    done.outcomes.assign(messages.size(), {});
    const int32_t cap = ReportSize() - 2;
    const auto address8 = [](const I2CMessage& m) { return static_cast<uint8_t>(m.address << 1); };
    // DeviceError sets neither flag, since there the adapter did answer; the outcome and the
    // refusal carry that news. The fields are assigned, not merged, so the last transfer passed in
    // decides.
    const auto ended = [&](const BusTransfer& transfer) {
        done.cancelled = transfer.result == TransferResult::Cancelled;
        done.failed = transfer.result == TransferResult::WriteFailed ||
                      transfer.result == TransferResult::ReadFailed ||
                      transfer.result == TransferResult::NoAdapter;
        done.refusal = transfer.refusal;
    };
    const auto wrote = [&](const BusTransfer& write) {
        AddRows(done.reports, write, true);
        // If 5 reports were built and 2 answered, the log rows show those 2 and `unanswered` gets
        // the other 3. After a write that went through, ShownReports equals the number built and
        // the loop does nothing.
        for (int32_t i = std::max(write.ShownReports(), 0);
             i < std::clamp(write.reportCount, 0, kReportSlots); ++i) {
            done.unanswered.push_back({"Write", write.writeReports[static_cast<size_t>(i)]});
        }
        // A write is the first message in every list handled here, hence the fixed index.
        done.outcomes[0] = WriteOutcome(write, cap);
    };
    const auto readInto = [&](I2CMessage& message, const BusTransfer& read, size_t index) {
        AddRows(done.reports, read, false);
        // ReadBytes gives a value only for exactly the number of bytes asked. Otherwise the
        // message keeps its vector as it was, so a short read never changes its length.
        if (std::optional<std::vector<uint8_t>> bytes =
                read.ReadBytes(static_cast<int32_t>(message.bytes.size()))) {
            message.bytes = std::move(*bytes);
            done.outcomes[index] = {MessageFate::Acknowledged, 0};
            return true;
        }
        if (read.result == TransferResult::DeviceError) {
            done.outcomes[index] = {read.refusal != report::kReasonNone
                                        ? MessageFate::NotSent
                                        : MessageFate::AddressNotAcknowledged,
                                    0};
        }
        // Reached only when the read was not filled; a read that succeeds leaves the failure flags
        // at their defaults.
        ended(read);
        return false;
    };
    const bool oneSlave = messages.size() == 2 && messages[0].address == messages[1].address;
    if (probe && messages.size() == 1 && !messages[0].read && messages[0].bytes.empty()) {
        // A write of no bytes is the adapter's probe: its address alone.
        const int32_t size = ReportSize();
        if (handle == nullptr || size == 0) {
            LookForLoss(false);
            done.failed = true;
            return done;
        }
        const Probed probed = Probe(address8(messages[0]), static_cast<uint32_t>(I2CPipe()),
                                    static_cast<uint32_t>(size));
        // In these two cases the adapter answered without touching the bus. The address may be
        // reported as present, yet the message was not made, so `made` stays false and the outcome
        // is NotSent.
        const bool untouched = probed.reason == report::kReasonHeldByDriver ||
                               probed.reason == report::kReasonNotProbed;
        done.failed = probed.failed;
        // The reason counts only if the adapter answered at all. A probe adds no rows to
        // `reports`.
        done.refusal = probed.failed ? report::kReasonNone : probed.reason;
        done.made = probed.present && !untouched;
        done.outcomes[0] = {done.made     ? MessageFate::Acknowledged
                            : probed.failed || untouched ? MessageFate::NotSent
                                                         : MessageFate::AddressNotAcknowledged,
                            0};
    } else if (messages.size() == 1 && !messages[0].read) {
        const BusTransfer write = Write(address8(messages[0]), messages[0].bytes, cancelAt);
        wrote(write);
        ended(write);
        done.made = write.Taken();
    } else if (messages.size() == 1 && messages[0].read) {
        done.made = readInto(
            messages[0],
            Read(address8(messages[0]), static_cast<int32_t>(messages[0].bytes.size())), 0);
    } else if (oneSlave && !messages[0].read && messages[1].read && CanCombine()) {
        // The write is held open so that the read follows with a repeated start. Both results come
        // back together, and the write has to be judged first.
        const BusWriteRead both = WriteRead(address8(messages[0]), messages[0].bytes,
                                            static_cast<int32_t>(messages[1].bytes.size()));
        wrote(both.write);
        // A refused write ended the transfer: its read was never made.
        if (both.write.Taken()) {
            done.made = readInto(messages[1], both.read, 1);
        }
        // The end flags come from the half that stopped the transfer: the write if it was not
        // taken, else the read.
        if (!done.made) {
            ended(both.write.Taken() ? both.read : both.write);
        }
    } else {
        // Two texts, because a write then a read of one slave has a shape this code handles and
        // lacks only the library's support, while other lists have no matching operation at all.
        done.cannot = oneSlave && !messages[0].read && messages[1].read
                          ? "this device library cannot hold a write open for the read after it "
                            "(no repeated start)"
                          : "this device library makes a write, a read, or a write then a read "
                            "of one slave in one transfer, not these " +
                                std::to_string(messages.size()) + " messages";
    }
    return done;
}
