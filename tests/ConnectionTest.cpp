/*
 * Drives the connection layer without hardware, at two levels. ConnectionTest checks how
 * Connection turns a DeviceSelectionResult into handles, form calls and library calls, with
 * FakeForm supplying the result in place of a dialog. DeviceSearch runs DeviceDialogLogic, which
 * searches the adapters and accepts one, over a MemoryDeviceDialog. Both rest on ScriptedLibrary,
 * whose recorded calls show the order: open, count and read the adapters, set the timeout, enable,
 * and at the end disable before closing.
 */
#include <gtest/gtest.h>

#include "launch/LibraryChoice.h"

#include <string>
#include <vector>

#include "RecordingMessages.h"
#include "ScriptedLibrary.h"
#include "connection/Connection.h"
#include "connection/DeviceSelection.h"
#include "connection/MemoryDeviceDialog.h"
#include "device/I2CAdapter.h"

namespace {

using Texts = std::vector<std::string>;

// Records what connection management asks of the form, in order.
class FakeForm : public ConnectionForm {
public:
    Texts calls;
    // Taken from the front, one per selection. A test must queue a result before each OnConnect,
    // as front() on an empty vector is undefined.
    std::vector<DeviceSelectionResult> results;

    void SetStatusText(const std::string& text) override { calls.push_back("status " + text); }
    void EnableAllControls(bool enable) override { calls.push_back(enable ? "enable" : "disable"); }
    void RunBusScan() override { calls.push_back("scan"); }
    DeviceSelectionResult RunDeviceSelection(int deviceIndex) override {
        calls.push_back("select " + std::to_string(deviceIndex));
        DeviceSelectionResult result = results.front();
        results.erase(results.begin());
        return result;
    }
};

class ConnectionTest : public ::testing::Test {
protected:
    // The open handle and the connected one differ, so a test sees which of the two a call used:
    // the disable report goes to Handle(1), closing to Handle(0).
    DeviceSelectionResult Accepted() const {
        return {true, lib.Handle(0), lib.Handle(1), "QVX-H - X1 (Rev.: 10)", 1, ""};
    }

    ScriptedLibrary lib;
    FakeForm form;
    I2CAdapter adapter{lib.Functions()};
    Connection connection{adapter, form};
};

TEST_F(ConnectionTest, InitialUpdateOffersOnlyConnect) {
    EXPECT_FALSE(connection.OnUpdateConnect());
    EXPECT_FALSE(connection.OnUpdateDisconnect());
    connection.OnInitialUpdate();
    EXPECT_EQ(form.calls, Texts{"disable"});
    EXPECT_TRUE(connection.OnUpdateConnect());
    EXPECT_FALSE(connection.OnUpdateDisconnect());
    EXPECT_EQ(connection.deviceIndex, -1);
}

TEST_F(ConnectionTest, AcceptedConnectTakesTheAdapterAndScans) {
    connection.OnInitialUpdate();
    form.calls.clear();
    form.results = {Accepted()};
    connection.OnConnect();
    EXPECT_EQ(form.calls,
              (Texts{"select -1", "status Quorvex: QVX-H - X1 (Rev.: 10)", "enable", "scan"}));
    EXPECT_EQ(connection.connectedHandle, lib.Handle(1));
    EXPECT_EQ(adapter.handle, lib.Handle(1));
    EXPECT_EQ(connection.openHandle, lib.Handle(0));
    EXPECT_EQ(connection.deviceIndex, 1);
    EXPECT_FALSE(connection.OnUpdateConnect());
    EXPECT_TRUE(connection.OnUpdateDisconnect());
    EXPECT_TRUE(lib.calls.empty()) << "Connect itself calls no library operation";
}

TEST_F(ConnectionTest, CancelledConnectOnlyKeepsTheOpenHandle) {
    connection.OnInitialUpdate();
    form.calls.clear();
    // Not accepted, yet it carries a handle: the search had opened the adapters before it was
    // cancelled. Connection must keep it, or nothing could close them later.
    DeviceSelectionResult cancelled;
    cancelled.openHandle = lib.Handle(0);
    form.results = {cancelled};
    connection.OnConnect();
    EXPECT_EQ(form.calls, Texts{"select -1"});
    EXPECT_EQ(connection.openHandle, lib.Handle(0));
    EXPECT_EQ(connection.connectedHandle, nullptr);
    EXPECT_TRUE(connection.OnUpdateConnect());
    EXPECT_FALSE(connection.OnUpdateDisconnect());
}

TEST_F(ConnectionTest, DisconnectDisablesTheAdapterThenClosesAll) {
    connection.OnInitialUpdate();
    // The second result serves the reconnect at the end of the test.
    form.results = {Accepted(), Accepted()};
    connection.OnConnect();
    form.calls.clear();
    connection.OnDisconnect();
    // The write must come first, as it needs an adapter that is still open. Its bytes 01 00 switch
    // I2C off, where the dialog's OK sends 01 01 to switch it on.
    ASSERT_EQ(lib.Ops(), (Texts{"write", "close_all"}));
    const auto write = lib.Calls("write")[0];
    EXPECT_EQ(write.handle, lib.Handle(1));
    EXPECT_EQ(write.bytes[0], 0x01);
    EXPECT_EQ(write.bytes[1], 0x00);
    EXPECT_EQ(lib.Calls("close_all")[0].handle, lib.Handle(0));
    EXPECT_EQ(form.calls, (Texts{"status Quorvex: None", "disable"}));
    EXPECT_EQ(connection.openHandle, nullptr);
    EXPECT_EQ(connection.connectedHandle, nullptr);
    EXPECT_EQ(adapter.handle, nullptr);
    EXPECT_EQ(connection.deviceIndex, -1);
    EXPECT_TRUE(connection.OnUpdateConnect());
    EXPECT_FALSE(connection.OnUpdateDisconnect());

    connection.OnConnect();
    // The status and disable calls of the disconnect are entries 0 and 1, so the new selection is
    // entry 2. Its -1 shows that index 1 of the old connection was forgotten.
    EXPECT_EQ(form.calls.at(2), "select -1");
}

TEST_F(ConnectionTest, ClosingReleasesOnlyAConnectedAdapter) {
    connection.OnInitialUpdate();
    EXPECT_EQ(connection.OnFrameClosing(kCloseRequest, 0), 0);
    EXPECT_TRUE(lib.calls.empty());

    form.results = {Accepted()};
    connection.OnConnect();
    form.calls.clear();
    // A request other than kCloseRequest releases nothing, even with an adapter connected.
    EXPECT_EQ(connection.OnFrameClosing(15, 0), 0);
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_EQ(connection.OnFrameClosing(kCloseRequest, 0), 0);
    EXPECT_EQ(lib.Ops(), (Texts{"write", "close_all"}));
    // Unlike OnDisconnect, closing makes no form calls and keeps connectedHandle.
    EXPECT_TRUE(form.calls.empty());
    EXPECT_EQ(connection.connectedHandle, lib.Handle(1));
}

// A search that ended without a connection still opened the adapters: the
// end of the program closes them, without an I2C disable report.
TEST_F(ConnectionTest, ClosingAfterACancelledSearchClosesWhatItOpened) {
    connection.OnInitialUpdate();
    DeviceSelectionResult cancelled;
    cancelled.openHandle = lib.Handle(0);
    form.results = {cancelled};
    connection.OnConnect();
    EXPECT_EQ(connection.OnFrameClosing(kCloseRequest, 0), 0);
    // No write here: no adapter was connected, so there is none to disable, while openHandle still
    // needs closing.
    EXPECT_EQ(lib.Ops(), Texts{"close_all"});
    EXPECT_EQ(lib.Calls("close_all")[0].handle, lib.Handle(0));
}

// The device search and OK steps, over an in-memory dialog.
class DeviceSearch : public ::testing::Test {
protected:
    // Widens one char to one 16-bit unit, which suits ASCII, and adds no terminator.
    static std::vector<uint16_t> Serial(const std::string& text) {
        return std::vector<uint16_t>(text.begin(), text.end());
    }
    void Adapters(std::vector<ScriptedLibrary::Adapter> list) { lib.adapters = std::move(list); }
    // Builds the logic and runs its first search, so adapters and failures must be set on lib
    // beforehand. The reference returned is good until the next Open. An index of -1 means that
    // the caller has no earlier position to preselect.
    DeviceDialogLogic& Open(int deviceIndex = -1) {
        logic = std::make_unique<DeviceDialogLogic>(lib.Functions(), dialog, messages, deviceIndex);
        logic->OnInitDialog();
        return *logic;
    }

    ScriptedLibrary lib;
    RecordingMessages messages;
    MemoryDeviceDialog dialog;
    // Declared last and so destroyed first, while the dialog and messages it works on still exist.
    std::unique_ptr<DeviceDialogLogic> logic;
};

TEST_F(DeviceSearch, NothingAttached) {
    lib.openFails = true;
    DeviceDialogLogic& d = Open();
    EXPECT_EQ(messages.Texts(), Texts{"No Quorvex-M or Quorvex-H found"});
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(dialog.devices.empty());
    EXPECT_EQ(d.openHandle, nullptr);
    EXPECT_EQ(lib.Ops(), Texts{"open_all"});
    d.OnBnClickedOk();
    // ended is optional: equal to false means closed as cancelled, while a dialog still open would
    // compare unequal. With nothing listed, OK cancels without asking.
    EXPECT_EQ(dialog.ended, false);
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(DeviceSearch, CountOfZero) {
    lib.countZero = true;
    Open();
    EXPECT_EQ(messages.Texts(), Texts{"No Quorvex found"});
    // A zero count stops the search before device_at and has its own message.
    EXPECT_EQ(lib.Ops(), (Texts{"open_all", "device_count"}));
}

TEST_F(DeviceSearch, OnlyUnsupportedAdapters) {
    Adapters({{0x1500, Serial("A"), 1}, {0x1505, Serial("B"), 2}});
    DeviceDialogLogic& d = Open();
    EXPECT_EQ(messages.Texts(), Texts{"No Quorvex-M or Quorvex-H found"});
    EXPECT_TRUE(dialog.devices.empty());
    // Kept although nothing is listed, since the adapters were opened and have to be closed later.
    EXPECT_EQ(d.openHandle, lib.Handle(0));
    // Serial, product and revision are read from every adapter, in this order.
    EXPECT_EQ(lib.Ops(), (Texts{"open_all", "device_count", "device_at", "serial", "product_id",
                                "revision", "device_at", "serial", "product_id", "revision"}));
}

TEST_F(DeviceSearch, OneAdapterIsPreselectedAndAcceptedAtOnce) {
    Adapters({{0x1504, Serial("SIM00001"), 0x1021}});
    DeviceDialogLogic& d = Open();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(dialog.devices, Texts{"QVX-M - SIM00001 (Rev.: 1021)"});
    EXPECT_EQ(dialog.deviceSelection, 0);
    EXPECT_EQ(dialog.speedSelection, 2);

    d.OnBnClickedSearchAdapters();
    EXPECT_EQ(dialog.devices.size(), 1u);
    EXPECT_EQ(dialog.deviceSelection, -1) << "a search by button selects nothing";

    dialog.SelectDevice(0);
    lib.calls.clear();
    d.OnBnClickedOk();
    EXPECT_EQ(dialog.ended, true);
    EXPECT_EQ(d.selectedHandle, lib.Handle(0));
    EXPECT_EQ(d.deviceText, "QVX-M - SIM00001 (Rev.: 1021)");
    EXPECT_EQ(d.deviceIndex, 0);
    ASSERT_EQ(lib.Ops(), (Texts{"set_timeout", "write"}));
    EXPECT_EQ(lib.calls[0].pipe, 1000u);  // the recorded milliseconds
    // After 01 01 for on comes the speed code: entry 2, preselected above, has code 0.
    const auto& enable = lib.calls[1].bytes;
    EXPECT_EQ((std::vector<uint8_t>(enable.begin(), enable.begin() + 4)),
              (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00}));
}

TEST_F(DeviceSearch, UnsupportedAdapterBetweenTwoIsSkipped) {
    Adapters(
        {{0x1506, Serial("H1"), 0x1A2B}, {0x1503, Serial("X"), 1}, {0x1504, Serial("M1"), 0x7}});
    DeviceDialogLogic& d = Open(1);
    EXPECT_EQ(dialog.devices, (Texts{"QVX-H - H1 (Rev.: 1A2B)", "QVX-M - M1 (Rev.: 7)"}));
    // List and library positions part here: position 1 of the list is the third adapter,
    // Handle(2), because the unsupported one in between gets no entry. The slot past the list
    // stays null.
    EXPECT_EQ(d.listedHandles[0], lib.Handle(0));
    EXPECT_EQ(d.listedHandles[1], lib.Handle(2));
    EXPECT_EQ(d.listedHandles[2], nullptr);
    EXPECT_EQ(dialog.deviceSelection, 1) << "the caller's position is preselected";
}

TEST_F(DeviceSearch, OkWithoutSelectionAsks) {
    Adapters({{0x1506, Serial("H1"), 1}, {0x1506, Serial("H2"), 1}});
    DeviceDialogLogic& d = Open();
    // With two adapters nothing is preselected, unlike with one, so OK has to ask. No leaves the
    // dialog open; the next OK finds no queued answer, gets Yes and ends as cancelled.
    EXPECT_EQ(dialog.deviceSelection, -1);
    messages.answers = {MessageAnswer::No};
    d.OnBnClickedOk();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Quorvex-M were found but not selected. Do you want to cancel the device "
              "selection?");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_FALSE(dialog.ended.has_value());

    d.OnBnClickedOk();  // Yes
    EXPECT_EQ(dialog.ended, false);
    EXPECT_EQ(d.selectedHandle, nullptr);

    // The kernel's buses ask in their own words.
    d.naming = LoadSource({SourceKind::LinuxBuses, ""}).naming;
    // The same logic is clicked again after it ended, and the question follows the naming set at
    // that time.
    messages.answers = {MessageAnswer::No};
    d.OnBnClickedOk();
    EXPECT_EQ(messages.shown.back().text,
              "I\u00B2C buses were found but none is selected. Do you want to cancel the device "
              "selection?");
}

TEST_F(DeviceSearch, SpeedEntriesSendTheirCodes) {
    // Indexed by list position, with the sixth value for no selection, -1. That case sends 0, the
    // same code as position 2.
    const int codes[] = {3, 2, 0, 1, 4, 0};
    for (int position = -1; position < 5; ++position) {
        ScriptedLibrary fresh;
        RecordingMessages shown;
        MemoryDeviceDialog dlg;
        DeviceDialogLogic d(fresh.Functions(), dlg, shown, -1);
        d.OnInitDialog();
        dlg.SelectSpeed(position);
        d.OnBnClickedOk();
        const auto writes = fresh.Calls("write");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].bytes[2], codes[position < 0 ? 5 : position]) << position;
    }
}

TEST_F(DeviceSearch, AtMostSixteenAreListed) {
    std::vector<ScriptedLibrary::Adapter> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back({0x1504, Serial("S" + std::to_string(i)), 1});
    }
    Adapters(many);
    DeviceDialogLogic& d = Open();
    EXPECT_EQ(dialog.devices.size(), 16u);
    EXPECT_EQ(dialog.devices.back(), "QVX-M - S15 (Rev.: 1)");
    EXPECT_EQ(d.listedHandles[15], lib.Handle(15));
    // The cap is on the list, not on the search: S16 to S19 are still read but get no entry.
    EXPECT_EQ(lib.Calls("revision").size(), 20u);
}

// A library's word is not trusted: an absurd count is asked only as far as one
// USB bus reaches, a null handle is never listed or used, and a serial is
// shown with its control characters escaped.
TEST_F(DeviceSearch, LibraryAnswersAreNotTakenOnTrust) {
    Adapters({{0x1504, Serial("M1"), 1}, {0x1506, Serial("H1"), 2}, {0x1504, Serial("M2"), 3}});
    lib.reportedCount = 100000;  // far past any bus; 0xFFFFFFFF would be asked the same way
    // Counted from 1, so this is H1 at Handle(1), and the list goes from M1 straight to M2 at
    // Handle(2).
    lib.nullAt = {2};
    lib.adapters[2].serial = {'A', 0x1B, '[', '2', 'J', 0x85, 0x202E, '\n', 'Z'};
    lib.serialOverrun = 40;
    DeviceDialogLogic& d = Open();
    EXPECT_EQ(lib.Calls("device_at").size(), 127u);
    EXPECT_EQ(dialog.devices, (Texts{"QVX-M - M1 (Rev.: 1)",
                                     "QVX-M - A\\x1B[2J\\u{0085}\\u{202E}\\x0AZ (Rev.: 3)"}));
    EXPECT_EQ(d.listedHandles[1], lib.Handle(2));
    for (const auto& call : lib.calls) {
        if (call.op == "serial" || call.op == "product_id" || call.op == "revision") {
            EXPECT_NE(call.handle, nullptr) << call.op;
        }
    }
}

TEST_F(DeviceSearch, CancelEndsCancelled) {
    DeviceDialogLogic& d = Open();
    d.OnCancel();
    EXPECT_EQ(dialog.ended, false);
    // Cancelling sends no enable report to the adapter.
    EXPECT_TRUE(lib.Calls("write").empty());
}

}  // namespace
