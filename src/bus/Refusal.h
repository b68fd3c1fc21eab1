#pragma once

#include <cstdint>
#include <string>

struct MessageTransfer;

// How a slave's address is named to the user: as the slave list's 8-bit
// entry ("0x92"), or 7-bit as i2c-tools users write it ("0x49").
enum class AddressNaming { EightBit, SevenBit };

std::string AddressName(uint8_t address8, AddressNaming naming);

// Why the adapter refused, in a sentence, when its reply said why: an address
// a kernel driver holds, a bus that speaks only SMBus. Empty otherwise.
std::string RefusalReason(uint8_t refusal, const std::string& address, const std::string& bus);

// The line a command's own message gains when the adapter said why it refused
// the slave at `address8` ("\n0xA0 (7-bit 0x50) is in use by ..."); empty
// otherwise.
std::string RefusalLine(uint8_t refusal, uint8_t address8, const std::string& bus);

// Why a transfer to a slave failed: the refusal's reason, else "ADDRESS did
// not acknowledge." when the slave said no. Empty for a failure the bus gave
// no answer for (a time-out, a library call that failed) or a cancel.
std::string FailureCause(const MessageTransfer& transfer, const std::string& address,
                         const std::string& bus);
