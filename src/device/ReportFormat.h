#pragma once

#include <cstdint>

// The adapters' reports on the wire, as both sides of it speak them: the host
// (I2CAdapter) and every device library that plays the adapter (the simulated
// bench, the kernel's buses). Byte 0 of every report is its operation.
namespace report {

constexpr uint8_t kOpControl = 0x01;  // byte 1: 1 on, 0 off; byte 2: speed code
constexpr uint8_t kOpWrite = 0x02;    // byte 1: flags | count; data from byte 2
constexpr uint8_t kOpRead = 0x03;     // byte 1 | byte 3 << 8: count; byte 2: address byte

// Byte 1 of a write report.
constexpr uint8_t kFirst = 0x80;      // starts the transfer: byte 2 is the address byte
constexpr uint8_t kLast = 0x40;       // ends it
constexpr uint8_t kCountMask = 0x3F;  // the data bytes this report carries

// Byte 1 of a reply.
constexpr uint8_t kAck = 0x00;   // a write report taken
constexpr uint8_t kNack = 0x80;  // not acknowledged, or the report was refused
// Of a probe's reply (a read request with bit 0 of the address byte clear).
constexpr uint8_t kAbsent = 0x00;
constexpr uint8_t kPresent = 0x01;

// Byte 2 of a reply that carries no data: why. Libraries that cannot tell say
// nothing (0); the kernel's buses name an address a kernel driver holds, both
// in a probe found present and in a transfer refused without traffic, and a
// transfer that a bus speaking only SMBus cannot make (refused, no traffic).
constexpr uint8_t kReasonNone = 0x00;
constexpr uint8_t kReasonHeldByDriver = 0x01;
constexpr uint8_t kReasonSmbusOnly = 0x02;
// Of a probe found absent: an address the bus never probes (reserved), so
// nothing reached the bus.
constexpr uint8_t kReasonNotProbed = 0x03;

constexpr uint8_t kReadBit = 0x01;  // bit 0 of the address byte

// The enable/disable report goes to this pipe with this length, whatever the
// product (its I2C reports go to the product's own pipe).
constexpr uint32_t kControlPipe = 2;
constexpr uint32_t kControlLength = 64;

}  // namespace report
