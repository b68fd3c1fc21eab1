/*
 * Drives the Send, Read and search commands against a scripted device library, an in-memory form
 * and a recorder of message boxes. A test queues the library's replies, fills the form's fields,
 * calls a button's handler and then checks the log rows, the history, the messages and the
 * library's calls. Replies have to be queued before the handler runs, because one that is not
 * there counts as lost. Byte 1 of a report is its flag, shown in the log's second column: on a
 * written report 0x80 marks the first of a Send, 0x40 the last, and the low six bits count the
 * data bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "RecordingMessages.h"
#include "ScriptedLibrary.h"
#include "bus/BusCommands.h"
#include "bus/HexText.h"
#include "bus/MemoryBusForm.h"
#include "bus/Messages.h"
#include "bus/TransferLog.h"
#include "device/I2CAdapter.h"

namespace {

using Rows = std::vector<std::string>;

// The message texts are compared whole, so a change to the commands' wording, however small, has
// to be made here as well.
constexpr const char* kNoData = "No data to transfer. Please check your input.";
constexpr const char* kSendNoSlave = "Please select an I\u00B2C slave divice from list.";
constexpr const char* kBadInput = "Input is not correct. Please only use hex values.";
constexpr const char* kCountEmpty = "The number of bytes is incorrect";
constexpr const char* kCountBad = "The number of bytes is not specified correctly.";
constexpr const char* kReadNoSlave = "Please select an I\u00B2C slave device from list.";
constexpr const char* kReadFailed = "Error occurred during readout.";

// A connected adapter with one slave entry, for the tables of cases.
struct Bench {
    // The body runs once all members exist. Selection -1 means that no entry is chosen, although
    // the list still holds one.
    explicit Bench(bool slaveSelected) {
        adapter.handle = lib.Handle(0);
        form.slaves = {"0xA0"};
        form.slaveSelection = slaveSelected ? 0 : -1;
    }
    // The order of these members matters: C++ initialises them as declared, and the adapter is
    // built from lib's functions and cmd from the adapter, the form and the recorder.
    ScriptedLibrary lib;
    RecordingMessages shown;
    MemoryBusForm form;
    I2CAdapter adapter{lib.Functions()};
    BusCommands cmd{adapter, form, shown};
};

// Fresh for each test, so replies, calls and log rows do not carry over from one to the next. The
// scripted library answers address probes here, and a scan finds just the addresses set in
// probeAnswers.
class Commands : public ::testing::Test {
protected:
    Commands() {
        adapter.handle = lib.Handle(0);
        lib.answerProbes = true;
    }

    // The log as "Typ|Flag|Data" lines; a separator row is "".
    Rows LogRows() const {
        // Separators are told by their kind, not by their cells: joined like other rows they would
        // read "||". A text row has an empty flag cell, hence "I²C||text".
        Rows rows;
        for (size_t i = 0; i < form.log.RowCount(); ++i) {
            rows.push_back(form.log.KindOf(i) == TransferLog::Kind::Separator
                               ? ""
                               : JoinCells(form.log, i, "|"));
        }
        return rows;
    }
    // Sets the form's fields without calling the selection handler, so a command run afterwards
    // has to take the address from the form itself.
    void SelectOnly(const std::string& slave) {
        form.slaves = {slave};
        form.slaveSelection = 0;
    }
    // Queues one empty reply, flag 0x00, for each report a Send is going to write. Count the
    // reports, not the bytes: 62 data bytes and the address need two.
    void Ack(int count) {
        for (int i = 0; i < count; ++i) {
            lib.replies.push_back({{0x02, 0x00}, -1});
        }
    }

    // Declared in the order of use, as commands is built from the adapter, and the adapter from
    // lib.
    ScriptedLibrary lib;
    RecordingMessages messages;
    MemoryBusForm form;
    I2CAdapter adapter{lib.Functions()};
    BusCommands commands{adapter, form, messages};
};

// The address byte goes out in front of the data and is counted with it: 1 + 3 bytes in a report
// that is both first and last give 0x80 + 0x40 + 4 = c4. The adapter's address is set by the Send,
// as nothing else sets it here.
TEST_F(Commands, SendWritesReportsRepliesHistoryAndSeparator) {
    SelectOnly("0xA0");
    form.writeText = "12 34 56";
    Ack(1);
    commands.OnBnClickedSend();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(Rows(form.history.begin(), form.history.end()), Rows{"12 34 56"});
    EXPECT_EQ(LogRows(), (Rows{"Write|c4|a0 12 34 56 ", "Read|00|", ""}));
    EXPECT_EQ(adapter.slaveAddress, 0xA0);
}

// The first failing check gives the one message. Text that is not hex is found after the empty and
// slave checks and still leaves a separator in the log, while the two earlier refusals leave no
// row. A refused text does not enter the history.
TEST_F(Commands, SendChecksInOrderAndStops) {
    struct Case {
        const char* name;
        std::string text;
        bool slaveSelected;
        const char* message;
        Rows rows;
    };
    // The first case fails two checks at once and so shows which comes first. In "1 22 333" two
    // good tokens precede the bad one, and still nothing is written.
    const Case cases[] = {
        {"EmptyBeforeSlave", "", false, kNoData, {}},
        {"NoSlave", "12", false, kSendNoSlave, {}},
        {"ThreeDigitToken", "1 22 333", true, kBadInput, {""}},
        {"Prefix", "0x12", true, kBadInput, {""}},
        {"LongToken", "abc", true, kBadInput, {""}},
        {"Tab", "12\t34", true, kBadInput, {""}},
    };
    for (const Case& c : cases) {
        // A new bench for each case keeps the counts of messages, rows and calls at those of one
        // Send.
        Bench b(c.slaveSelected);
        ScriptedLibrary& fresh = b.lib;
        RecordingMessages& shown = b.shown;
        MemoryBusForm& f = b.form;
        BusCommands& cmd = b.cmd;
        f.writeText = c.text;
        cmd.OnBnClickedSend();
        ASSERT_EQ(shown.shown.size(), 1u) << c.name;
        EXPECT_EQ(shown.shown[0].text, c.message) << c.name;
        EXPECT_EQ(shown.shown[0].caption, "Error") << c.name;
        EXPECT_EQ(shown.shown[0].icon, MessageIcon::Error) << c.name;
        EXPECT_EQ(shown.shown[0].buttons, MessageButtons::Ok) << c.name;
        EXPECT_EQ(f.log.RowCount(), c.rows.size()) << c.name;
        EXPECT_TRUE(f.history.empty()) << c.name;
        EXPECT_TRUE(fresh.Calls("write").empty()) << c.name;
    }
}

// Blanks are not an empty input: they pass the first check and parse to no data bytes, so the
// report holds the address alone, flag c1. The history keeps the text as typed.
TEST_F(Commands, SendOfBlanksSendsTheAddressAlone) {
    SelectOnly("0xA0");
    form.writeText = "   ";
    Ack(1);
    commands.OnBnClickedSend();
    EXPECT_EQ(Rows(form.history.begin(), form.history.end()), Rows{"   "});
    EXPECT_EQ(LogRows(), (Rows{"Write|c1|a0 ", "Read|00|", ""}));
}

// A single digit is a whole byte, "a" becoming 0a, and the history does not merge equal entries.
TEST_F(Commands, SendOneDigitTokenAndSameTextTwice) {
    SelectOnly("0x40");
    form.writeText = "a";
    Ack(2);
    commands.OnBnClickedSend();
    commands.OnBnClickedSend();
    EXPECT_EQ(Rows(form.history.begin(), form.history.end()), (Rows{"a", "a"}));
    EXPECT_EQ(LogRows()[0], "Write|c2|40 0a ");
}

// With the address there are 63 bytes, one more than a report holds. The first report takes 62,
// flag 0x80 + 62 = be, and the last takes the one left, flag 0x40 + 1 = 41. Each write is logged
// with its reply before the next.
TEST_F(Commands, SendOf62BytesIsTwoReports) {
    SelectOnly("0xA0");
    std::string text;
    for (int i = 0; i < 62; ++i) {
        text += "11 ";
    }
    form.writeText = text;
    Ack(2);
    commands.OnBnClickedSend();
    const Rows rows = LogRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].substr(0, 9), "Write|be|");
    EXPECT_EQ(rows[1], "Read|00|");
    EXPECT_EQ(rows[2], "Write|41|11 ");
    EXPECT_EQ(rows[3], "Read|00|");
    EXPECT_EQ(rows[4], "");
}

TEST_F(Commands, SendThatLosesAReplyLogsWhatCameBack) {
    SelectOnly("0xA0");
    // Puts a 5 at every third place, which leaves two blanks between tokens, so this also covers
    // runs of blanks. The 100 bytes and the address split into 62 and 39, and 0x40 + 39 is 67.
    form.writeText = std::string(100 * 3, ' ');
    for (int i = 0; i < 100; ++i) {
        form.writeText[static_cast<size_t>(i * 3)] = '5';
    }
    Ack(1);  // the second report's reply never comes
    commands.OnBnClickedSend();
    const Rows rows = LogRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].substr(0, 8), "Write|be");
    EXPECT_EQ(rows[1], "Read|00|");
    EXPECT_EQ(rows[2].substr(0, 8), "Write|67");
    EXPECT_EQ(rows[3], "");
    // A lost reply is told by the missing Read row alone. The Send shows no message, and its text
    // still enters the history.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(form.history.size(), 1u);
}

// A cancel asked while the first of two reports goes out: the log keeps the
// report sent with its reply and says how far the Send came; a Read cancelled
// the same way keeps the reply it took.
TEST_F(Commands, CancelledSendAndReadSayHowFarTheyCame) {
    // Uses the progress call as the moment to cancel, so the flag is raised at a known step and no
    // second thread or timing is needed.
    struct CancellingForm : MemoryBusForm {
        std::atomic<bool>* cancel = nullptr;
        void ShowProgress(const CommandProgress& progress) override {
            if (progress.step == 1) {
                cancel->store(true);
            }
        }
    };
    std::atomic<bool> cancel{false};
    CancellingForm cancelling;
    cancelling.cancel = &cancel;
    cancelling.slaves = {"0xA0"};
    cancelling.slaveSelection = 0;
    for (int i = 0; i < 100; ++i) {  // and the address: two reports
        cancelling.writeText += "5 ";
    }
    // The commands see the cancel through the adapter, which has to point at the same flag the
    // form sets.
    adapter.cancel = &cancel;
    // A second set of commands on the fixture's adapter and recorder but with the cancelling form,
    // so LogRows, which reads the fixture's own form, cannot be used here.
    BusCommands both{adapter, cancelling, messages};
    Ack(1);
    both.OnBnClickedSend();
    Rows rows;
    for (size_t i = 0; i < cancelling.log.RowCount(); ++i) {
        rows.push_back(JoinCells(cancelling.log, i, "|"));
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].substr(0, 8), "Write|be");
    EXPECT_EQ(rows[1], "Read|00|");
    EXPECT_EQ(rows[2], "I\u00B2C||Send cancelled after 1 of 2 reports.");
    // Joined without LogRows, the separator shows as its three empty cells.
    EXPECT_EQ(rows[3], "||");
    EXPECT_EQ(lib.Calls("write").size(), 1u);

    // Lowers the flag and empties the log, so that the Read starts uncancelled and its rows count
    // from 0. The 100 bytes would come as 62 and 38, and the cancel falls after the first reply,
    // flag 3e.
    cancel = false;
    cancelling.log.Clear();
    cancelling.countText = "100";
    lib.replies = {{{0x02, 62}, -1}, {{0x02, 38}, -1}};
    both.OnBnClickedRead();
    rows.clear();
    for (size_t i = 0; i < cancelling.log.RowCount(); ++i) {
        rows.push_back(JoinCells(cancelling.log, i, "|"));
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 8), "Read|3e|");
    EXPECT_EQ(rows[1], "I\u00B2C||Read cancelled after 1 reply.");
    // A cancel is noted in the log and is not an error, so neither command shows a message.
    EXPECT_TRUE(messages.shown.empty());
}

// Each transfer's report rows keep when it was made; text rows and
// separators have no time.
TEST_F(Commands, ReportRowsKeepTheirTransfersTime) {
    SelectOnly("0xA0");
    form.writeText = "12 34";
    Ack(1);
    const auto before = std::chrono::steady_clock::now();
    commands.OnBnClickedSend();
    form.countText = "2";
    lib.replies.push_back({{0x02, 0x02, 0xAB, 0xCD}, -1});
    commands.OnBnClickedRead();
    ASSERT_EQ(LogRows(), (Rows{"Write|c3|a0 12 34 ", "Read|00|", "", "Read|02|ab cd ", ""}));
    const TransferLog& log = form.log;
    const auto sent = log.TransferTime(0);
    ASSERT_TRUE(sent.has_value());
    // Not strictly greater, since the clock may give the same value twice in a row.
    EXPECT_GE(*sent, before);
    // A written report and its reply belong to one transfer and share its time exactly.
    EXPECT_EQ(log.TransferTime(1), sent);
    EXPECT_FALSE(log.TransferTime(2).has_value());
    ASSERT_TRUE(log.TransferTime(3).has_value());
    EXPECT_GE(*log.TransferTime(3), *sent);
    EXPECT_FALSE(log.TransferTime(4).has_value());
    form.log.Clear();
    // A report row added without a time has none, and the cleared log does not hand on the time of
    // the old row 0.
    form.log.AddReportRow("Read", {});
    EXPECT_FALSE(form.log.TransferTime(0).has_value());
}

TEST_F(Commands, SendBeyondWhat32ReportsHoldIsRefused) {
    // The product ID decides the report size, and with it how much 32 reports can hold.
    lib.adapters[0].productId = 0x1500;  // 8-byte reports: 32 * 6 = 192 bytes
    SelectOnly("0xA0");
    std::string text;
    for (int i = 0; i < 191; ++i) {
        text += "7 ";
    }
    form.writeText = text;  // 191 data bytes + address = 192: fits
    Ack(32);
    commands.OnBnClickedSend();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(lib.Calls("write").size(), 32u);

    // Forgets the first Send's writes, so that the check below sees the second one's alone. One
    // more byte makes 193 with the address, and the text is refused before any report goes out.
    lib.calls.clear();
    form.writeText = text + "7";
    commands.OnBnClickedSend();
    EXPECT_EQ(messages.Texts(), Rows{kBadInput});
    EXPECT_TRUE(lib.Calls("write").empty());
    EXPECT_EQ(form.history.size(), 1u);
}

// The 1025 bytes with the address would fit in 32 reports of 62, which hold 1984, so this refusal
// comes from a limit on the length itself and not from the number of reports.
TEST_F(Commands, SendOfMoreThan1023BytesIsRefused) {
    SelectOnly("0xA0");
    std::string text;
    for (int i = 0; i < 1024; ++i) {
        text += "1 ";
    }
    form.writeText = text;
    commands.OnBnClickedSend();
    EXPECT_EQ(messages.Texts(), Rows{kBadInput});
    EXPECT_EQ(LogRows(), Rows{""});
    EXPECT_TRUE(form.history.empty());
}

// The order is: empty count, malformed or out-of-range count, slave. Unlike a Send with bad hex, a
// refused Read leaves no separator.
TEST_F(Commands, ReadValidatesTheCountFirst) {
    struct Case {
        const char* count;
        bool slaveSelected;
        const char* message;
        MessageIcon icon;
    };
    // The count is digits alone: a sign or a leading blank, which the standard number parsers
    // would take, is refused. The long one overflows 64 bits and must not wrap into range. The
    // cases without a slave fix the order, and the empty count is the one shown without an icon.
    const Case cases[] = {
        {"", false, kCountEmpty, MessageIcon::None},
        {"1a", true, kCountBad, MessageIcon::Error},
        {"-4", true, kCountBad, MessageIcon::Error},
        {"+4", true, kCountBad, MessageIcon::Error},
        {" 4", true, kCountBad, MessageIcon::Error},
        {"0", true, kCountBad, MessageIcon::Error},
        {"1985", true, kCountBad, MessageIcon::Error},  // 32 * 62 + 1
        {"99999999999999999999999", true, kCountBad, MessageIcon::Error},
        {"4", false, kReadNoSlave, MessageIcon::Error},
        {"x", false, kCountBad, MessageIcon::Error},
    };
    for (const Case& c : cases) {
        Bench b(c.slaveSelected);
        ScriptedLibrary& fresh = b.lib;
        RecordingMessages& shown = b.shown;
        MemoryBusForm& f = b.form;
        BusCommands& cmd = b.cmd;
        f.countText = c.count;
        cmd.OnBnClickedRead();
        ASSERT_EQ(shown.shown.size(), 1u) << c.count;
        EXPECT_EQ(shown.shown[0].text, c.message) << c.count;
        EXPECT_EQ(shown.shown[0].icon, c.icon) << c.count;
        EXPECT_EQ(f.log.RowCount(), 0u) << c.count;
        EXPECT_TRUE(fresh.Calls("write").empty()) << c.count;
    }
}

// "008" is decimal 8, so leading zeros do not make it octal. The request carries the count in byte
// 1, and the replies may split it as they come, here 5 and 3.
TEST_F(Commands, ReadLogsEveryReplyThenASeparator) {
    SelectOnly("0xA0");
    form.countText = "008";
    lib.replies.push_back({{0x03, 5, 1, 2, 3, 4, 5}, -1});
    lib.replies.push_back({{0x03, 3, 6, 7, 8}, -1});
    commands.OnBnClickedRead();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(LogRows(), (Rows{"Read|05|01 02 03 04 05 ", "Read|03|06 07 08 ", ""}));
    EXPECT_EQ(lib.Calls("write")[0].bytes[1], 8);
}

TEST_F(Commands, ReadOfTheLargestCountIsSent) {
    SelectOnly("0xA0");
    form.countText = "1984";
    for (int i = 0; i < 32; ++i) {
        lib.replies.push_back({{0x03, 62}, -1});
    }
    commands.OnBnClickedRead();
    EXPECT_TRUE(messages.shown.empty());
    // The 32 replies and the separator.
    EXPECT_EQ(form.log.RowCount(), 33u);
}

// Flag 0x80 in a reply reports a failed transfer. The message stands in for the log rows, and not
// even a separator is written.
TEST_F(Commands, FailedReadShowsOneMessageAndNoRows) {
    SelectOnly("0xA2");
    form.countText = "2";
    lib.replies.push_back({{0x03, 0x80}, -1});
    commands.OnBnClickedRead();
    EXPECT_EQ(messages.Texts(), Rows{kReadFailed});
    EXPECT_EQ(form.log.RowCount(), 0u);
    EXPECT_EQ(adapter.slaveAddress, 0xA2);  // set before the transfer, kept after it
}

// Probes are keyed by the 7-bit address, while the list and the adapter hold it shifted left by
// one: 0x50 becomes 0xA0. A single find is selected and set in the adapter at once.
TEST_F(Commands, ScanWithOneSlaveSelectsIt) {
    lib.probeAnswers[0x50] = 1;
    commands.OnBnClickedSearch();
    EXPECT_EQ(form.slaves, Rows{"0xA0"});
    EXPECT_EQ(form.slaveSelection, 0);
    EXPECT_EQ(adapter.slaveAddress, 0xA0);
    EXPECT_EQ(LogRows(), (Rows{"I\u00B2C||I\u00B2C slave device found: 0xA0 (7Bit: 0x50)", ""}));
}

// With more than one find the user has to choose: nothing is selected, and the adapter keeps the
// address it had.
TEST_F(Commands, ScanWithSeveralSlavesSelectsNone) {
    adapter.slaveAddress = 0x12;
    lib.probeAnswers[0x20] = 1;
    lib.probeAnswers[0x50] = 1;
    lib.probeAnswers[0x7F] = 1;
    commands.OnBnClickedSearch();
    EXPECT_EQ(form.slaves, (Rows{"0x40", "0xA0", "0xFE"}));
    EXPECT_EQ(form.slaveSelection, -1);
    EXPECT_EQ(adapter.slaveAddress, 0x12);
    EXPECT_EQ(LogRows().at(2), "I\u00B2C||I\u00B2C slave device found: 0xFE (7Bit: 0x7F)");

    form.writeText = "00";
    commands.OnBnClickedSend();
    EXPECT_EQ(messages.Texts(), Rows{kSendNoSlave});

    // Selects the second entry the way the form would, by changing the selection and then calling
    // its handler, which passes the address on.
    form.slaveSelection = 1;
    commands.OnCbnSelchangeSlave();
    EXPECT_EQ(adapter.slaveAddress, 0xA0);
}

// The old entries and their selection go even when nothing is found, so a later Read cannot reach
// a slave from the earlier scan.
TEST_F(Commands, ScanThatFindsNothingReplacesTheList) {
    form.slaves = {"0x40", "0xA0"};
    form.slaveSelection = 1;
    commands.OnBnClickedSearch();
    EXPECT_TRUE(form.slaves.empty());
    EXPECT_EQ(form.slaveSelection, -1);
    EXPECT_EQ(LogRows(), (Rows{"I\u00B2C||No I\u00B2C slave device found.", ""}));

    form.countText = "4";
    commands.OnBnClickedRead();
    EXPECT_EQ(messages.Texts(), Rows{kReadNoSlave});
}

// The prefix is optional and case does not matter. A longer value keeps its low eight bits, 0x1A2
// giving 0xA2.
TEST_F(Commands, SelectedAddressAcceptsAnyHexEntry) {
    for (const auto& [text, value] : std::vector<std::pair<std::string, int>>{
             {"0xA0", 0xA0}, {"0xfe", 0xFE}, {"1E", 0x1E}, {"0x1A2", 0xA2}}) {
        SelectOnly(text);
        EXPECT_EQ(commands.GetSelectedSlaveAddress(), value) << text;
    }
}

// The low six bits of the flag say how many bytes the data cell shows, whatever the upper two are:
// c3 shows 3, 85 shows 5 and 80 none.
TEST(TransferLogRows, CellsOfEachKind) {
    TransferLog log;
    ReportSlot report{};
    report[1] = 0xC3;
    report[2] = 0x50;
    report[3] = 0x01;
    report[4] = 0x02;
    log.AddReportRow("Write", report);
    report[1] = 0x85;
    log.AddReportRow("Read", report);
    report[1] = 0x80;
    log.AddReportRow("Read", report);
    report.fill(0xEE);
    report[1] = 0x3F;  // names one byte more than the slot has
    log.AddReportRow("Read", report);
    log.AddTextRow("I\u00B2C", "hello");
    log.AddSeparatorRow();

    EXPECT_EQ(log.Cell(0, 1), "c3");
    EXPECT_EQ(log.Cell(0, 2), "50 01 02 ");
    EXPECT_EQ(log.Cell(1, 1), "85");
    EXPECT_EQ(log.Cell(1, 2), "50 01 02 00 00 ");
    EXPECT_EQ(log.Cell(2, 1), "80");
    EXPECT_EQ(log.Cell(2, 2), "");
    // The flag asks for 63 bytes but the slot has 62 after its first two, so the cell stops there,
    // at three characters a byte.
    EXPECT_EQ(log.Cell(3, 2).size(), 62u * 3);
    EXPECT_EQ(log.Cell(4, 0), "I\u00B2C");
    EXPECT_EQ(log.Cell(4, 1), "");
    EXPECT_EQ(log.Cell(4, 2), "hello");
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(log.Cell(5, column), "");
    }

    // Row numbers start again at 0, and the new text row must show its own text, not the one
    // stored before.
    log.Clear();
    EXPECT_EQ(log.RowCount(), 0u);
    log.AddTextRow("A", "first");
    EXPECT_EQ(log.Cell(0, 2), "first");
}

}  // namespace
