/*
 * Runs the form's write, read and scan commands over the adapter and logs what happened as rows in
 * the form. Send and Read check their input and the selected slave before the transfer; a refused
 * input or a failed read is told in a message box and counted in the CommandOutcome. Progress is
 * set just before the adapter works and cleared right after. Addresses are 8-bit in the form and
 * 7-bit in transfer messages, so they are shifted where a message is built. A scan leaves its
 * results in the object for LastScan.
 */
#include "bus/BusCommands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "bus/BusForm.h"
#include "bus/HexText.h"
#include "bus/Messages.h"
#include "bus/Refusal.h"
#include "bus/TransferRows.h"
#include "device/HexBytes.h"
#include "device/I2CAdapter.h"
#include "device/ReportFormat.h"

namespace {

constexpr const char* kNoData = "No data to transfer. Please check your input.";
constexpr const char* kSendNoSlave = "Please select an I\u00B2C slave divice from list.";
constexpr const char* kBadInput = "Input is not correct. Please only use hex values.";
constexpr const char* kCountEmpty = "The number of bytes is incorrect";
constexpr const char* kCountBad = "The number of bytes is not specified correctly.";
constexpr const char* kReadNoSlave = "Please select an I\u00B2C slave device from list.";
constexpr const char* kReadFailed = "Error occurred during readout.";
constexpr const char* kWriteRefused = "Error occurred during write.";
constexpr const char* kNoSlaveFound = "No I\u00B2C slave device found.";
constexpr const char* kI2CType = "I\u00B2C";
constexpr int64_t kMaxRequestCount = 0xFFFF;
constexpr const char* kReadType = "Read";
constexpr const char* kScanSteps = "Scanning";
constexpr const char* kWriteSteps = "Write report";
constexpr const char* kReadSteps = "Read reply";

std::string FoundMessage(uint8_t address) {
    // For 0xA0 the text ends in "0xA0 (7Bit: 0x50)".
    char text[64];
    std::snprintf(text, sizeof text, "I\u00B2C slave device found: 0x%02X (7Bit: 0x%02X)", address,
                  address >> 1);
    return text;
}

// Decimal digits to a number, or -1 when the value is beyond `limit`.
int64_t DecimalValue(const std::string& digits, int64_t limit) {
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so a long text cannot overflow. With a limit of 65535, "65536"
        // grows through 6, 65, 655 and 6553 to 65536 and gives -1.
        if (value > limit) {
            return -1;
        }
    }
    return value;
}

}  // namespace

uint8_t BusCommands::GetSelectedSlaveAddress() const {
    const std::string text = form.SlaveText(form.SlaveSelection());
    std::string_view digits = text;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
    }
    unsigned value = 0;
    for (char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0) {
            break;
        }
        // For "0xA0" the value goes from 0x0A to 0xA0. The mask keeps the last four digits, and
        // the return takes the low byte of those.
        value = (value << 4 | static_cast<unsigned>(d)) & 0xFFFF;
    }
    return static_cast<uint8_t>(value & 0xFF);
}

void BusCommands::OnCbnSelchangeSlave() {
    // With nothing selected the adapter keeps the address it had.
    if (form.SlaveSelection() >= 0) {
        adapter.slaveAddress = GetSelectedSlaveAddress();
    }
}

void BusCommands::ShowSteps(const char* what) {
    // The callback holds the bare pointer, so the text must live as long as the callback is set;
    // the callers pass constants.
    adapter.progress = [this, what](int32_t step, int32_t steps) {
        form.ShowProgress({what, step, steps});
    };
}

void BusCommands::Tell(CommandOutcome& outcome, const std::string& text, MessageIcon icon) {
    ++outcome.messages;
    messages->ShowMessage(text, kErrorCaption, icon, MessageButtons::Ok);
}

std::optional<uint8_t> BusCommands::SelectedSlave(const char* noSlaveText,
                                                  CommandOutcome& outcome) {
    if (form.SlaveSelection() < 0) {
        Tell(outcome, noSlaveText);
        return std::nullopt;
    }
    adapter.slaveAddress = GetSelectedSlaveAddress();
    return adapter.slaveAddress;
}

BusMap BusCommands::LastScan(int firstProbed, int lastProbed) const {
    // The found addresses are 8-bit, the held ones and the range 7-bit. Address 0 is left out, and
    // the range ends where a cancelled scan stopped. Before the first scan scanProbed is 0, so the
    // range ends before it starts.
    return BusMap::FromScan(scanFound, scanHeld, std::max(1, firstProbed),
                            std::min(scanProbed, lastProbed));
}

std::optional<uint8_t> BusCommands::SlaveForRead(CommandOutcome& outcome) {
    return SelectedSlave(kReadNoSlave, outcome);
}

CommandOutcome BusCommands::Send() {
    return Send(form.WriteText());
}

CommandOutcome BusCommands::Send(const std::string& text) {
    CommandOutcome outcome;
    if (text.empty()) {
        Tell(outcome, kNoData);
        return outcome;
    }
    const std::optional<uint8_t> slave = SelectedSlave(kSendNoSlave, outcome);
    if (!slave) {
        return outcome;
    }

    // A write must fit the reports one transfer can carry on this adapter. An
    // adapter that no longer tells its size fails in the transfer instead.
    std::array<uint8_t, kWriteBufferSize - 1> data;  // only what the text names is read
    const int32_t parsed =
        ParseHexByteList(text, " ", data.data(), static_cast<int32_t>(data.size()));
    const int32_t size = adapter.ReportSize();
    // One byte more than the data must fit: 10 data bytes need a capacity of at least 11. A
    // negative count may pass here and is caught by the next test.
    const bool fits = size <= 2 || parsed + 1 <= ReportCapacity(size);
    if (parsed < 0 || !fits) {
        Tell(outcome, kBadInput);
    } else {
        // Entered before the transfer, so the text stays in the history even when the write is
        // refused or cancelled.
        form.InsertHistory(text);
        ShowSteps(kWriteSteps);
        std::vector<I2CMessage> messages{
            {static_cast<uint8_t>(*slave >> 1), false,
             std::vector<uint8_t>(data.begin(), data.begin() + parsed)}};
        const MessageTransfer write = adapter.Transfer(messages, Route::Reports);
        adapter.progress = nullptr;
        LogReports(form, write);
        if (write.cancelled) {
            // Only the reports it sent show, each with its reply.
            const auto sent = static_cast<size_t>(
                std::count_if(write.reports.begin(), write.reports.end(),
                              [](const LoggedReport& row) { return row.type[0] == 'W'; }));
            form.AddTextRow(kI2CType, "Send cancelled after " + std::to_string(sent) + " of " +
                                          std::to_string(sent + write.unanswered.size()) +
                                          " reports.");
        } else {
            for (const LoggedReport& row : write.unanswered) {
                form.AddReportRow(row.type, row.report);
            }
        }
        // Only a refusal with a reason is told: the bus was never touched.
        if (const std::string why = RefusalLine(write.refusal, *slave, adapter.Name());
            !why.empty()) {
            Tell(outcome, kWriteRefused + why);
        }
    }
    // Bad input ends here too, with a separator row; an empty text or no selected slave returned
    // earlier without one.
    form.AddSeparatorRow();
    return outcome;
}

CommandOutcome BusCommands::Read() {
    return Read(form.CountText());
}

CommandOutcome BusCommands::Read(const std::string& text) {
    CommandOutcome outcome;
    if (text.empty()) {
        Tell(outcome, kCountEmpty, MessageIcon::None);
        return outcome;
    }
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        Tell(outcome, kCountBad);
        return outcome;
    }
    // The count must be one that 32 replies of this adapter can carry, and at
    // most what a read request holds when the adapter no longer tells its size.
    const int32_t size = adapter.ReportSize();
    const int64_t count = DecimalValue(text, size > 2 ? ReportCapacity(size) : kMaxRequestCount);
    // Catches both a count of 0 and the -1 that stands for one beyond the limit.
    if (count < 1) {
        Tell(outcome, kCountBad);
        return outcome;
    }
    const std::optional<uint8_t> slave = SelectedSlave(kReadNoSlave, outcome);
    if (!slave) {
        return outcome;
    }
    ShowSteps(kReadSteps);
    // The buffer's size is the number of bytes asked for. The transfer gets the 7-bit address, so
    // 0xA0 becomes 0x50.
    std::vector<I2CMessage> messages{
        {static_cast<uint8_t>(*slave >> 1), true, std::vector<uint8_t>(static_cast<size_t>(count))}};
    const MessageTransfer read = adapter.Transfer(messages, Route::Reports);
    adapter.progress = nullptr;
    // A failed or refused read leaves no rows and no separator, only the message box.
    if (read.failed || read.Refused()) {
        Tell(outcome, kReadFailed + (read.Refused()
                                         ? RefusalLine(read.refusal, *slave, adapter.Name())
                                         : std::string()));
        return outcome;
    }
    LogReports(form, read);
    // The bytes are handed over only when the read was made; otherwise outcome.data stays empty
    // and the caller must not expect count bytes.
    if (read.made) {
        outcome.data = std::move(messages[0].bytes);
    }
    if (read.cancelled) {
        const size_t k = read.reports.size();
        form.AddTextRow(kI2CType, "Read cancelled after " + std::to_string(k) +
                                      (k == 1 ? " reply." : " replies."));
    }
    form.AddSeparatorRow();
    return outcome;
}

CommandOutcome BusCommands::Search() {
    ShowSteps(kScanSteps);
    const BusScan scan = adapter.Scan();
    adapter.progress = nullptr;
    const FoundAddresses& found = scan.found;
    const uint8_t n = scan.count;
    const bool cancelled = scan.cancelled;
    // Only the first n entries of found count as results. They are copied because LastScan needs
    // them after this scan object is gone.
    scanFound.assign(found.begin(), found.begin() + n);
    scanHeld.clear();
    // The index is itself the 7-bit address, so held[0x50] puts 0x50 in the list.
    for (size_t a = 0; a < scan.held.size(); ++a) {
        if (scan.held[a]) {
            scanHeld.push_back(static_cast<uint8_t>(a));
        }
    }
    scanProbed = scan.probed;
    // The old entries go even when the scan was cancelled, so the list shows just what this scan
    // found.
    form.ClearSlaves();
    // A cancelled scan that found nothing has not probed every address, so it does not claim that
    // there is no device.
    if (n == 0 && !cancelled) {
        form.AddTextRow(kI2CType, kNoSlaveFound);
    }
    for (uint8_t i = 0; i < n; ++i) {
        form.AddSlave(FormatAddress(found[i]));
        form.AddTextRow(kI2CType, FoundMessage(found[i]));
    }
    // A single device is selected at once and the adapter's address set with it; with several,
    // none is selected here.
    if (n == 1) {
        form.SelectSlave(0);
        adapter.slaveAddress = GetSelectedSlaveAddress();
    }
    if (cancelled) {
        form.AddTextRow(kI2CType, "Scan cancelled after " + std::to_string(scan.probed) + " of " +
                                      std::to_string(kProbedAddresses) + " probes.");
    }
    form.AddSeparatorRow();
    return {};
}
