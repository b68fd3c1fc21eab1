/*
 * Reads, writes and dumps device registers from short text commands. The Parse functions check the
 * text and yield a request, RegisterCommands carries it out through the logged transfers, and the
 * Text functions lay out the result. A failed transfer passes through Note, which keeps its cause
 * and refusal for the error message and for FailureErrno. Get and Set show their failures at once,
 * whereas Dump leaves its reason in dumpFailure and marks unread registers as empty. The commands
 * rely on the ranges the parsers enforce.
 */
#include "bus/Registers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "bus/BusForm.h"
#include "bus/HexText.h"
#include "bus/MemoryDump.h"
#include "bus/Messages.h"
#include "bus/TransferRows.h"
#include "device/I2CAdapter.h"
#include "device/ReportFormat.h"
#include "text/Numbers.h"
#include "text/ShownText.h"

namespace {

constexpr const char* kReadFailed = "Error occurred during readout.";
constexpr const char* kWriteFailed = "Error occurred during write.";

// The words are views into `text`, not copies, so they are valid only as long as the caller's text
// is.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) {
            break;
        }
        // The last word has no blank after it; the npos found then is cut down to the text's end.
        const size_t end = std::min(text.find_first_of(" \t", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// Letters only: what a mode is written as, and no value could be.
bool IsWord(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// Exactly one lower-case letter counts. Anything else gives no mode, which callers then treat as a
// value, a range or an error.
std::optional<RegisterMode> Mode(std::string_view word) {
    if (word.size() != 1) {
        return std::nullopt;
    }
    switch (word[0]) {
        case 'b':
            return RegisterMode::Byte;
        case 'w':
            return RegisterMode::Word;
        case 'c':
            return RegisterMode::Consecutive;
        case 'i':
            return RegisterMode::Block;
        default:
            return std::nullopt;
    }
}

uint32_t LastRegister(int regBytes) {
    return regBytes == 2 ? 0xFFFF : 0xFF;
}

std::string Quoted(std::string_view word) {
    return "'" + ShownText(std::string(word)) + "'";
}

// The register word: a number the register bytes hold.
Result<uint32_t> RegisterNumber(std::string_view word, int regBytes) {
    const std::optional<uint32_t> reg = ToolsNumber(word);
    if (!reg || *reg > LastRegister(regBytes)) {
        return Result<uint32_t>::Failure(
            "register " + Quoted(word) + ": a number from 0 to " +
            (regBytes == 2 ? std::string("0xffff") : std::string("0xff")) + " (decimal or 0x hex)");
    }
    return *reg;
}

std::string Printed(const char* format, unsigned value) {
    // Room for the longest format used here with any 32-bit value. The format must take exactly
    // one unsigned number.
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

Result<RegisterGet> ParseRegisterGet(std::string_view text, int regBytes) {
    using Failed = Result<RegisterGet>;
    const std::vector<std::string_view> words = Words(text);
    if (words.empty() || words.size() > 3) {
        return Failed::Failure("get takes \"REG [b|w|c|i N]\"");
    }
    const Result<uint32_t> reg = RegisterNumber(words[0], regBytes);
    if (!reg) {
        return Failed::Failure(reg.Error());
    }
    RegisterGet get;
    get.reg = *reg;
    if (words.size() >= 2) {
        const std::optional<RegisterMode> mode = Mode(words[1]);
        if (!mode) {
            return Failed::Failure("unknown mode " + Quoted(words[1]) + ": b, w, c or i N");
        }
        get.mode = *mode;
    }
    // The length follows from the mode unless a third word replaces it: "0x10 w" reads 2 bytes,
    // "0x10 i" a full block and "0x10 i 8" just 8.
    get.count = get.mode == RegisterMode::Word    ? 2
                : get.mode == RegisterMode::Block ? kMaxBlockBytes
                                                  : 1;
    if (words.size() == 3) {
        const std::optional<uint32_t> count = ToolsNumber(words[2]);
        // The mode is checked before the number, so "0x10 b 4" is told that b takes no length,
        // whatever the length was.
        if (get.mode != RegisterMode::Block) {
            return Failed::Failure("only mode i takes a length");
        }
        if (!count || *count < 1 || *count > kMaxBlockBytes) {
            return Failed::Failure("length " + Quoted(words[2]) + ": from 1 to 32 bytes");
        }
        get.count = static_cast<int>(*count);
    }
    return get;
}

Result<RegisterSet> ParseRegisterSet(std::string_view text, int regBytes) {
    using Failed = Result<RegisterSet>;
    std::vector<std::string_view> words = Words(text);
    if (words.empty()) {
        return Failed::Failure("set takes \"REG VALUE [b|w]\" or \"REG V1 V2 ... i\"");
    }
    const Result<uint32_t> reg = RegisterNumber(words[0], regBytes);
    if (!reg) {
        return Failed::Failure(reg.Error());
    }
    RegisterSet set;
    set.reg = *reg;
    const std::string_view modeWord = words.back();
    // The mode comes last here, after any number of values. A lone word is always the register,
    // never a mode.
    const std::optional<RegisterMode> mode =
        words.size() >= 2 ? Mode(modeWord) : std::optional<RegisterMode>();
    if (mode) {
        // With the mode gone, words[0] is the register and the rest are values, which the count
        // and the loop below depend on.
        words.pop_back();
    } else if (words.size() >= 2 && IsWord(modeWord)) {
        return Failed::Failure("unknown mode " + Quoted(modeWord) + ": b, w, c or i");
    }
    const size_t values = words.size() - 1;
    if (values == 0) {
        // "0x10" and "0x10 c" both mean the register alone and leave the data empty; "0x10 w" asks
        // for a value that is not there.
        if (mode && *mode != RegisterMode::Consecutive) {
            return Failed::Failure("mode " + Quoted(modeWord) + " needs a value");
        }
        set.mode = RegisterMode::Consecutive;  // the register alone, as a byte
        return set;
    }
    set.mode = mode.value_or(RegisterMode::Byte);
    // Reached only with values present, so "0x10 5 c" is refused here.
    if (set.mode == RegisterMode::Consecutive) {
        return Failed::Failure("mode c writes the register alone: give no value");
    }
    if (set.mode != RegisterMode::Block && values != 1) {
        return Failed::Failure("more than one value needs mode i");
    }
    if (values > static_cast<size_t>(kMaxBlockBytes)) {
        return Failed::Failure("at most 32 values");
    }
    const uint32_t most = set.mode == RegisterMode::Word ? 0xFFFF : 0xFF;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::optional<uint32_t> value = ToolsNumber(words[i]);
        if (!value || *value > most) {
            return Failed::Failure("value " + Quoted(words[i]) + ": a number from 0 to " +
                                   (most == 0xFF ? "0xff" : "0xffff"));
        }
        // A word goes out low byte first: 0x1234 is stored as 34 12, the order in which
        // RegisterGetText and Dump put it together again.
        set.data.push_back(static_cast<uint8_t>(*value & 0xFF));
        if (set.mode == RegisterMode::Word) {
            set.data.push_back(static_cast<uint8_t>(*value >> 8));
        }
    }
    return set;
}

Result<RegisterDump> ParseRegisterDump(std::string_view text, int regBytes) {
    using Failed = Result<RegisterDump>;
    RegisterDump dump;
    bool modeGiven = false;
    bool rangeGiven = false;
    for (std::string_view word : Words(text)) {
        // Mode and range may come in either order, each once. A second mode letter falls through
        // to the range check and is refused there, as it has no dash.
        if (const std::optional<RegisterMode> mode = Mode(word); mode && !modeGiven) {
            dump.mode = *mode;
            modeGiven = true;
            continue;
        }
        const size_t dash = word.find('-');
        const std::optional<uint32_t> first =
            dash == std::string_view::npos ? std::nullopt : ToolsNumber(word.substr(0, dash));
        const std::optional<uint32_t> last =
            dash == std::string_view::npos ? std::nullopt : ToolsNumber(word.substr(dash + 1));
        if (!modeGiven && IsWord(word)) {
            return Failed::Failure("unknown mode " + Quoted(word) + ": b, w, c or i");
        }
        if (rangeGiven || !first || !last) {
            return Failed::Failure("dump takes \"[b|w|c|i] [FIRST-LAST]\", not " + Quoted(word));
        }
        // FIRST no greater than LAST keeps Dump's count, LAST - FIRST + 1, from wrapping. With
        // LAST within the limit, FIRST is too.
        if (*first > *last || *last > LastRegister(regBytes)) {
            return Failed::Failure("range " + Quoted(word) +
                                   ": FIRST no greater than LAST, both from 0 to " +
                                   (regBytes == 2 ? "0xffff" : "0xff"));
        }
        dump.first = *first;
        dump.last = *last;
        rangeGiven = true;
    }
    return dump;
}

std::string RegisterGetText(const RegisterGet& get, const std::vector<uint8_t>& bytes) {
    if (get.mode == RegisterMode::Word && bytes.size() >= 2) {
        // Low byte first: the bytes 34 12 print as 0x1234. A word answer of fewer than two bytes
        // falls to the last line, which prints the single byte or nothing.
        return Printed("0x%04x", static_cast<unsigned>(bytes[0] | bytes[1] << 8));
    }
    if (get.mode == RegisterMode::Block) {
        std::string text;
        for (uint8_t b : bytes) {
            text += (text.empty() ? "" : " ") + Printed("0x%02x", b);
        }
        return text;
    }
    return bytes.empty() ? std::string() : Printed("0x%02x", bytes[0]);
}

std::string RegisterDumpText(const RegisterDump& dump,
                             const std::vector<std::optional<uint16_t>>& values, int regBytes) {
    // Callers pass only registers from dump.first on, since the subtraction would wrap below it. A
    // register past the end of `values` counts as unread.
    const auto value = [&](uint32_t reg) -> std::optional<uint16_t> {
        const uint32_t at = reg - dump.first;
        return at < values.size() ? values[at] : std::nullopt;
    };
    // The label width follows the last register rather than the address width: a two-byte device
    // dumped up to 0xff still gets two-digit labels. The indent moves the heading by the two extra
    // digits.
    const bool wide = regBytes == 2 && dump.last > 0xFF;
    const char* label = wide ? "%04x: " : "%02x: ";
    const std::string indent = wide ? "  " : "";
    std::string text;
    if (dump.mode == RegisterMode::Word) {
        text = indent + "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n";
        // Rows start at a multiple of 8, so a dump from 0x13 opens with row 10 and blank cells for
        // 10 to 12. Blank means not asked for; XXXX means asked for but not read.
        for (uint32_t row = dump.first / 8 * 8; row <= dump.last; row += 8) {
            text += Printed(label, row);
            for (uint32_t reg = row; reg < row + 8; ++reg) {
                if (reg < dump.first || reg > dump.last) {
                    text += "     ";
                } else if (const std::optional<uint16_t> word = value(reg)) {
                    text += Printed("%04x ", *word);
                } else {
                    text += "XXXX ";
                }
            }
            text += "\n";
        }
        return text;
    }
    text = indent + "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
    // The same scheme with 16 registers a row: 0x13 again opens row 10. The character column gets
    // one character for each cell, blanks included, so it stays aligned with the digits.
    for (uint32_t row = dump.first / 16 * 16; row <= dump.last; row += 16) {
        std::string chars;
        text += Printed(label, row);
        for (uint32_t reg = row; reg < row + 16; ++reg) {
            if (reg < dump.first || reg > dump.last) {
                text += "   ";
                chars += ' ';
            } else if (const std::optional<uint16_t> byte = value(reg)) {
                text += Printed("%02x ", *byte);
                chars += DumpChar(static_cast<uint8_t>(*byte));
            } else {
                text += "XX ";
                chars += 'X';
            }
        }
        text += "   " + chars + "\n";
    }
    return text;
}

// The register number goes out high byte first, 0x0123 as 01 23, unlike the data words, which go
// low byte first.
std::vector<uint8_t> RegisterCommands::RegisterBytes(uint32_t reg) const {
    if (regBytes == 2) {
        return {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    }
    return {static_cast<uint8_t>(reg)};
}

bool RegisterCommands::Cancelled() const {
    return adapter.CancelAsked();
}

// Counts the message in the outcome as well as showing it. The box has only an OK button, so its
// answer is not used.
void RegisterCommands::Tell(CommandOutcome& outcome, const std::string& text) {
    ++outcome.messages;
    messages.ShowMessage(text, kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
}

// A failure without a cause, such as a time-out, also clears the refusal, so FailureErrno reports
// EIO for it and Dump does not take it for a refused address.
void RegisterCommands::Note(uint8_t slave, const MessageTransfer& transfer) {
    cause = FailureCause(transfer, AddressName(slave, naming), adapter.Name());
    refusal = cause.empty() ? report::kReasonNone : transfer.refusal;
}

// The known refusals come first, because they set a cause too and would otherwise end as ENXIO,
// the code for a slave that did not acknowledge.
int RegisterCommands::FailureErrno() const {
    if (refusal == report::kReasonHeldByDriver) {
        return EBUSY;
    }
    if (refusal == report::kReasonSmbusOnly) {
        return EOPNOTSUPP;
    }
    return cause.empty() ? EIO : ENXIO;
}

std::string RegisterCommands::Cause(const char* otherwise) const {
    return cause.empty() ? std::string(otherwise) : cause;
}

std::optional<std::vector<uint8_t>> RegisterCommands::ReadRegisters(uint8_t slave, uint32_t reg,
                                                                    int count) {
    WriteThenRead both = LoggedWriteRead(adapter, form, slave, RegisterBytes(reg), count);
    if (!both.bytes) {
        // When the register write went through, the read is what failed; otherwise the write is,
        // and its result holds the reason.
        Note(slave, both.write.made ? both.read : both.write);
    }
    return std::move(both.bytes);
}

// Reads without sending a register first, so the data comes from wherever the device stands. Mode
// c relies on this after its single register write.
std::optional<std::vector<uint8_t>> RegisterCommands::ReadHere(uint8_t slave, int count) {
    MessageTransfer read;
    std::optional<std::vector<uint8_t>> bytes = LoggedRead(adapter, form, slave, count, &read);
    if (!bytes) {
        Note(slave, read);
    }
    return bytes;
}

bool RegisterCommands::WriteRegisters(uint8_t slave, uint32_t reg,
                                      const std::vector<uint8_t>& data) {
    // Register and data go in one write: register 0x10 with data 34 12 is sent as 10 34 12. With
    // empty data only the register is sent, which is how mode c sets its starting point.
    std::vector<uint8_t> bytes = RegisterBytes(reg);
    bytes.insert(bytes.end(), data.begin(), data.end());
    const MessageTransfer write = LoggedWrite(adapter, form, slave, std::move(bytes));
    if (!write.made) {
        Note(slave, write);
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> RegisterCommands::Get(uint8_t slave, const RegisterGet& get,
                                                          CommandOutcome& outcome) {
    cause.clear();
    std::optional<std::vector<uint8_t>> bytes;
    if (get.mode == RegisterMode::Consecutive) {
        // As i2cget does: the register written on its own, then a byte read.
        if (WriteRegisters(slave, get.reg, {}) && !Cancelled()) {
            bytes = ReadHere(slave, 1);
        }
    } else {
        bytes = ReadRegisters(slave, get.reg, get.count);
    }
    form.AddSeparatorRow();
    if (!bytes && !Cancelled()) {
        Tell(outcome, Cause(kReadFailed));
    }
    return bytes;
}

void RegisterCommands::Set(uint8_t slave, const RegisterSet& set, bool readBack,
                           CommandOutcome& outcome) {
    cause.clear();
    const bool written = WriteRegisters(slave, set.reg, set.data);
    if (!written) {
        form.AddSeparatorRow();
        if (!Cancelled()) {
            Tell(outcome, Cause(kWriteFailed));
        }
        return;
    }
    // A register written alone has no data to compare, so it is never read back. Each way out adds
    // its own separator row, after the last transfer.
    if (!readBack || set.data.empty() || Cancelled()) {
        form.AddSeparatorRow();
        return;
    }
    const std::optional<std::vector<uint8_t>> back =
        ReadRegisters(slave, set.reg, static_cast<int>(set.data.size()));
    form.AddSeparatorRow();
    if (!back) {
        if (!Cancelled()) {
            Tell(outcome, Cause(kReadFailed));
        }
        return;
    }
    if (*back != set.data) {
        // As get prints them: a word, or the bytes one by one.
        RegisterGet as;
        // A single byte is shown as a block of one, which prints the same 0x%02x.
        as.mode = set.mode == RegisterMode::Word ? RegisterMode::Word : RegisterMode::Block;
        const auto shown = [&](const std::vector<uint8_t>& bytes) {
            return RegisterGetText(as, bytes);
        };
        Tell(outcome, "Register " + Printed(regBytes == 2 ? "0x%04x" : "0x%02x", set.reg) +
                          " reads back " + shown(*back) + " after " + shown(set.data) +
                          " was written.");
    }
}

std::vector<std::optional<uint16_t>> RegisterCommands::Dump(uint8_t slave,
                                                            const RegisterDump& dump) {
    cause.clear();
    // Cleared because the loops test it before each read: a refusal left from an earlier command
    // would end this dump before its first register.
    refusal = report::kReasonNone;
    dumpFailure.clear();
    // One slot for each register, both ends included: 0x00-0xff gives 256. Slots start empty and
    // stay so wherever a read fails.
    std::vector<std::optional<uint16_t>> values(dump.last - dump.first + 1);
    const auto at = [&](uint32_t reg) -> std::optional<uint16_t>& {
        return values[reg - dump.first];
    };
    // An address refused without traffic refuses every register: the dump
    // stops there, as i2cdump does when it cannot have the address.
    const auto refused = [&] { return refusal != report::kReasonNone; };
    switch (dump.mode) {
        case RegisterMode::Byte:
        case RegisterMode::Word: {
            const int count = dump.mode == RegisterMode::Word ? 2 : 1;
            // A register that fails for another reason only leaves its slot empty, and the dump
            // goes on to the next one.
            for (uint32_t reg = dump.first; reg <= dump.last && !Cancelled() && !refused(); ++reg) {
                if (const auto bytes = ReadRegisters(slave, reg, count)) {
                    // Word mode reads two bytes at every register number, so neighbouring words
                    // overlap in the numbering: register 0 is followed by 1, not 2.
                    at(reg) = count == 2 ? static_cast<uint16_t>((*bytes)[0] | (*bytes)[1] << 8)
                                         : (*bytes)[0];
                }
            }
            break;
        }
        case RegisterMode::Consecutive:
            // The first register written once; the device counts on from there.
            if (WriteRegisters(slave, dump.first, {})) {
                for (uint32_t reg = dump.first; reg <= dump.last && !Cancelled() && !refused();
                     ++reg) {
                    if (const auto bytes = ReadHere(slave, 1)) {
                        at(reg) = (*bytes)[0];
                    }
                }
            }
            break;
        case RegisterMode::Block:
            // In blocks of 32 from the first register; a block that fails
            // ends the dump, and i2cdump prints none then.
            for (uint32_t reg = dump.first; reg <= dump.last && !Cancelled();) {
                const int count =
                    static_cast<int>(std::min<uint32_t>(kMaxBlockBytes, dump.last - reg + 1));
                const auto bytes = ReadRegisters(slave, reg, count);
                if (!bytes) {
                    if (!Cancelled()) {
                        // The blocks already read keep their values; this text tells the caller
                        // that the dump is incomplete. A cancel leaves it empty.
                        dumpFailure = Cause(kReadFailed);
                    }
                    break;
                }
                for (int i = 0; i < count; ++i) {
                    at(reg + static_cast<uint32_t>(i)) = (*bytes)[static_cast<size_t>(i)];
                }
                reg += static_cast<uint32_t>(count);
            }
            break;
    }
    // Covers the byte, word and consecutive modes, whose loops stop on a refusal without noting
    // why. For a block dump it sets the same text again.
    if (refused() && !Cancelled()) {
        dumpFailure = cause;
    }
    form.AddSeparatorRow();
    return values;
}
