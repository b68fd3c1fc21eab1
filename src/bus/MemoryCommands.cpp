/*
 * Runs the serial EEPROM commands (read, program, fill, verify and blank check) over an I2C
 * adapter. Each command goes through Begin, which clears the cancelled flag and message count
 * shared by the helpers, checks the slave, waits for it to answer and reads the needed range.
 * Verify and Blank share Compare; Fill is a Write of one value. Write programs only the differing
 * span of each page, waits out the write cycle after each transfer and reads the result back.
 * Helpers return false after a failure or a cancel, told apart by the cancelled flag. Close has to
 * come last.
 */
#include "bus/MemoryCommands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

#include "bus/BusForm.h"
#include "bus/HexText.h"
#include "bus/Messages.h"
#include "bus/Refusal.h"
#include "bus/TransferRows.h"
#include "device/I2CAdapter.h"
#include "device/ReportFormat.h"

namespace {

constexpr const char* kSummaryType = "I\u00B2C";

// "0x0001, 0x0005 and 12 more"
std::string Addresses(const std::vector<uint32_t>& listed, uint32_t count) {
    std::string text;
    // When all addresses are listed, the last is joined by "and", as in "0x0001, 0x0005 and
    // 0x0009". When more differ than are listed, commas run through, so the "and 12 more" below
    // stays the only "and".
    for (size_t i = 0; i < listed.size(); ++i) {
        text += (i == 0                                             ? ""
                 : i + 1 == listed.size() && count == listed.size() ? " and "
                                                                    : ", ") +
                FormatMemoryAddress(listed[i]);
    }
    if (count > listed.size()) {
        text += " and " + std::to_string(count - listed.size()) + " more";
    }
    return text;
}

// The pages that `image` names bytes of, each with the span of bytes that differ.
template <typename Each>
void ForEachPage(const MemoryLayout& layout, const MemoryImage& image,
                 const std::vector<uint8_t>& current, Each each) {
    const uint32_t first = image.First();
    const uint32_t end = image.End();
    // An image that names nothing has First and End both 0 and visits no page.
    if (first >= end) {
        return;
    }
    // Pages come in ascending order, clipped to [first, end). With 32-byte pages, an image naming
    // 0x10 to 0x4F and differences at 0x25 and 0x2A, page 1 covers 0x20 to 0x3F and is reported
    // with a = 0x25 and b = 0x2B.
    for (uint32_t page = first / layout.page; page * layout.page < end; ++page) {
        const uint32_t lo = std::max(page * layout.page, first);
        const uint32_t hi = std::min((page + 1) * layout.page, end);
        // a starts at the page's end and b at its start, so a page without a difference is
        // recognised by a still being hi.
        uint32_t a = hi;
        uint32_t b = lo;
        bool named = false;
        for (uint32_t i = lo; i < hi; ++i) {
            named = named || image.named[i];
            if (image.named[i] && image.bytes[i] != current[i]) {
                a = std::min(a, i);
                b = i + 1;
            }
        }
        // A page the image leaves out entirely is skipped. One that is named but equal is still
        // reported, with an empty span, which Write counts as unchanged.
        if (named) {
            each(page, a, a < hi ? b : a);
        }
    }
}

// Where a memory address goes on the bus: the slave address byte of its
// block, then its one or two address bytes.
struct Placed {
    uint8_t slave = 0;
    std::array<uint8_t, 2> bytes{};
    // How many entries of bytes go on the bus; with one address byte the second entry is filler.
    size_t count = 0;
};

// Address bits beyond the address bytes go into the slave address, shifted by one because bit 0 of
// the 8-bit form is the read/write bit. With slave 0xA0, address 0x123 and one address byte give
// slave 0xA2 and byte 0x23; 0x12345 with two gives slave 0xA2 and bytes 0x23, 0x45.
Placed Place(const MemoryLayout& layout, uint8_t slave, uint32_t address) {
    if (layout.addressBytes == 1) {
        return {static_cast<uint8_t>(slave + ((address >> 8) << 1)),
                {static_cast<uint8_t>(address), 0},
                1};
    }
    return {static_cast<uint8_t>(slave + ((address >> 16) << 1)),
            {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)},
            2};
}

}  // namespace

uint32_t MemoryCommands::ChangedPages(const MemoryLayout& layout, const MemoryImage& image,
                                      const std::vector<uint8_t>& current) {
    uint32_t changed = 0;
    // Only a non-empty span adds 1. Write programs a page by the same test, so this count serves
    // both its confirm question and its progress total.
    ForEachPage(layout, image, current,
                [&](uint32_t, uint32_t a, uint32_t b) { changed += a < b; });
    return changed;
}

// Call it once the summary is set and the last message shown: it copies the message count into the
// outcome, and a later Failed would not be counted there.
void MemoryCommands::Close(MemoryOutcome& outcome) {
    outcome.messages = told;
    // The log tells what happened, as the scan's rows do.
    form.AddTextRow(kSummaryType, outcome.summary);
    form.AddSeparatorRow();
}

// Returns false so that a helper can show its message and fail in one return statement. The count
// lets Close report how many messages the command showed.
bool MemoryCommands::Failed(const std::string& text) {
    ++told;
    messages.ShowMessage(text, kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
    return false;
}

// Place adds the block number to the slave address, so the first block has to sit on a multiple of
// the block count. With 8 blocks, 0xA0 (7-bit 0x50) passes and 0xA2 (0x51) is refused; the last
// block must also stay within 7 bits.
bool MemoryCommands::CheckSlave(const MemoryLayout& layout, uint8_t slave) {
    const uint32_t blocks = layout.Blocks();
    if ((slave >> 1) % blocks != 0 || (slave >> 1) + blocks - 1 > 0x7F) {
        return Failed("The " + layout.name + " answers on " + std::to_string(blocks) +
                      " consecutive addresses: select one whose 7-bit address is a multiple of " +
                      std::to_string(blocks) + ".");
    }
    return true;
}

// Sends the address bytes and the data as one write. With count 0 only the address goes out, which
// is how ReadRange sets the place to read from. The caller keeps the span within one page and one
// transfer; nothing here splits it. A cancel sets the flag and shows no message, any other failure
// shows one.
bool MemoryCommands::WriteSpan(const MemoryLayout& layout, uint8_t slave, uint32_t from,
                               const uint8_t* data, uint32_t count, CancelAt cancelAt) {
    const Placed at = Place(layout, slave, from);
    std::vector<uint8_t> bytes(at.bytes.begin(), at.bytes.begin() + at.count);
    bytes.insert(bytes.end(), data, data + count);
    const MessageTransfer transfer = LoggedWrite(adapter, form, at.slave, std::move(bytes), cancelAt);
    if (transfer.cancelled) {
        cancelled = true;
        return false;
    }
    if (!transfer.made) {
        return Failed("The memory did not take the write at " + FormatMemoryAddress(from) + "." +
                      RefusalLine(transfer.refusal, at.slave, adapter.Name()));
    }
    return true;
}

bool MemoryCommands::WaitForAnswer(uint8_t slave, CancelAt cancelAt) {
    return AwaitAcknowledge(adapter, slave, cancelAt);
}

// The limit is tested before the probe but acted on after it, so a probe sent late can still
// succeed. If the process is stopped for 300 ms between two probes, the next one decides. An
// adapter that is gone ends the loop with false.
bool AwaitAcknowledge(I2CAdapter& adapter, uint8_t slave, CancelAt cancelAt) {
    const auto deadline = std::chrono::steady_clock::now() + kWriteCycleLimit;
    while (!adapter.Gone()) {
        // Whether this probe goes out after the limit: a late reply or a
        // stopped process must not count against the part.
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (adapter.ProbeSlave(slave, cancelAt)) {
            return true;
        }
        if (late) {
            return false;
        }
    }
    return false;
}

// The cancel is ignored here because the page has already been sent and the part may still be
// programming it. The text states the limit in words, so it has to change together with
// kWriteCycleLimit.
bool MemoryCommands::WaitForWriteCycle(uint8_t slave, uint32_t page) {
    return WaitForAnswer(slave, CancelAt::Never) ||
           Failed("The memory did not finish writing page " + std::to_string(page) +
                  " within 100 ms.");
}

namespace {

// The bytes a read that ended early brought, as far as they go: a cancelled
// or failed read keeps what it showed.
void KeepReadBytes(const MessageTransfer& read, uint32_t chunk,
                   std::vector<uint8_t>::iterator into) {
    // Counts the bytes placed so far, so each report's data lands behind that of the one before.
    uint32_t got = 0;
    for (const LoggedReport& row : read.reports) {
        const uint32_t n = row.report[1];
        // In a row, byte 1 is the data count and the data starts at byte 2. Rows flagged as not
        // acknowledged, shorter than their count claims, or running past the chunk are passed
        // over, so the copy stays inside the range asked for.
        if ((n & report::kNack) != 0 || n + 2 > row.report.size() || got + n > chunk) {
            continue;
        }
        std::copy_n(row.report.begin() + 2, n, into + got);
        got += n;
    }
}

}  // namespace

// out is indexed by memory address, not by position in the range, so it must reach at least from +
// count. Each round sets the address, reads one chunk and shows it.
bool MemoryCommands::ReadRange(const MemoryLayout& layout, uint8_t slave, uint32_t from,
                               uint32_t count, std::vector<uint8_t>& out, const char* what) {
    const uint32_t capacity = static_cast<uint32_t>(ReportCapacity(adapter.ReportSize()));
    // With no room for data each chunk would be 0 bytes and the loop below would never advance.
    if (capacity == 0) {
        return Failed("Error occurred during readout.");
    }
    const uint32_t end = from + count;
    for (uint32_t at = from; at < end;) {
        progress.ShowProgress({std::string(what) + " byte", at - from + 1, count});
        // A read never crosses a block: the slave address selects it.
        const uint32_t chunk =
            std::min({end - at, capacity, layout.BlockSize() - at % layout.BlockSize()});
        // An address-only write: it moves the memory's internal address to the start of the chunk
        // before the read.
        if (!WriteSpan(layout, slave, at, nullptr, 0)) {
            return false;
        }
        MessageTransfer transfer;
        const std::optional<std::vector<uint8_t>> got = LoggedRead(
            adapter, form, Place(layout, slave, at).slave, static_cast<int32_t>(chunk), &transfer);
        // The bytes that did arrive are kept before the cancel and failure returns, so the outcome
        // holds them either way.
        if (!got) {
            KeepReadBytes(transfer, chunk, out.begin() + at);
        }
        if (transfer.cancelled) {
            cancelled = true;
            return false;
        }
        if (!got) {
            return Failed(
                "Reading the memory failed at " + FormatMemoryAddress(at) + "." +
                RefusalLine(transfer.refusal, Place(layout, slave, at).slave, adapter.Name()));
        }
        std::copy(got->begin(), got->end(), out.begin() + at);
        progress.ShowMemoryBytes(at,
                                 std::vector<uint8_t>(out.begin() + at, out.begin() + at + chunk));
        at += chunk;
    }
    return true;
}

// Has to run first in each command, since one object serves many commands and the flag and count
// of the last one would otherwise carry over. Bytes outside [first, end) stay 0xFF in the outcome,
// which means unread, not erased.
bool MemoryCommands::Begin(const MemoryLayout& layout, uint8_t slave, uint32_t first, uint32_t end,
                           MemoryOutcome& outcome, const char* what) {
    cancelled = false;
    told = 0;
    outcome.bytes.assign(layout.size, 0xFF);
    if (!CheckSlave(layout, slave)) {
        return false;
    }
    // A write cycle still running (a write just before) is waited out.
    if (!WaitForAnswer(slave)) {
        return Failed("The memory did not answer at " + AddressName(slave, naming) +
                      " (busy, or no memory there).");
    }
    const bool read = ReadRange(layout, slave, first, end - first, outcome.bytes, what);
    outcome.cancelled = cancelled;
    return read;
}

MemoryOutcome MemoryCommands::Read(const MemoryLayout& layout, uint8_t slave) {
    MemoryOutcome outcome;
    // The whole memory is read, so the CRC in the summary covers all its bytes.
    outcome.ok = Begin(layout, slave, 0, layout.size, outcome, "Reading");
    outcome.summary = outcome.ok
                          ? "Memory: " + std::to_string(layout.size) + " bytes read, " +
                                CrcText(Crc32(outcome.bytes.data(), outcome.bytes.size())) + "."
                      : cancelled ? "Memory: read cancelled."
                                  : "Memory: read failed.";
    Close(outcome);
    return outcome;
}

MemoryOutcome MemoryCommands::Verify(const MemoryLayout& layout, uint8_t slave,
                                     const MemoryImage& image) {
    return Compare(layout, slave, image, false);
}

// Compares against an image of 0xFF that names every address, so the full memory is read.
MemoryOutcome MemoryCommands::Blank(const MemoryLayout& layout, uint8_t slave) {
    const MemoryImage erased{std::vector<uint8_t>(layout.size, 0xFF),
                             std::vector<bool>(layout.size, true)};
    return Compare(layout, slave, erased, true);
}

// Reads the span from the first to the last named byte in one go. Bytes in gaps are read too, but
// neither compared nor counted.
MemoryOutcome MemoryCommands::Compare(const MemoryLayout& layout, uint8_t slave,
                                      const MemoryImage& image, bool blank) {
    MemoryOutcome outcome;
    outcome.differs.assign(layout.size, false);
    const uint32_t first = image.First();
    const uint32_t end = image.End();
    const char* what = blank ? "blank check" : "verify";
    if (!Begin(layout, slave, first, end, outcome, blank ? "Checking" : "Verifying")) {
        outcome.summary = std::string("Memory: ") + what + (cancelled ? " cancelled." : " failed.");
        Close(outcome);
        return outcome;
    }
    for (uint32_t i = first; i < end; ++i) {
        if (!image.named[i]) {
            continue;
        }
        ++outcome.bytesVerified;
        if (image.bytes[i] != outcome.bytes[i]) {
            // Set at the first difference only, while differing is still 0; it has to come before
            // the increment.
            outcome.firstDifference = outcome.differing == 0 ? i : outcome.firstDifference;
            ++outcome.differing;
            outcome.differs[i] = true;
            // The list stops at kListedDifferences while differing counts on. With 20 differences,
            // 16 addresses are named and the text ends in "and 4 more".
            if (outcome.differences.size() < kListedDifferences) {
                outcome.differences.push_back(i);
            }
        }
    }
    outcome.ok = outcome.differing == 0;
    const std::string where = Addresses(outcome.differences, outcome.differing);
    // A blank check gives the CRC of what the memory holds, a verify that of the file's named
    // bytes.
    const std::string crc =
        blank ? CrcText(Crc32(outcome.bytes.data(), outcome.bytes.size())) : CrcText(image.Crc32());
    if (blank) {
        outcome.summary =
            "Memory: " + std::to_string(outcome.bytesVerified) + " bytes checked, " +
            (outcome.ok ? std::string("all 0xFF (blank)")
                        : std::to_string(outcome.differing) + " not 0xFF, at " + where) +
            ", " + crc + ".";
    } else {
        outcome.summary =
            "Memory: " + std::to_string(outcome.bytesVerified) + " bytes verified, " +
            (outcome.ok ? std::string("all equal")
                        : std::to_string(outcome.differing) + " differ, at " + where) +
            ", file " + crc + ".";
    }
    // A difference is shown as a message as well as in the summary, and before Close, which takes
    // the message count.
    if (!outcome.ok) {
        const std::string bytes = outcome.differing == 1 ? " byte" : " bytes";
        Failed(blank ? "The memory is not blank: " + std::to_string(outcome.differing) + bytes +
                           " are not 0xFF, at " + where + "."
                     : "The memory differs from the file in " + std::to_string(outcome.differing) +
                           bytes + ", at " + where + ".");
    }
    Close(outcome);
    return outcome;
}

// Going through Write means pages that already hold the value are not programmed again.
MemoryOutcome MemoryCommands::Fill(const MemoryLayout& layout, uint8_t slave, uint8_t value) {
    const MemoryImage filled{std::vector<uint8_t>(layout.size, value),
                             std::vector<bool>(layout.size, true)};
    return Write(layout, slave, filled);
}

// The order is read, compare, confirm, program, read back. Each exit goes through finish, and
// outcome.ok turns true only at the very end.
MemoryOutcome MemoryCommands::Write(const MemoryLayout& layout, uint8_t slave,
                                    const MemoryImage& image) {
    MemoryOutcome outcome;
    const uint32_t first = image.First();
    const uint32_t end = image.End();
    // Where the new image stands once the command ends: [first, held).
    uint32_t held = first;
    // Builds the summary and closes the command. A cancel overrides the failure text passed in, so
    // callers need not tell the two apart. With first = 0, 32-byte pages and a cancel after two
    // written pages, held is 64 and the text names 0x0000 to 0x003F; held - 1 is used only once a
    // page was written.
    const auto finish = [&](const char* failure) {
        outcome.cancelled = cancelled;
        std::string tail = failure == nullptr ? "." : failure;
        if (cancelled && outcome.pagesWritten == 0) {
            tail = "; cancelled; nothing was written.";
        } else if (cancelled) {
            // Pages counted as the progress counts them: the ones written.
            tail = "; cancelled after page " + std::to_string(outcome.pagesWritten) + "; " +
                   FormatMemoryAddress(first) + "\u2013" + FormatMemoryAddress(held - 1) +
                   " hold the new image.";
        }
        outcome.summary = "Memory: " + std::to_string(outcome.pagesWritten) + " of " +
                          std::to_string(layout.Pages()) + " pages written, " +
                          std::to_string(outcome.pagesUnchanged) + " unchanged, " +
                          std::to_string(outcome.bytesVerified) + " bytes verified, image " +
                          CrcText(image.Crc32()) + tail;
        Close(outcome);
        return outcome;
    };
    if (!Begin(layout, slave, first, end, outcome, "Reading")) {
        return finish("; failed.");
    }
    const uint32_t changed = ChangedPages(layout, image, outcome.bytes);
    // Nothing is asked when no page differs, as nothing would be programmed.
    if (changed > 0 && confirm && !confirm(changed, layout.Pages())) {
        return finish("; not written.");
    }
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    std::vector<uint8_t> data(layout.page);
    bool failed = false;
    ForEachPage(layout, image, outcome.bytes, [&](uint32_t page, uint32_t a, uint32_t b) {
        // ForEachPage has no way to stop early, so the remaining pages fall through here
        // untouched.
        if (failed || cancelled) {
            return;
        }
        if (a >= b) {
            ++outcome.pagesUnchanged;
            held = std::min(end, (page + 1) * layout.page);
            return;
        }
        // Between pages, and only there, a cancel ends the write.
        if (adapter.CancelAsked()) {
            cancelled = true;
            return;
        }
        progress.ShowProgress({"Writing page", outcome.pagesWritten + 1, changed});
        for (uint32_t i = a; i < b; ++i) {
            // A byte in the span that the image does not name is written back with the value just
            // read, so gaps keep their contents.
            data[i - a] = image.named[i] ? image.bytes[i] : outcome.bytes[i];
        }
        // A page is one transfer; only a page larger than an adapter's
        // transfer (8-byte reports) takes more, each waited out.
        const uint32_t room = static_cast<uint32_t>(std::max(
            1, ReportCapacity(adapter.ReportSize()) - 1 - static_cast<int>(layout.addressBytes)));
        for (uint32_t at = a; at < b; at += room) {
            const uint32_t piece = std::min(room, b - at);
            if (!WriteSpan(layout, slave, at, data.data() + (at - a), piece, CancelAt::Never) ||
                !WaitForWriteCycle(slave, page)) {
                failed = true;
                return;
            }
        }
        // outcome.bytes is also what ForEachPage compares against. Updating this span does not
        // disturb later pages, which look only at their own bytes, and it gives the read-back its
        // expected values.
        std::copy(data.begin(), data.begin() + (b - a), outcome.bytes.begin() + a);
        progress.ShowMemoryBytes(a, std::vector<uint8_t>(data.begin(), data.begin() + (b - a)));
        spans.emplace_back(a, b);
        ++outcome.pagesWritten;
        held = std::min(end, (page + 1) * layout.page);
        // A part that keeps nothing (write-protected) is found at its first page.
        if (outcome.pagesWritten == 1) {
            std::vector<uint8_t> back(layout.size, 0xFF);
            if (!ReadRange(layout, slave, a, b - a, back, "Checking")) {
                // A cancel during this check is no failure: the page is already counted as written
                // and covered by held, so the summary reports it.
                failed = !cancelled;
                return;
            }
            if (!std::equal(back.begin() + a, back.begin() + b, outcome.bytes.begin() + a)) {
                Failed("Page " + std::to_string(page) +
                       " was not kept: is the memory write-protected?");
                failed = true;
            }
        }
    });
    if (failed || cancelled) {
        return finish("; failed.");
    }
    // What was written is read back in one go and compared; the rest was
    // equal when read first.
    if (!spans.empty()) {
        // Sized to the whole memory so that addresses index it directly. The spans are in
        // ascending order, so first start to last end covers them all.
        std::vector<uint8_t> back(layout.size, 0xFF);
        const uint32_t from = spans.front().first;
        if (!ReadRange(layout, slave, from, spans.back().second - from, back, "Checking")) {
            return finish("; failed.");
        }
        for (const auto& [a, b] : spans) {
            for (uint32_t i = a; i < b; ++i) {
                if (back[i] != outcome.bytes[i]) {
                    Failed("Page " + std::to_string(i / layout.page) +
                           " reads back different from what was written, first at " +
                           FormatMemoryAddress(i) + ".");
                    return finish("; failed.");
                }
            }
        }
    }
    // All named bytes count: those written were just compared, the others equalled the image when
    // first read.
    outcome.bytesVerified = image.NamedCount();
    outcome.ok = true;
    return finish(nullptr);
}
