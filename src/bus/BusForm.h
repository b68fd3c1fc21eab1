#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/Reports.h"

inline constexpr size_t kMaxHistoryLines = 1000;

// Where a running command is: `what` it does, and which `step` of how many
// `steps` (none: 0) it is at.
struct CommandProgress {
    std::string what;
    int64_t step = 0;
    int64_t steps = 0;

    // "Write report 3 of 17", or `what` alone.
    std::string Text() const {
        return steps > 0 ? what + " " + std::to_string(step) + " of " + std::to_string(steps)
                         : what;
    }
};

// Where commands put the transfer log's rows; each append scrolls the new row
// into view.
class TransferLogSink {
public:
    virtual ~TransferLogSink() = default;

    virtual void AddReportRow(std::string_view type, const ReportSlot& report) = 0;
    virtual void AddTextRow(std::string_view type, std::string_view message) = 0;
    virtual void AddSeparatorRow() = 0;
    virtual void ClearLog() = 0;
    // The rows that follow are those of a transfer made at `at`.
    virtual void MarkTransfer(std::chrono::steady_clock::time_point at) { (void)at; }

    // A write's first `shown` reports, each followed by its reply when one came.
    void AddWriteRows(const ReportSlots& reports, int32_t shown, const ReportSlots& replies,
                      int32_t replyCount) {
        ForEachWriteRow(
            reports, shown, replies, replyCount,
            [this](const char* type, const ReportSlot& report) { AddReportRow(type, report); });
    }
};

// What a running command tells of its course; by default nobody listens.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    // Where a command is, while it runs.
    virtual void ShowProgress(const CommandProgress& progress) { (void)progress; }
    // Bytes a memory command has just read or written at `address`, as they
    // come, for a view that fills in.
    virtual void ShowMemoryBytes(uint32_t address, std::vector<uint8_t> bytes) {
        (void)address;
        (void)bytes;
    }
};

// What the form's own commands (Send, Read, the scan) need besides the log
// and the progress: the form's texts, its slave list and its history.
class BusForm : public TransferLogSink, public ProgressSink {
public:
    // The write-data entry and the byte count box, as their texts stand.
    virtual std::string WriteText() const = 0;
    virtual std::string CountText() const = 0;

    // The slave list: -1 when no entry is selected. Selecting from code raises
    // no selection-change event.
    virtual int SlaveSelection() const = 0;
    virtual std::string SlaveText(int index) const = 0;
    virtual void ClearSlaves() = 0;
    virtual void AddSlave(const std::string& text) = 0;
    virtual void SelectSlave(int index) = 0;

    // Puts a line at the top of the history list, which keeps only its
    // kMaxHistoryLines newest lines so that memory stays flat.
    virtual void InsertHistory(const std::string& line) = 0;
};
