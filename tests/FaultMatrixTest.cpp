// Connect, scan, Send and Read against every fault the simulated adapters can
// show: each command returns, says what it must, and logs nothing out of order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingMessages.h"
#include "bus/BusCommands.h"
#include "bus/MemoryBusForm.h"
#include "connection/Connection.h"
#include "connection/MemoryDeviceDialog.h"
#include "device/I2CAdapter.h"
#include "launch/LibraryChoice.h"
#include "sim/SimLibrary.h"

namespace {

using Lines = std::vector<std::string>;

// Rows read Typ|Flag|Data, so the two bars in a row mark the empty Flag cell of a text row. The
// bus address is the 7-bit one shifted left by one: 0x50 becomes 0xA0.
constexpr const char* kFound = "I\u00B2C||I\u00B2C slave device found: 0xA0 (7Bit: 0x50)";
constexpr const char* kNoneFound = "I\u00B2C||No I\u00B2C slave device found.";
constexpr const char* kReadFailed = "Error occurred during readout.";
// 0xbe is 0x80 for the first report plus 62 bytes, and 0x67 below is 0x40 for the last report plus
// 39 bytes. Together they carry 101 bytes: the slave address and the hundred data bytes that the
// test sends. Changing the length of that text changes both flags.
constexpr const char* kWrite1 = "Write|be|";  // first of two write reports
constexpr const char* kWrite2 = "Write|67|";
constexpr const char* kReply = "Read|00|";

// One session on the simulated bench, the way the window runs it.
class Session : public ConnectionForm {
public:
    // Members are initialised in the order of their declaration, so messages, adapter and form
    // exist before bus and connection receive them. Keep those two declared last.
    Session() : bus(adapter, form, messages), connection(adapter, *this) {}

    void SetStatusText(const std::string&) override {}
    void EnableAllControls(bool) override {}
    void RunBusScan() override { bus.OnBnClickedSearch(); }
    // The callback stands for the user in the selection dialog: it leaves the dialog as it finds
    // it and returns true, so a test never waits for input.
    DeviceSelectionResult RunDeviceSelection(int deviceIndex) override {
        return RunMemoryDeviceSelection(SimulatedFunctions(), messages, deviceIndex,
                                        [](MemoryDeviceDialog&) { return true; });
    }

    // Log rows since the last call, "Typ|Flag|Data" with Data cut to `keep`.
    Lines TakeRows(size_t keep = 100) {
        Lines rows;
        // The loop starts from the member taken and leaves it at the end of the log, so each call
        // returns only the rows that one command added.
        for (; taken < form.log.RowCount(); ++taken) {
            // A separator has no cells to cut, so it is shown as an empty string. That is the ""
            // which closes the row lists of the table.
            if (form.log.KindOf(taken) == TransferLog::Kind::Separator) {
                rows.push_back("");
                continue;
            }
            const std::string row = JoinCells(form.log, taken, "|");
            // Finds the position just after the second bar. For "Write|be|a0 5a" the bars stand at
            // 5 and 8, so data is 9, and a keep of 0 leaves "Write|be|". A keep beyond the end of
            // the row is harmless, because substr stops there.
            const size_t data = row.find('|', row.find('|') + 1) + 1;
            rows.push_back(row.substr(0, data + keep));
        }
        return rows;
    }
    // Empties the recorder after copying it, so an expectation on messages covers just the
    // commands since the previous call.
    Lines TakeMessages() {
        Lines texts = messages.Texts();
        messages.shown.clear();
        return texts;
    }

    RecordingMessages messages;
    I2CAdapter adapter{SimulatedFunctions()};
    MemoryBusForm form;
    BusCommands bus;
    Connection connection;
    // Index of the first log row not yet returned. It relies on the log only growing during a
    // session; clearing the log would need this set back to 0.
    size_t taken = 0;
};

struct FaultCase {
    const char* name;
    const char* faults;  // the adapter's "faults" object
    const char* slave;   // its one slave
    // When true, the handle is closed through the library after Connect, without telling the
    // connection.
    bool closeUnderneath;
    Lines connectRows;  // the scan that Connect runs
    Lines scanRows;     // a scan after it
    Lines sendRows;
    Lines readRows;
    Lines readMessages;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by name in a
// failure, instead of dumping the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

// Runs one session in the fixed order connect, scan, Send, Read, disconnect. The order matters for
// the faults that count: the replies or writes used up by the earlier steps decide which later
// step meets the fault.
TEST_P(FaultMatrix, EveryCommandReturnsWithWhatItMustSay) {
    const FaultCase& c = GetParam();
    // Builds the bench description as JSON around the two fragments of the case. Faults must
    // therefore be a complete object, and slave a single object without a trailing comma.
    const std::string text = std::string(R"({"time_scale": 0.0001, "adapters": [
        {"product_id": "0x1504", "serial": "F", "faults": )") +
                             c.faults + R"(, "slaves": [)" + c.slave + "]}]}";
    const sim::BenchResult bench = sim::ParseBench(text, "fault bench");
    ASSERT_TRUE(bench.Ok()) << bench.error;
    // Installed before the Session is built, so that Connect already meets the faults of this
    // case.
    sim::Install(bench.bench);

    Session s;
    s.connection.OnInitialUpdate();
    s.connection.OnConnect();
    // Holds even for the adapter that never replies, so being connected says nothing about whether
    // transfers will work.
    ASSERT_TRUE(s.connection.IsConnected()) << "Connect examines no library result";
    EXPECT_TRUE(s.TakeMessages().empty());
    EXPECT_EQ(s.TakeRows(), c.connectRows) << "scan of Connect";
    // The handle is closed behind the back of the session, which still counts as connected. The
    // commands that follow have to cope with a dead handle rather than with a missing one.
    if (c.closeUnderneath) {
        sim::Functions().closeAll(s.connection.openHandle);
    }

    s.bus.OnBnClickedSearch();
    EXPECT_EQ(s.TakeRows(), c.scanRows) << "scan";
    EXPECT_TRUE(s.TakeMessages().empty());

    // Send and Read need a selection; one from an earlier scan stands in when
    // this one found nothing.
    s.form.slaves = {"0xA0"};
    s.form.slaveSelection = 0;
    std::string hundred;
    // One hundred tokens of two digits and a blank. With the slave address that makes 101 bytes,
    // enough to need a second 64-byte report.
    for (int i = 0; i < 100; ++i) {
        hundred += "5a ";
    }
    s.form.writeText = hundred;
    s.bus.OnBnClickedSend();
    EXPECT_TRUE(s.TakeMessages().empty()) << "Send shows no message for a failed transfer";
    // Data is cut away entirely, so the rows compare the type and flag of each report but not the
    // hundred bytes. A failed Send can be seen only in these rows, by the replies that are absent.
    EXPECT_EQ(s.TakeRows(0), c.sendRows) << "Send";

    s.form.countText = "2";
    s.bus.OnBnClickedRead();
    // A Read either adds rows or shows one message. In the table, each case with a message expects
    // no rows, not even the separator.
    EXPECT_EQ(s.TakeMessages(), c.readMessages) << "Read";
    EXPECT_EQ(s.TakeRows(), c.readRows) << "Read";

    s.connection.OnDisconnect();
    EXPECT_FALSE(s.connection.IsConnected());
}

// Send lists the reports it cut, not those that got through: the silent adapter still shows both
// Write rows, although no reply to the first one came. With the handle closed there is no Write
// row, just the separator. Empty and refused reads leave Send as in the fault-free case and show
// up only at Read.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMatrix,
    ::testing::Values(FaultCase{"None",
                                "{}",
                                R"({"address": "0x50", "data": "01 02"})",
                                false,
                                {kFound, ""},
                                {kFound, ""},
                                {kWrite1, kReply, kWrite2, kReply, ""},
                                {"Read|02|ff ff ", ""},
                                {}},
                      FaultCase{"SilentAdapter",
                                R"({"silent": true})",
                                R"({"address": "0x50"})",
                                false,
                                {kNoneFound, ""},
                                {kNoneFound, ""},
                                {kWrite1, kWrite2, ""},
                                {},
                                {kReadFailed}},
                      // 127 probes of the first scan, then silence.
                      FaultCase{"RepliesStopAfterN",
                                R"({"replies_before_silence": 127})",
                                R"({"address": "0x50"})",
                                false,
                                {kFound, ""},
                                {kNoneFound, ""},
                                {kWrite1, kWrite2, ""},
                                {},
                                {kReadFailed}},
                      // The scans' 254 probes and the first write report, then every write fails.
                      FaultCase{"WritesFailAfterN",
                                R"({"writes_before_failure": 255})",
                                R"({"address": "0x50"})",
                                false,
                                {kFound, ""},
                                {kFound, ""},
                                {kWrite1, kReply, kWrite2, ""},
                                {},
                                {kReadFailed}},
                      FaultCase{"EmptyReadReplies",
                                R"({"empty_read_replies": true})",
                                R"({"address": "0x50"})",
                                false,
                                {kFound, ""},
                                {kFound, ""},
                                {kWrite1, kReply, kWrite2, kReply, ""},
                                {},
                                {kReadFailed}},
                      FaultCase{"SlaveRefusesReads",
                                "{}",
                                R"({"address": "0x50", "nack_reads": true})",
                                false,
                                {kFound, ""},
                                {kFound, ""},
                                {kWrite1, kReply, kWrite2, kReply, ""},
                                {},
                                {kReadFailed}},
                      FaultCase{"ClosedUnderneath",
                                "{}",
                                R"({"address": "0x50"})",
                                true,
                                {kFound, ""},
                                {kNoneFound, ""},
                                {""},
                                {},
                                {kReadFailed}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
