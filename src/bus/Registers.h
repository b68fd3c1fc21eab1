#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/CommandOutcome.h"
#include "bus/Refusal.h"
#include "device/Result.h"

class TransferLogSink;
class I2CAdapter;
struct MessageTransfer;
class MessagePort;

// How a register is reached, as i2c-tools names the modes: b a byte, w a
// little-endian word, c a byte read after the register is written on its own
// (consecutive bytes in a dump), i a block of bytes.
enum class RegisterMode { Byte, Word, Consecutive, Block };

// "get REG [b|w|c|i N]"
struct RegisterGet {
    uint32_t reg = 0;
    RegisterMode mode = RegisterMode::Byte;
    int count = 1;  // bytes of a block read
};

// "set REG VALUE [b|w]", "set REG V1 V2 ... i", "set REG"
struct RegisterSet {
    uint32_t reg = 0;
    RegisterMode mode = RegisterMode::Byte;
    std::vector<uint8_t> data;  // what follows the register, a word low byte first
};

// "dump [b|w|c|i] [FIRST-LAST]"
struct RegisterDump {
    RegisterMode mode = RegisterMode::Byte;
    uint32_t first = 0;
    uint32_t last = 0xFF;
};

// The most bytes one block read or write carries, as i2c-tools allows.
constexpr int kMaxBlockBytes = 32;

// The texts of get, set and dump; register numbers of `regBytes` bytes (1 or
// 2), numbers decimal or 0x hex as i2c-tools reads them. The reason for a text
// that is none.
Result<RegisterGet> ParseRegisterGet(std::string_view text, int regBytes = 1);
Result<RegisterSet> ParseRegisterSet(std::string_view text, int regBytes = 1);
Result<RegisterDump> ParseRegisterDump(std::string_view text, int regBytes = 1);

// What i2cget prints for these bytes read: "0x5a", "0x1110", "0x10 0x11 ...".
std::string RegisterGetText(const RegisterGet& get, const std::vector<uint8_t>& bytes);

// What i2cdump prints, every line ending in a line feed; a register whose read
// failed has no value. `values` holds one entry a register from dump.first
// (bytes, or words in Word mode).
std::string RegisterDumpText(const RegisterDump& dump,
                             const std::vector<std::optional<uint16_t>>& values, int regBytes = 1);

// Reading and writing a slave's registers with the adapter's byte-level
// transfers: a register read is one combined transfer (the register written,
// a repeated start, the read) where the library can give one. Every report
// goes to the log; a command ends with a separator row. Run on the runner's
// worker, as the other commands are.
class RegisterCommands {
public:
    RegisterCommands(I2CAdapter& adapter, TransferLogSink& form, MessagePort& messages,
                     int regBytes = 1)
        : adapter(adapter), form(form), messages(messages), regBytes(regBytes) {}

    // The bytes read, or nothing after a failure (its message shown).
    std::optional<std::vector<uint8_t>> Get(uint8_t slave, const RegisterGet& get,
                                            CommandOutcome& outcome);
    // With `readBack`, the register is read again and a difference is a message.
    void Set(uint8_t slave, const RegisterSet& set, bool readBack, CommandOutcome& outcome);
    // One value a register of the range; a failed read leaves its value out.
    // A dump that cannot stand as i2cdump prints it (a refused address, a
    // block that was not read) says why in DumpFailure().
    std::vector<std::optional<uint16_t>> Dump(uint8_t slave, const RegisterDump& dump);
    const std::string& DumpFailure() const { return dumpFailure; }

    // How messages name the slave's address.
    void NameAddresses(AddressNaming naming) { this->naming = naming; }
    // Why the last command failed, as a kernel's errno: ENXIO for a slave
    // that did not acknowledge, EBUSY for an address a kernel driver holds,
    // EOPNOTSUPP for a bus that cannot make the transfer, else EIO.
    int FailureErrno() const;
    // Why the last transfer failed, or `otherwise` when the bus gave no cause.
    std::string FailureText(const char* otherwise) const { return Cause(otherwise); }

    // `count` bytes from register `reg`, in one combined transfer where the
    // library can; nothing when a transfer failed or was refused.
    std::optional<std::vector<uint8_t>> ReadRegisters(uint8_t slave, uint32_t reg, int count);
    // The register, then `data`, in one write transfer; whether it was taken.
    bool WriteRegisters(uint8_t slave, uint32_t reg, const std::vector<uint8_t>& data);

private:
    std::vector<uint8_t> RegisterBytes(uint32_t reg) const;
    // `count` bytes read from where the slave's pointer stands.
    std::optional<std::vector<uint8_t>> ReadHere(uint8_t slave, int count);
    bool Cancelled() const;
    void Tell(CommandOutcome& outcome, const std::string& text);
    // Keeps why a transfer to `slave` failed, for the command's message.
    void Note(uint8_t slave, const MessageTransfer& transfer);
    // The last failure's cause, or `otherwise` when the bus gave none.
    std::string Cause(const char* otherwise) const;

    I2CAdapter& adapter;
    TransferLogSink& form;  // the log
    MessagePort& messages;
    int regBytes;
    AddressNaming naming = AddressNaming::EightBit;
    std::string cause;
    uint8_t refusal = 0;
    std::string dumpFailure;
};
