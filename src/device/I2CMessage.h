#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "device/Reports.h"
#include "device/qvxlink.h"

// One message on the bus: to or from a 7-bit address. A write's bytes; a
// read's bytes once made, asked for by their number before.
struct I2CMessage {
    uint8_t address = 0;
    bool read = false;
    std::vector<uint8_t> bytes;
};

// What the bus did with a message.
enum class MessageFate {
    NotSent,                 // the transfer ended before it, or never began
    Acknowledged,            // made whole
    AddressNotAcknowledged,  // nobody answered its address
    DataNotAcknowledged,     // the slave refused byte `byte` (counted from 0)
    NotAcknowledged,         // refused, where in the transfer the bus cannot tell
};

struct MessageOutcome {
    MessageFate fate = MessageFate::NotSent;
    uint32_t byte = 0;
};

// How a transfer reaches the bus. Best: the library's own combined transfer
// where it has one, else the adapter's reports, a write of no bytes its probe.
// Reports: the adapter's write and read reports even where the library makes
// messages itself, for the form's commands, whose log shows the reports
// exchanged; a write of no bytes is a write report of its address byte.
// Probe: a write of no bytes as the adapter's probe report (a scan's).
enum class Route { Best, Reports, Probe };

// A report as the transfer log shows it: its type word and its bytes.
struct LoggedReport {
    const char* type;
    ReportSlot report;
};

// What a transfer of messages did: one outcome a message, the reports it
// exchanged with the adapter (or, through a library that makes messages
// itself, the reports the adapter's wire would have carried for them), and
// when it happened.
struct MessageTransfer {
    bool made = false;  // every message acknowledged, every read filled
    std::vector<MessageOutcome> outcomes;
    std::vector<LoggedReport> reports;
    // A write made of reports that failed: the reports built after those
    // answered, which were never answered (Send's log shows them too).
    std::vector<LoggedReport> unanswered;
    // Why nothing reached the bus, as a refusing reply says it
    // (report::kReasonHeldByDriver, report::kReasonSmbusOnly); 0 when none.
    uint8_t refusal = 0;
    size_t refusedMessage = 0;  // the message whose address was refused without traffic
    // Set when the host cannot make these messages one transfer on this
    // adapter: why, in words; nothing was sent.
    std::string cannot;
    // The adapter failed (no answer, a call refused), or the front end
    // cancelled before it began.
    bool failed = false;
    bool cancelled = false;
    // The errno a kernel gave for the failure, where the library tells it.
    int32_t error = 0;
    std::chrono::steady_clock::time_point at{};

    // Whether the bus said no (an address or a byte not acknowledged) or the
    // adapter refused with a reason; never when it failed or was cancelled.
    bool Refused() const;
    // What the kernel would have said: 0 when made; the errno a kernel gave;
    // else ENXIO for a slave that said no, EBUSY for an address a driver
    // holds, EOPNOTSUPP for what the source cannot make, EIO otherwise.
    int32_t Errno() const;
};

// A message as it reached the bus, for a capture: when, which way, and its
// bytes with the address byte first (the 7-bit address shifted left, bit 0
// set for a read). A message whose address was not acknowledged has that
// byte alone; a probe is a write of no bytes.
struct CapturedMessage {
    std::chrono::system_clock::time_point at;
    bool read = false;
    std::vector<uint8_t> bytes;
};

// The most messages one transfer carries, and the most bytes of one message
// through a library that makes messages itself, as the kernel's I2C_RDWR.
constexpr size_t kMostMessages = QVX_MOST_MESSAGES;
constexpr uint32_t kMostMessageBytes = QVX_MOST_MESSAGE_BYTES;
