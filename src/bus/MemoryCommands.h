#pragma once

#include <chrono>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bus/MemoryFile.h"
#include "bus/MemoryLayout.h"
#include "bus/Refusal.h"
#include "device/I2CAdapter.h"

class ProgressSink;
class TransferLogSink;
class MessagePort;

// How many differing addresses a verify names.
constexpr size_t kListedDifferences = 16;

// What a memory command did, for its summary line and the byte view.
struct MemoryOutcome {
    bool ok = false;  // every transfer went through and nothing differed
    bool cancelled = false;
    uint32_t pagesWritten = 0;
    uint32_t pagesUnchanged = 0;
    uint32_t bytesVerified = 0;
    uint32_t differing = 0;
    uint32_t firstDifference = 0;
    std::vector<uint32_t> differences;  // the first kListedDifferences addresses
    std::vector<uint8_t> bytes;         // what was read, from address 0
    std::vector<bool> differs;          // after a verify: which bytes differ from the file
    std::string summary;                // "Memory: 3 of 512 pages written, 509 unchanged, ..."
    int messages = 0;                   // message boxes it showed
};

// How long a serial EEPROM's write cycle may keep it from answering.
constexpr std::chrono::milliseconds kWriteCycleLimit{100};

// Probes the slave until it acknowledges, at most kWriteCycleLimit (the probe
// after the limit the last); whether it did.
bool AwaitAcknowledge(I2CAdapter& adapter, uint8_t slave, CancelAt cancelAt = CancelAt::Report);

// Reading, programming and verifying a serial EEPROM on the selected slave
// with the adapter's write and read transfers; every report goes to the log.
// Run on the runner's worker, as the other commands are.
class MemoryCommands {
public:
    MemoryCommands(I2CAdapter& adapter, TransferLogSink& log, ProgressSink& progress,
                   MessagePort& messages)
        : adapter(adapter), form(log), progress(progress), messages(messages) {}

    // Asked before the first page is written, with how many of how many will
    // be; false writes nothing. Unset: the command itself was the ask.
    std::function<bool(uint32_t changed, uint32_t pages)> confirm;

    // `slave` is the 8-bit address of the memory's first block. A cancel
    // (the adapter's flag) ends a read at its next report, a write between
    // pages only: a page in flight is finished and its write cycle waited out.
    MemoryOutcome Read(const MemoryLayout& layout, uint8_t slave);
    // Reads what the image names, then writes only the pages that differ,
    // waiting out each write cycle, and reads back what it wrote.
    MemoryOutcome Write(const MemoryLayout& layout, uint8_t slave, const MemoryImage& image);
    MemoryOutcome Verify(const MemoryLayout& layout, uint8_t slave, const MemoryImage& image);
    // Writes `value` into every byte (0xFF: erased), as Write does.
    MemoryOutcome Fill(const MemoryLayout& layout, uint8_t slave, uint8_t value);
    // Whether every byte is 0xFF.
    MemoryOutcome Blank(const MemoryLayout& layout, uint8_t slave);

    // How messages name the slave's address (the slave list's 8-bit form by
    // default).
    void NameAddresses(AddressNaming how) { naming = how; }

    // The pages a write of `image` would program over `current` (same layout).
    static uint32_t ChangedPages(const MemoryLayout& layout, const MemoryImage& image,
                                 const std::vector<uint8_t>& current);

private:
    bool CheckSlave(const MemoryLayout& layout, uint8_t slave);
    // A command's start: the outcome's bytes sized, the slave checked and
    // [first, end) read into them.
    bool Begin(const MemoryLayout& layout, uint8_t slave, uint32_t first, uint32_t end,
               MemoryOutcome& outcome, const char* what);
    // Reads [from, from + count) into out[from...]; false after a failure
    // (its message shown) or a cancel.
    bool ReadRange(const MemoryLayout& layout, uint8_t slave, uint32_t from, uint32_t count,
                   std::vector<uint8_t>& out, const char* what);
    bool WriteSpan(const MemoryLayout& layout, uint8_t slave, uint32_t from, const uint8_t* data,
                   uint32_t count, CancelAt cancelAt = CancelAt::Report);
    // Probes until the part acknowledges: it answers nothing while it
    // programs. Fails only when a probe sent after the limit goes unanswered,
    // so a paused or busy machine does not abort a write.
    bool WaitForAnswer(uint8_t slave, CancelAt cancelAt = CancelAt::Report);
    bool WaitForWriteCycle(uint8_t slave, uint32_t page);
    MemoryOutcome Compare(const MemoryLayout& layout, uint8_t slave, const MemoryImage& image,
                          bool blank);
    bool Failed(const std::string& text);
    // The summary as the command's last log row, then the separator.
    void Close(MemoryOutcome& outcome);

    I2CAdapter& adapter;
    TransferLogSink& form;  // the log
    ProgressSink& progress;
    MessagePort& messages;
    bool cancelled = false;
    int told = 0;  // messages the running command showed
    AddressNaming naming = AddressNaming::EightBit;
};
