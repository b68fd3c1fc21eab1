/*
 * Drives the main window, its dialogs and its custom controls with key presses, clicks and direct
 * calls against a simulated bench of adapters, and checks the screen texts, the transfer log,
 * saved files and the state of the simulated devices. Before a test function or data row runs,
 * init() installs a fresh bench and builds a document and a frame on it; cleanup() takes them down
 * in the opposite order. Commands run on a worker, so a test starts one and calls Idle() before it
 * looks at the result. Messages land in the recorder `messages`, while modal dialogs are answered
 * by a zero-delay timer that is queued before the call that opens them. Settings go to one
 * temporary folder for the whole run, so tests that store some share them with later tests.
 */
#include <sys/resource.h>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <thread>
#include "ui/QtMessagePort.h"

#include "../RecordingMessages.h"
#include "../UsbStandIn.h"
#include "app/CMainFrame.h"
#include "app/CTalbusDoc.h"
#include "app/SourceSettings.h"
#include "bus/FlagText.h"
#include "bus/MemoryFile.h"
#include "bus/MemoryLayout.h"
#include "bus/TransferLog.h"
#include "connection/MemoryDeviceDialog.h"
#include "launch/LibraryChoice.h"
#include "sim/SimFirmware.h"
#include "sim/SimLibrary.h"
#include "ui/BusMapView.h"
#include "ui/CDeviceDlg.h"
#include "ui/CHexEdit.h"
#include "ui/CMemoryDlg.h"
#include "ui/CRegisterDlg.h"
#include "ui/CTalbusView.h"
#include "ui/DialogFocus.h"
#include "ui/FormTemplate.h"
#include "ui/MemoryByteView.h"
#include "ui/RegisterPlot.h"
#include "ui/ScriptPanel.h"
#include "ui/TransferLogModel.h"
#include "ui/TransferLogView.h"
#include "usb/UsbLibrary.h"

namespace {

// Two adapters; the first with an EEPROM alone, so a scan selects it.
sim::Bench TestBench() {
    // Expected texts all over the tests depend on these values: revision "0x1021" shows as "Rev.:
    // 1021", slave 0x50 shows in its 8-bit form 0xA0, and its bytes 10 11 12 13 come back in
    // reads. The second adapter has two slaves, so a scan of it leaves the choice to the user.
    const sim::BenchResult result = sim::ParseBench(R"({"time_scale": 0.001, "adapters": [
        {"product_id": "0x1504", "serial": "W1", "revision": "0x1021",
         "slaves": [{"address": "0x50", "size": 256, "data": "10 11 12 13"}]},
        {"product_id": "0x1506", "serial": "W2", "revision": 5,
         "slaves": [{"address": "0x20"}, {"address": "0x21"}]}]})",
                                                    "widget bench");
    return result.bench;
}

// One adapter whose every reply takes 20 ms: a scan lasts 2.5 s; a slave at
// 0x08 is found early.
sim::Bench SlowBench() {
    // With a time scale of 1 the 20 ms are real time: 127 probes take about 127 * 20 ms = 2.54 s.
    // That is long enough for a test to act in the middle of a scan, which the scaled TestBench()
    // would finish too soon.
    return sim::ParseBench(R"({"time_scale": 1, "adapters": [
        {"product_id": "0x1504", "serial": "SLOW", "revision": 1, "latency_ms": 20,
         "slaves": [{"address": "0x08", "size": 16}, {"address": "0x50"}]}]})",
                           "slow bench")
        .bench;
}

// The simulated library, each call counted by the thread it came from.
std::thread::id windowThread;
// Atomic, because calls may come from the worker while the window's thread counts or reads.
// libraryOnlyFromTheWorker() sets windowThread and zeroes both counters before it builds its
// window.
std::atomic<int> windowThreadCalls{0};
std::atomic<int> workerCalls{0};

// The conditional picks one of the two counters as an object, and fetch_add() then works on the
// one picked. Until windowThread is set it holds the id of no thread, so every call would count as
// a worker's.
void NoteCall() {
    (std::this_thread::get_id() == windowThread ? windowThreadCalls : workerCalls).fetch_add(1);
}

// Wraps each function of the simulated library in a lambda that first counts the call and then
// forwards it; the comma operator does both in one return statement. A window built on this table
// behaves as one on SimulatedFunctions(), with the calling threads on record.
const QvxFunctions& NotingFunctions() {
    // The entries are matched to the members of QvxFunctions by position, so a member added or
    // moved there needs the same change here. The table is static because callers get a reference
    // that has to outlive this call.
    static const QvxFunctions noting = {
        [] { return NoteCall(), SimulatedFunctions().openAll(); },
        [](QvxHandle h) { return NoteCall(), SimulatedFunctions().closeAll(h); },
        [](QvxHandle h, uint32_t pipe, uint8_t* buffer, uint32_t length) {
            return NoteCall(), SimulatedFunctions().read(h, pipe, buffer, length);
        },
        [](QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length) {
            return NoteCall(), SimulatedFunctions().write(h, pipe, report, length);
        },
        [] { return NoteCall(), SimulatedFunctions().deviceCount(); },
        [](uint32_t n) { return NoteCall(), SimulatedFunctions().deviceAt(n); },
        [](QvxHandle h) { return NoteCall(), SimulatedFunctions().productId(h); },
        [](QvxHandle h, uint16_t* buffer) {
            return NoteCall(), SimulatedFunctions().serial(h, buffer);
        },
        [](QvxHandle h, uint32_t ms) { return NoteCall(), SimulatedFunctions().setTimeout(h, ms); },
        [](QvxHandle h) { return NoteCall(), SimulatedFunctions().revision(h); },
    };
    return noting;
}

// Answers the device selection the way a user would: the real search and OK
// steps over an in-memory dialog, choosing `position`.
CTalbusView::DeviceSelector Choose(int position, MessagePort& messages) {
    // The selector copies `position` but refers to `messages`, so the recorder must live as long
    // as the view may use the selector. It works on SimulatedFunctions() directly, whichever table
    // the window was built with.
    return [position, &messages](int deviceIndex) {
        return RunMemoryDeviceSelection(SimulatedFunctions(), messages, deviceIndex,
                                        [position](MemoryDeviceDialog& dialog) {
                                            dialog.SelectDevice(position);
                                            return true;
                                        });
    };
}

// Gives the log as one string per row, the cells Typ, Flag and Data joined by "|": a write reads
// "Write|c2|42 5a " and a separator row reads "||". It asks the TransferLog behind the model,
// which has new rows at once, while the model itself takes them over when the event loop turns.
QStringList Rows(const CTalbusView& view) {
    QStringList rows;
    const TransferLog& log = view.LogModel().Log();
    for (size_t i = 0; i < log.RowCount(); ++i) {
        rows << QString::fromStdString(JoinCells(log, i, "|"));
    }
    return rows;
}

}  // namespace

// Qt Test calls the slots in the order they are declared, with init() before and cleanup() after
// each. A slot whose name ends in _data fills the table for the test of the same name, which then
// runs once per row, each time on a new window.
class WidgetTest : public QObject {
    Q_OBJECT

private:
    // The view keeps a pointer to this recorder, so it is declared before `frame` and is destroyed
    // after it. init() assigns a new value to the same object, which empties the lists and leaves
    // the address as it was.
    RecordingMessages messages;
    // The frame is built on a reference to the document, so the document has to outlive it. The
    // order of these members and the order of the resets in cleanup() both see to that.
    std::unique_ptr<CTalbusDoc> document;
    std::unique_ptr<CMainFrame> frame;

    CTalbusView* View() { return frame->View(); }
    // Looked up anew at each call, because several tests install another bench while they run and
    // a kept pointer would belong to the earlier one. The result can be null when a source without
    // simulated adapters is in use, which sourcesSwitchAndAreRemembered() allows for.
    const sim::Adapter* FirstAdapter() { return sim::AdapterAt(0); }

    // Commands run off this thread: wait until the one started has ended.
    void Idle() { QTRY_VERIFY_WITH_TIMEOUT(!View()->IsBusy(), 20000); }

    // `position` counts in the list the device search gives: 0 is the adapter with the EEPROM, 1
    // the one with two slaves. Connecting starts a scan by itself, so the log holds the scan's
    // rows when this returns; tests that count rows from 0 call ClearLog() first.
    void Connect(int position) {
        View()->SetDeviceSelector(Choose(position, messages));
        frame->ConnectAction()->trigger();
        Idle();
    }

    // One folder for the whole run, removed with the test object. What one test stores is
    // therefore there for the next, which is why some tests remove their keys at the end or clear
    // a group before they begin.
    QTemporaryDir settingsHome;

    // Waits for a save to end; whether it wrote the file.
    bool Saved(const QString& path, LogFormat format) {
        // The spy is set up before the save starts, so a LogSaved emitted within SaveLog() itself
        // is seen as well. Waiting without the isEmpty() test would then wait for a second signal
        // and time out after 10 s.
        QSignalSpy ended(View(), &CTalbusView::LogSaved);
        View()->SaveLog(path, format);
        if (ended.isEmpty() && !ended.wait(10000)) {
            return false;
        }
        // The first argument of the first LogSaved says whether the file was written.
        return ended.first().first().toBool();
    }

    // Gives an empty array both for an empty file and for one that cannot be opened, so a test
    // that expects contents fails in either case.
    static QByteArray Contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() {
        // No test leaves settings behind, nor reads the user's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsHome.path());
        // Qt keeps a separate user path for each settings format, so both are redirected. This
        // runs before the first init(), and the first window already reads the temporary folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsHome.path());
    }

    // The order matters: the bench is there before a window can search it, and the recorder is in
    // place before OnInitialUpdate(), so that no message opens a modal box that would wait for a
    // user. libraryOnlyFromTheWorker() also calls this by hand to get a window back.
    void init() {
        sim::Install(TestBench());
        messages = RecordingMessages();
        document = std::make_unique<CTalbusDoc>();
        frame = std::make_unique<CMainFrame>(*document, SimulatedFunctions());
        frame->View()->SetMessagePort(&messages);
        frame->resize(1600, 1200);
        frame->View()->OnInitialUpdate();
        frame->show();
        // Geometry, visibility and painting are checked by many tests, and these settle once the
        // window system has shown the window.
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }

    // The frame goes first, since it was built on the document.
    void cleanup() {
        frame.reset();
        document.reset();
        QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));
    }

    // Pins what a user sees before anything is connected: the form is disabled as a whole, Connect
    // is the one way on, and the texts are compared character for character, including the two
    // leading blanks of the button labels and the mixture of German and English.
    void initialState() {
        CTalbusView* view = View();
        QCOMPARE(frame->windowTitle(), QStringLiteral("Unbenannt - Talbus"));
        // Direct children only: these are the form's own controls, without inner parts such as the
        // line edit inside a combo box.
        for (QWidget* child : view->Form()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(!child->isEnabled(), qPrintable(child->objectName()));
        }
        QVERIFY(frame->ConnectAction()->isEnabled());
        QVERIFY(!frame->DisconnectAction()->isEnabled());
        QCOMPARE(frame->ConnectAction()->toolTip(), QStringLiteral("Connect"));
        QCOMPARE(frame->DisconnectAction()->toolTip(), QStringLiteral("Disconnect"));
        QCOMPARE(view->countCombo->currentText(), QStringLiteral("1"));
        QCOMPARE(view->countCombo->count(), 8);
        // Labels without a name of their own are found by number; the same two widgets carry the
        // object names "control1013" and "control1014". The cast is unchecked, so the number has
        // to belong to a QLabel.
        QCOMPARE(static_cast<QLabel*>(view->Control(1013))->text(),
                 QStringLiteral("Software version: 1.1.0.0"));
        QCOMPARE(static_cast<QLabel*>(view->Control(1014))->text(),
                 QStringLiteral("Quorvex: None"));
        QCOMPARE(view->sendButton->text(), QStringLiteral("  Write"));
        QCOMPARE(view->searchButton->text(), QStringLiteral("  Search"));
        QCOMPARE(view->readButton->text(), QStringLiteral("  Read"));
        QCOMPARE(view->clearLogButton->text(), QStringLiteral("  Clear"));
        QCOMPARE(view->clearHistoryButton->text(), QStringLiteral("  Clear"));
        QVERIFY(!view->sendButton->icon().isNull());
        QCOMPARE(view->sendButton->iconSize(), QSize(12, 12));

        QHeaderView* header = view->reportList->horizontalHeader();
        QCOMPARE(
            view->reportList->horizontalHeader()->model()->headerData(0, Qt::Horizontal).toString(),
            QStringLiteral("Typ"));
        // Two fixed columns of 50 pixels; the third takes the rest of the width, which
        // resizeRule() checks.
        QCOMPARE(header->sectionSize(0), 50);
        QCOMPARE(header->sectionSize(1), 50);
        QVERIFY(!header->sectionsClickable());
        QCOMPARE(frame->statusBar()->currentMessage(), QStringLiteral("Bereit"));
        QCOMPARE(frame->ExitAction()->statusTip(), QStringLiteral("Exit application"));
        QCOMPARE(frame->menuBar()->actions().at(0)->text(), QStringLiteral("&File"));
    }

    // Tab runs in reading order: top to bottom, left to right.
    void objectNamesAndTabOrder() {
        const char* const focusOrder[] = {
            "slaveCombo",         "searchButton", "writeEdit",  "sendButton", "historyList",
            "clearHistoryButton", "countCombo",   "readButton", "reportList", "clearLogButton"};
        CTalbusView* view = View();
        view->EnableAllControls(true);
        // Checks each neighbouring pair, so ten names give nine steps. The step from the last
        // control back to the first is not covered here.
        for (size_t i = 0; i + 1 < std::size(focusOrder); ++i) {
            QWidget* from = view->ControlNamed(focusOrder[i]);
            QVERIFY2(from != nullptr, focusOrder[i]);
            // Qt's focus chain is a ring through all widgets of the window, so the walk below
            // reaches a control of the form again at the latest when it has gone round once.
            QWidget* next = from->nextInFocusChain();
            // Skip what takes no tab focus and the inner parts of controls.
            while (next->parentWidget() != view->Form() || !(next->focusPolicy() & Qt::TabFocus)) {
                next = next->nextInFocusChain();
            }
            QCOMPARE(next->objectName(), QString::fromLatin1(focusOrder[i + 1]));
        }
        QVERIFY(view->ControlNamed("control1013") != nullptr);
        QVERIFY(view->ControlNamed("control1014") != nullptr);
    }

    // Return does what its field is for; Ctrl+Return sends and
    // Ctrl+Shift+Return reads from anywhere in the window.
    void keysWhereExpected() {
        CTalbusView* view = View();
        // The second adapter is used because its slaves have no data given, so the rows depend on
        // the keys and not on memory contents.
        Connect(1);
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        // The list shows 8-bit addresses: 0x42 is slave 0x21 shifted left by one.
        // setCurrentIndex() does not emit activated() as a user's pick does, so the handler is
        // called by hand.
        view->slaveCombo->setCurrentIndex(view->slaveCombo->findText(QStringLiteral("0x42")));
        view->OnCbnSelchangeSlave();
        view->ClearLog();
        view->writeEdit->setFocus();
        QTest::keyClicks(view->writeEdit, QStringLiteral("5a"));
        QTest::keyClick(view->writeEdit, Qt::Key_Return);
        Idle();
        // A write adds three rows: the report sent, the reply and a separator. With the log
        // cleared the first write takes rows 0 to 2, the read takes rows 3 and 4, the second write
        // rows 5 to 7, and the last read starts at row 8; the indexes below follow from this. The
        // flag c2 counts two bytes, the address 42 and the data 5a.
        QCOMPARE(Rows(*view).value(0), QStringLiteral("Write|c2|42 5a "));
        // The focus is back where the user typed.
        QCOMPARE(QApplication::focusWidget(), view->writeEdit);

        view->countCombo->setFocus();
        view->countCombo->lineEdit()->selectAll();
        QTest::keyClicks(view->countCombo->lineEdit(), QStringLiteral("1"));
        QTest::keyClick(view->countCombo->lineEdit(), Qt::Key_Return);
        Idle();
        // Only the type and the length are compared, one byte read; its value is left open.
        QVERIFY2(Rows(*view).value(3).startsWith(QStringLiteral("Read|01|")),
                 qPrintable(Rows(*view).join(QLatin1Char('\n'))));

        view->historyList->setFocus();
        // The focus is in the history list, a control that has no use of its own for these chords,
        // so they have to be taken by the window's actions. The write entry still holds 5a, and
        // that is what is sent again.
        QVERIFY(frame->SendAction()->isEnabled());
        QTest::keyClick(view->historyList, Qt::Key_Return, Qt::ControlModifier);
        Idle();
        QCOMPARE(Rows(*view).value(5), QStringLiteral("Write|c2|42 5a "));
        QTest::keyClick(view->historyList, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        Idle();
        QVERIFY2(Rows(*view).value(8).startsWith(QStringLiteral("Read|01|")),
                 qPrintable(Rows(*view).join(QLatin1Char('\n'))));
        QCOMPARE(frame->SendAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        QVERIFY(messages.shown.empty());
    }

    // The memory write's question: a warning named for what it does; Return
    // takes the default, Cancel, and only Write says yes.
    void destructiveQuestion() {
        // A real message port, unlike the recorder the view uses: the point here is the box that
        // QtMessagePort puts on the screen.
        QtMessagePort port(frame.get());
        MessageAnswer answer = MessageAnswer::Ok;
        QString title;
        bool warning = false;
        // ShowMessage() blocks in the box's own event loop. The timer is queued first and fires
        // inside that loop, when the box is the active modal widget; queued after the call it
        // would come too late.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            title = box->windowTitle();
            warning = box->icon() == QMessageBox::Warning;
            QTest::keyClick(box, Qt::Key_Return);
        });
        answer =
            port.ShowMessage("Write 3 changed pages of 512 to the 24C256 at 0xA0?", "Write memory",
                             MessageIcon::Warning, MessageButtons::WriteCancel);
        // Cancel comes back as No, so a caller gets a plain yes or no to its question. The second
        // round below clicks Write and gets Yes.
        QCOMPARE(answer, MessageAnswer::No);
        QCOMPARE(title, QStringLiteral("Write memory"));
        QVERIFY(warning);
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            auto* write = box->findChild<QPushButton*>(QStringLiteral("writeButton"));
            QVERIFY(write != nullptr);
            QCOMPARE(write->text(), QStringLiteral("&Write"));
            QTest::mouseClick(write, Qt::LeftButton);
        });
        answer = port.ShowMessage("Write?", "Write memory", MessageIcon::Warning,
                                  MessageButtons::WriteCancel);
        QCOMPARE(answer, MessageAnswer::Yes);
    }

    // A dark scheme switched on while the window runs reaches the write-data
    // entry, which keeps a palette of its own.
    void liveColourScheme() {
        // The entry colours its text by content and so sets its own palette, which keeps an
        // application palette from simply showing through. The test changes the palette under an
        // existing entry; hexEditFollowsADarkPalette() covers an entry created afterwards.
        CTalbusView* view = View();
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
        QApplication::setPalette(dark);
        QCoreApplication::processEvents();
        // The colours are copied out and the old palette is restored before anything is compared:
        // a failed QCOMPARE leaves the function at once, and the dark palette would then stay for
        // all later tests.
        const QColor base = view->writeEdit->palette().color(QPalette::Active, QPalette::Base);
        const QColor text = view->writeEdit->palette().color(QPalette::Active, QPalette::Text);
        QApplication::setPalette(light);
        QCoreApplication::processEvents();
        QCOMPARE(base, QColor(30, 30, 30));
        QCOMPARE(text, QColor(230, 230, 230));
        // Going back to the light palette has to reach the entry too, not just the change to dark.
        QCOMPARE(view->writeEdit->palette().color(QPalette::Active, QPalette::Base),
                 light.color(QPalette::Active, QPalette::Base));
    }

    // Settings at the framework's old place move to Talbus's own, once.
    void settingsUnderTalbusName() {
        {
            QSettings(QString::fromLatin1(kSettingsOrganisation),
                      QString::fromLatin1(kSettingsApplication))
                .clear();
            // The inner scope ends before MoveOldSettings() runs, because QSettings writes its
            // pending changes when it is destroyed. Without that the old file might not be on disk
            // yet.
            QSettings old(QString::fromLatin1(kOldSettingsOrganisation),
                          QString::fromLatin1(kSettingsApplication));
            old.setValue(QStringLiteral("Source/kind"), QStringLiteral("sim"));
        }
        MoveOldSettings();
        QSettings now(QString::fromLatin1(kSettingsOrganisation),
                      QString::fromLatin1(kSettingsApplication));
        QCOMPARE(now.value(QStringLiteral("Source/kind")).toString(), QStringLiteral("sim"));
        QVERIFY(now.fileName().endsWith(QStringLiteral("/Talbus/Talbus.conf")));
        QSettings old(QString::fromLatin1(kOldSettingsOrganisation),
                      QString::fromLatin1(kSettingsApplication));
        // The move takes the old file away, so what follows starts from a state where the move has
        // been made.
        QVERIFY(!QFile::exists(old.fileName()));
        // Once moved, a later file at the old place is left alone.
        old.setValue(QStringLiteral("Source/kind"), QStringLiteral("bench"));
        // sync() puts the new value on disk, where MoveOldSettings() could find it. The later
        // now.sync() reads the file again, so a second move would show as "bench" instead of
        // "sim".
        old.sync();
        MoveOldSettings();
        now.sync();
        QCOMPARE(now.value(QStringLiteral("Source/kind")).toString(), QStringLiteral("sim"));
        // Both places are emptied, since later tests read settings from the same folder.
        old.clear();
        now.clear();
    }

    // Tab visits the template's controls only, never the scroll area around them.
    void tabCyclesThroughControlsOnly() {
        CTalbusView* view = View();
        // Without a connection the form's controls are disabled, and Tab passes over disabled
        // widgets.
        view->EnableAllControls(true);
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        view->writeEdit->setFocus();
        QSet<QString> visited;
        // 25 key presses over ten controls make two and a half rounds, so a stop outside the form
        // would turn up at the latest when the focus goes round the end.
        for (int i = 0; i < 25; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            while (focus->parentWidget() != nullptr && focus->parentWidget() != view->Form()) {
                focus = focus->parentWidget();  // a combo box's inner line edit
            }
            // The climb above ends at a direct child of the form or at a widget without a parent;
            // the latter means that the focus has left the form.
            QVERIFY2(focus->parentWidget() == view->Form(), qPrintable(focus->objectName()));
            visited << focus->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Visiting again does not add to the set, so ten means that each control of the form that
        // takes Tab was reached, the same ten as in objectNamesAndTabOrder().
        QCOMPARE(visited.size(), 10);
    }

    // A count typed into the box stays exactly as typed; the list still offers
    // its entries.
    void typedCountStaysAsTyped_data() {
        // "12" passes through "1", which is an entry of the list, so an entry completed or picked
        // while typing would show in the text.
        QTest::addColumn<QString>("typed");
        QTest::newRow("12") << "12";
        QTest::newRow("6") << "6";
        QTest::newRow("3") << "3";
        QTest::newRow("1") << "1";
    }

    void typedCountStaysAsTyped() {
        QFETCH(QString, typed);
        Connect(0);
        CTalbusView* view = View();
        // The box starts with "1" in it; typing without clearing would give "112" for the first
        // row.
        view->countCombo->lineEdit()->clear();
        view->countCombo->setFocus();
        QTest::keyClicks(view->countCombo->lineEdit(), typed);
        QCOMPARE(view->countCombo->currentText(), typed);
        QTest::keyClick(view->countCombo->lineEdit(), Qt::Key_Return);
        QCOMPARE(view->countCombo->currentText(), typed);
        // An editable combo box can add typed text to its list on Return; the count of eight shows
        // that this one does not.
        QCOMPARE(view->countCombo->count(), 8);
        QTest::mouseClick(view->readButton, Qt::LeftButton);
        Idle();
        QVERIFY(messages.shown.empty());
        const TransferLog& log = view->LogModel().Log();
        int bytes = 0;
        for (size_t row = 0; row < log.RowCount(); ++row) {
            if (log.Cell(row, 0) == "Read") {
                // The Flag cell of a read row is the number of data bytes in hex, so "3e" counts
                // as 62. Replies to writes are read rows as well but carry 00 and add nothing. The
                // sum has to be the typed count, which holds for one read; two would give double.
                bytes += std::stoi(log.Cell(row, 1), nullptr, 16);
            }
        }
        QCOMPARE(bytes, typed.toInt());
    }

    // At template width a long status text stays clear of the Search button:
    // cut short, with the whole text as its tooltip.
    void longStatusTextNeverOverlaps() {
        CTalbusView* view = View();
        const QSize templ = view->TemplateSize();
        // The difference between frame and view is what menu, toolbar, docks and status bar take
        // up. Adding the template size to it makes the view exactly as large as the template, and
        // resizeRule() uses the same step.
        frame->resize(frame->size() - view->size() + templ);
        QTRY_COMPARE(view->viewport()->size(), templ);
        auto* status = static_cast<QLabel*>(view->Control(1014));
        const QString whole = QStringLiteral("Quorvex: QVX-H - WWWWWWWWW (Rev.: 12345678)");
        view->SetStatusText(whole.toStdString());
        // text() still gives the whole string although it does not fit: it is shortened when
        // shown, not when stored. That is what lets the tooltip and the wider window below show it
        // in full.
        QCOMPARE(status->text(), whole);
        QVERIFY(!status->geometry().intersects(view->searchButton->geometry()));
        QVERIFY(status->geometry().left() > view->searchButton->geometry().right());
        QCOMPARE(status->toolTip(), whole);

        frame->resize(frame->size() + QSize(400, 0));  // room enough: whole and no tooltip
        QTRY_COMPARE(view->viewport()->width(), templ.width() + 400);
        // Makes sure that the text really fits now, since the empty tooltip is right only in that
        // case.
        QVERIFY(status->fontMetrics().horizontalAdvance(whole) <= status->contentsRect().width());
        QCOMPARE(status->toolTip(), QString());
    }

    // One full session as a user would have it. Each step relies on the one before: the first
    // write stores aa at address 00, the second sends just the address and so sets the read
    // position back to 0, and the read of three then gives aa followed by 11 and 12 from the
    // bench.
    void connectScanSendReadDisconnect() {
        Connect(0);
        CTalbusView* view = View();
        QCOMPARE(static_cast<QLabel*>(view->Control(1014))->text(),
                 QStringLiteral("Quorvex: QVX-M - W1 (Rev.: 1021)"));
        for (QWidget* child : view->Form()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(child->isEnabled(), qPrintable(child->objectName()));
        }
        QVERIFY(!frame->ConnectAction()->isEnabled());
        QVERIFY(frame->DisconnectAction()->isEnabled());
        QVERIFY(FirstAdapter()->I2COn());
        // A single slave found is selected without asking, and the form can send at once. Address
        // 0x50 appears as 0xA0.
        QCOMPARE(view->slaveCombo->count(), 1);
        QCOMPARE(view->slaveCombo->currentText(), QStringLiteral("0xA0"));

        view->writeEdit->setText(QStringLiteral("00 aa"));
        QTest::mouseClick(view->sendButton, Qt::LeftButton);
        Idle();
        view->writeEdit->setText(QStringLiteral("00"));
        QTest::mouseClick(view->sendButton, Qt::LeftButton);
        Idle();
        view->countCombo->setCurrentText(QStringLiteral("3"));
        QTest::mouseClick(view->readButton, Qt::LeftButton);
        Idle();
        QVERIFY(messages.shown.empty());
        // Write flags differ with the length: c3 for the three bytes a0 00 aa and c2 for the two
        // bytes a0 00. Each write is followed by a read row with 00 bytes, its reply, and each
        // command ends with a separator.
        QCOMPARE(
            Rows(*view),
            (QStringList{QStringLiteral("I\u00B2C||I\u00B2C slave device found: 0xA0 (7Bit: 0x50)"),
                         "||", "Write|c3|a0 00 aa ", "Read|00|", "||", "Write|c2|a0 00 ",
                         "Read|00|", "||", "Read|03|aa 11 12 ", "||"}));
        // Save Log As a Wireshark capture: the scan's 127 probes, then the
        // two writes and the read, each a record; Clear empties it as well.
        QTemporaryDir captureFolder;
        const QString capturePath = captureFolder.filePath(QStringLiteral("session.pcap"));
        QVERIFY(view->SaveCapture(capturePath));
        const QByteArray capture = Contents(capturePath);
        // A pcap file has a 24-byte header and 16 bytes before each record. Here 5 more bytes
        // precede the bus bytes: 1 for a probe, 3 and 2 for the writes, and 4 for the read, its
        // address and three data bytes. That makes 24 + 127 * 22 + 24 + 23 + 25 = 2890.
        QCOMPARE(capture.size(),
                 qsizetype(24 + 127 * (16 + 5 + 1) + (16 + 5 + 3) + (16 + 5 + 2) + (16 + 5 + 4)));
        // The length is given because the text begins with zero bytes, at which a plain C string
        // would end. The last record closes with the read address a1, which is a0 with the read
        // bit set, and the three bytes read.
        QVERIFY(capture.endsWith(QByteArray("\x00\x00\x00\x00\x01\xa1\xaa\x11\x12", 9)));
        QTest::mouseClick(view->clearLogButton, Qt::LeftButton);
        QCOMPARE(view->CapturedBytes(), size_t{0});
        QVERIFY(view->SaveCapture(capturePath));
        // An empty capture is still a valid file: the header alone.
        QCOMPARE(Contents(capturePath).size(), qsizetype(24));
        QCOMPARE(view->historyList->count(), 2);
        // The newest entry stands first in the history, so the second write "00" is above "00 aa".
        QCOMPARE(view->historyList->item(0)->text(), QStringLiteral("00"));

        frame->DisconnectAction()->trigger();
        // These checks follow without Idle(), because Disconnect has done its work when trigger()
        // returns.
        QCOMPARE(static_cast<QLabel*>(view->Control(1014))->text(),
                 QStringLiteral("Quorvex: None"));
        QVERIFY(!FirstAdapter()->I2COn());
        QVERIFY(!FirstAdapter()->IsOpen());
        QVERIFY(!view->Control(1014)->isEnabled());
        QVERIFY(!view->searchButton->isEnabled());
        QVERIFY(frame->ConnectAction()->isEnabled());
        QVERIFY(!frame->DisconnectAction()->isEnabled());
        QCOMPARE(view->historyList->count(), 2);  // kept across Disconnect
    }

    // A scan runs off the window's thread: the event loop turns, the controls
    // are locked, Escape cancels; then all is as before and the next command
    // gets its own replies.
    void commandRunsOffTheWindowThread() {
        // The bench is replaced after init() has built the window but before it connects, so the
        // search already finds the slow adapter.
        sim::Install(SlowBench());
        CTalbusView* view = View();
        view->SetDeviceSelector(Choose(0, messages));
        int ticks = 0;
        QTimer timer;
        // In 300 ms a free event loop gives about 60 ticks at 5 ms. The 20 asked for below leave
        // room for a loaded machine, while a window blocked by the scan would show next to none.
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();
        frame->ConnectAction()->trigger();  // its scan starts

        // The view is busy as soon as trigger() returns; tests rely on this when they call Idle()
        // right after starting a command.
        QVERIFY(view->IsBusy());
        for (QWidget* w :
             {static_cast<QWidget*>(view->sendButton), static_cast<QWidget*>(view->writeEdit),
              static_cast<QWidget*>(view->slaveCombo), static_cast<QWidget*>(view->countCombo),
              static_cast<QWidget*>(view->historyList),
              static_cast<QWidget*>(view->searchButton)}) {
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        }
        // The log and the status text can still be read and scrolled while a command runs, so they
        // stay out of the lock.
        QVERIFY(view->reportList->isEnabled());
        QVERIFY(view->Control(1014)->isEnabled());
        QVERIFY(!frame->ConnectAction()->isEnabled());
        QVERIFY(!frame->DisconnectAction()->isEnabled());
        QVERIFY(frame->CancelButton()->isVisible());
        // At 20 ms a probe, slave 0x08 answers after about 160 ms and slave 0x50 would be reached
        // after about 1.6 s. Cancelling at 300 ms therefore leaves one slave found and the scan
        // incomplete.
        QTest::qWait(300);
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        QVERIFY(frame->statusBar()->currentMessage().startsWith(QStringLiteral("Scanning ")));
        QVERIFY(frame->statusBar()->currentMessage().endsWith(QStringLiteral(" of 127")));

        QTest::keyClick(frame.get(), Qt::Key_Escape);
        Idle();
        QVERIFY(messages.shown.empty());
        const QStringList rows = Rows(*view);
        QCOMPARE(rows.first(),
                 QStringLiteral("I\u00B2C||I\u00B2C slave device found: 0x10 (7Bit: 0x08)"));
        // The note about the cancelled scan comes after the slaves found so far, and a separator
        // closes the command as usual. The number of probes depends on timing, so just the start
        // and the end of the text are compared.
        QVERIFY2(
            rows.at(rows.size() - 2).startsWith(QStringLiteral("I\u00B2C||Scan cancelled after ")),
            qPrintable(rows.join(QLatin1Char('\n'))));
        QVERIFY(rows.at(rows.size() - 2).endsWith(QStringLiteral(" of 127 probes.")));
        QCOMPARE(rows.last(), QStringLiteral("||"));
        // A cancelled scan keeps what it has found, and a single slave is selected as after a
        // complete one.
        QCOMPARE(view->slaveCombo->currentText(), QStringLiteral("0x10"));
        for (QWidget* child : view->Form()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(child->isEnabled(), qPrintable(child->objectName()));
        }
        QVERIFY(!frame->ConnectAction()->isEnabled());
        QVERIFY(frame->DisconnectAction()->isEnabled());
        QVERIFY(!frame->CancelButton()->isVisible());
        QCOMPARE(frame->statusBar()->currentMessage(), CMainFrame::IdleText());

        view->writeEdit->setText(QStringLiteral("00"));
        QTest::mouseClick(view->sendButton, Qt::LeftButton);
        Idle();
        const QStringList after = Rows(*view);
        // Only the last three rows are taken, since the scan's rows come first. A reply left over
        // from the cancelled scan would show here as a wrong read row.
        QCOMPARE(after.mid(after.size() - 3), (QStringList{"Write|c2|10 00 ", "Read|00|", "||"}));
    }

    // Closing while a command runs cancels it, and the window closes once it
    // has ended, with the adapter switched off and closed.
    void closingWhileACommandRuns() {
        sim::Install(SlowBench());
        View()->SetDeviceSelector(Choose(0, messages));
        frame->ConnectAction()->trigger();
        QVERIFY(View()->IsBusy());
        QVERIFY(FirstAdapter()->I2COn());
        frame->close();
        // close() is refused for now: the window stays until the worker has ended the command,
        // because the adapter must not be closed under a running call. The window then closes
        // without a second request.
        QVERIFY(frame->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!frame->isVisible(), 5000);
        QVERIFY(!View()->IsBusy());
        QVERIFY(!FirstAdapter()->I2COn());
        QVERIFY(!FirstAdapter()->IsOpen());
    }

    void saveLogAsCsvAndText_data() {
        // The format travels as an int, a type Qt's test tables know without a declaration, and is
        // cast back in the test.
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("expected");
        // The literals are split after \xB2 because a hex escape takes in every hex digit that
        // follows, and the letter C is one. CSV lines end with CR LF and text lines with LF; empty
        // cells stay, so a separator row is ",," or two tabs, and the blank at the end of the data
        // is kept.
        QTest::newRow("csv") << int(LogFormat::Csv)
                             << QByteArray(
                                    "Typ,Flag,Data\r\n"
                                    "I\xC2\xB2"
                                    "C,,I\xC2\xB2"
                                    "C slave device found: 0xA0 (7Bit: 0x50)\r\n"
                                    ",,\r\nWrite,c3,a0 00 aa \r\nRead,00,\r\n,,\r\n");
        QTest::newRow("text") << int(LogFormat::Text)
                              << QByteArray(
                                     "Typ\tFlag\tData\n"
                                     "I\xC2\xB2"
                                     "C\t\tI\xC2\xB2"
                                     "C slave device found: 0xA0 (7Bit: 0x50)\n"
                                     "\t\t\nWrite\tc3\ta0 00 aa \nRead\t00\t\n\t\t\n");
    }

    // The whole log saved, rows of every kind, read back byte for byte.
    void saveLogAsCsvAndText() {
        QFETCH(int, format);
        QFETCH(QByteArray, expected);
        Connect(0);
        View()->writeEdit->setText(QStringLiteral("00 aa"));
        QTest::mouseClick(View()->sendButton, Qt::LeftButton);
        Idle();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("session.log"));
        // Rows of three kinds are in the log here: the scan's text row, a write with its reply,
        // and separators.
        QVERIFY(Saved(path, static_cast<LogFormat>(format)));
        QCOMPARE(Contents(path), expected);
        QVERIFY(messages.shown.empty());
        QVERIFY(frame->SaveLogAction()->isEnabled());
        QCOMPARE(frame->SaveLogAction()->shortcut(), QKeySequence(QKeySequence::Save));
    }

    // A save that cannot be written says so, naming the file, and leaves the
    // file that was there as it was.
    // A link keeps being a link; a device behind it is written in place, and
    // its write error is reported as for a file.
    void saveLogThroughLinks() {
        Connect(0);
        QTemporaryDir folder;
        const QString toNull = folder.filePath(QStringLiteral("null.csv"));
        const QString toFull = folder.filePath(QStringLiteral("full.csv"));
        // Both are Linux devices: /dev/null takes any write, and /dev/full fails each write with
        // "No space left on device".
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), toNull));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), toFull));
        QVERIFY(Saved(toNull, LogFormat::Csv));
        QVERIFY(QFileInfo(toNull).isSymLink());
        QVERIFY(!Saved(toFull, LogFormat::Csv));
        // The links must still be links after the saves. A save that writes a new file and renames
        // it over the target would put a plain file in their place.
        QVERIFY(QFileInfo(toFull).isSymLink());
        QVERIFY(!messages.shown.empty());
        QVERIFY(messages.shown.back().text.find("No space left on device") != std::string::npos);
        QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists());
    }

    // Two ways to fail, each with one message naming the path: the target is a folder, or the
    // space runs out in the middle of the write.
    void saveLogThatCannotBeWritten() {
        Connect(0);
        QTemporaryDir folder;
        // A folder given as the file.
        QVERIFY(!Saved(folder.path(), LogFormat::Csv));
        QCOMPARE(messages.shown.size(), size_t{1});
        QVERIFY(messages.shown[0].text.find(folder.path().toStdString()) != std::string::npos);
        QCOMPARE(messages.shown[0].caption, std::string("Error"));

        // The disk fills up while writing: the old file survives.
        const QString path = folder.filePath(QStringLiteral("old.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
        old.close();
        // 40 rows of 100 characters make more than 4000 bytes, well past the limit of 1024 set
        // below, so the write fails after it has begun and not at opening.
        for (int i = 0; i < 40; ++i) {
            View()->AddTextRow(
                "I\xC2\xB2"
                "C",
                std::string(100, 'x'));
        }
        struct rlimit before {};
        getrlimit(RLIMIT_FSIZE, &before);
        // Copied from the current limits so that the hard limit stays as it is. Lowering just the
        // soft limit lets the process raise it again afterwards.
        struct rlimit small = before;
        small.rlim_cur = 1024;
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, the
        // write returns an error instead, and that error is what the save has to report.
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        const bool written = Saved(path, LogFormat::Csv);
        // The limit holds for the whole process, so it is lifted before the first check: a failed
        // QVERIFY would leave the function with the limit still set.
        setrlimit(RLIMIT_FSIZE, &before);
        QVERIFY(!written);
        QCOMPARE(messages.shown.size(), size_t{2});
        QVERIFY(messages.shown[1].text.find(path.toStdString()) != std::string::npos);
        QCOMPARE(Contents(path), QByteArray("old contents\n"));
        // Hidden files are listed as well, so a temporary file left behind by the failed save
        // would be counted under any name.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // The log view's context menu; the Flag cell's tooltip in words.
    void logContextMenuAndFlagTooltips() {
        Connect(0);
        View()->writeEdit->setText(QStringLiteral("00 aa"));
        QTest::mouseClick(View()->sendButton, Qt::LeftButton);
        Idle();
        TransferLogView* list = View()->reportList;
        // The view gets its rows when the event loop turns, hence the retry. There are two rows
        // from the scan and three from the write.
        QTRY_COMPARE(list->RowCount(), 5);
        // The caller owns the menu. It is built on each request and takes its enabled entries from
        // the selection at that moment, which is why a second menu is created after Select All.
        std::unique_ptr<QMenu> menu(list->CreateContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
        }
        // The empty text is the separator between the entries; it counts in the indexes used
        // below, so Clear is entry 4.
        QCOMPARE(texts, (QStringList{"Copy", "Select All", "", "Save Log As...", "Clear"}));
        QVERIFY(!menu->actions().at(0)->isEnabled());  // nothing selected yet
        menu->actions().at(1)->trigger();
        QCOMPARE(list->SelectedRows().size(), size_t{5});
        std::unique_ptr<QMenu> again(list->CreateContextMenu());
        again->actions().at(0)->trigger();
        // Copy ends each row with a line break, so five breaks are five rows.
        QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), 5);

        // Row 2 is the write report: its flag c3 in words.
        const QRect row = list->RowRect(2);
        // Five pixels into the second column, the Flag. The column's start is asked from the
        // header and not assumed to be 50.
        const int flagX = list->horizontalHeader()->sectionPosition(1) + 5;
        // A tooltip normally waits for the mouse to rest; the event sent directly asks for it at
        // once. It carries the position in the viewport, by which the cell is found, and the same
        // point on the screen.
        QHelpEvent help(QEvent::ToolTip, QPoint(flagX, row.center().y()),
                        list->viewport()->mapToGlobal(QPoint(flagX, row.center().y())));
        QApplication::sendEvent(list->viewport(), &help);
        QCOMPARE(
            QToolTip::text(),
            QStringLiteral("first report of the transfer, last report, 3 bytes in this report"));
        QToolTip::hideText();

        again->actions().at(4)->trigger();  // Clear, as the button under the log
        QCOMPARE(View()->LogModel().Log().RowCount(), size_t{0});
    }

    // Place, size and toolbar placement come back after a restart; a place on
    // no screen is ignored. The focus is in the write entry after Connect.
    void placeSurvivesARestart() {
        Connect(0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(View()->writeEdit));
        frame->addToolBar(Qt::LeftToolBarArea, frame->ToolBar());
        frame->setGeometry(QRect(120, 90, 700, 640));
        const QRect placed = frame->geometry();
        frame->DisconnectAction()->trigger();
        frame->close();
        QVERIFY(!frame->isVisible());

        // A new window on the same document takes the part of the next program start; the old one
        // is closed but not yet destroyed.
        auto restarted = std::make_unique<CMainFrame>(*document, SimulatedFunctions());
        restarted->View()->OnInitialUpdate();
        restarted->RestorePlacement();
        QCOMPARE(restarted->geometry(), placed);
        QCOMPARE(restarted->toolBarArea(restarted->ToolBar()), Qt::LeftToolBarArea);

        // A position far off any screen is stored by the close. The third window has to keep the
        // geometry it had before RestorePlacement(), which `fitted` records.
        restarted->move(50000, 50000);
        restarted->close();
        auto third = std::make_unique<CMainFrame>(*document, SimulatedFunctions());
        third->View()->OnInitialUpdate();
        const QRect fitted = third->geometry();
        third->RestorePlacement();
        QCOMPARE(third->geometry(), fitted);
        // Stores a usable place again, so that the next window has one it could take and the font
        // height is the one reason left not to.
        third->setGeometry(QRect(120, 90, 700, 640));
        third->close();

        // A size kept at another font size (another dpi) is not taken: the
        // window never comes up too small for its form there.
        QSettings(QString::fromLatin1(kSettingsOrganisation),
                  QString::fromLatin1(kSettingsApplication))
            .setValue(QStringLiteral("MainFrame/fontHeight"), third->fontMetrics().height() + 7);
        // The stored font height now differs by 7 from the one in use, as after a change of dpi.
        // The window starts at 1600 x 1200 and must not shrink to the stored 700 x 640.
        auto other = std::make_unique<CMainFrame>(*document, SimulatedFunctions());
        other->resize(1600, 1200);
        other->View()->OnInitialUpdate();
        other->RestorePlacement();
        QVERIFY2(other->width() > 700 && other->height() > 640,
                 qPrintable(QStringLiteral("%1x%2").arg(other->width()).arg(other->height())));
    }

    // However large the form's font makes it, the window opens no larger than
    // the screen's free area; the form scrolls instead.
    void neverLargerThanTheScreen() {
        // Removes the placement stored by earlier closes, so the window's size comes from the form
        // and the screen alone.
        QSettings(QString::fromLatin1(kSettingsOrganisation),
                  QString::fromLatin1(kSettingsApplication))
            .remove(QStringLiteral("MainFrame"));
        auto big = std::make_unique<CMainFrame>(*document, SimulatedFunctions());
        QFont font = big->View()->font();
        // Three times the font size makes the form larger than its normal template, and the 4000 x
        // 3000 asked for next is to be cut down as well.
        font.setPointSizeF(font.pointSizeF() * 3);
        big->View()->setFont(font);
        big->resize(4000, 3000);
        big->View()->OnInitialUpdate();
        big->RestorePlacement();
        const QSize available = big->screen()->availableGeometry().size();
        QVERIFY2(big->width() <= available.width() && big->height() <= available.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(big->width()).arg(big->height())));
        big->close();
    }

    void cancelledConnectChangesNothing() {
        // A default-made result is what a cancelled selection returns. Connect then has to leave
        // the form disabled and the log empty.
        View()->SetDeviceSelector([](int) { return DeviceSelectionResult{}; });
        frame->ConnectAction()->trigger();
        QVERIFY(frame->ConnectAction()->isEnabled());
        QVERIFY(!View()->sendButton->isEnabled());
        QCOMPARE(View()->LogModel().rowCount(), 0);
    }

    void slaveChoiceByTheUser() {
        Connect(1);
        CTalbusView* view = View();
        QCOMPARE(view->slaveCombo->count(), 2);
        // With two slaves found none is chosen for the user, so the write that follows ends in the
        // request to select one.
        QCOMPARE(view->slaveCombo->currentIndex(), -1);
        view->writeEdit->setText(QStringLiteral("01"));
        QTest::mouseClick(view->sendButton, Qt::LeftButton);
        Idle();
        QCOMPARE(messages.Texts(),
                 std::vector<std::string>{"Please select an I\u00B2C slave divice from list."});
        view->slaveCombo->setCurrentIndex(1);
        // activated() is emitted by hand because setCurrentIndex() reports no choice by a user.
        // Entry 1 is slave 0x21, and the view keeps it in the 8-bit form 0x42.
        Q_EMIT view->slaveCombo->activated(1);
        QCOMPARE(view->adapter.slaveAddress, 0x42);
    }

    // With no command running, the window closes at once, unlike in closingWhileACommandRuns(),
    // and the adapter is off and closed by the time trigger() returns.
    void closingWhileConnectedReleasesTheAdapter() {
        Connect(0);
        QVERIFY(FirstAdapter()->I2COn());
        frame->ExitAction()->trigger();
        QVERIFY(!frame->isVisible());
        QVERIFY(!FirstAdapter()->I2COn());
        QVERIFY(!FirstAdapter()->IsOpen());
    }

    void closingWhileDisconnectedCallsNothing() {
        sim::Functions().openAll();  // as a cancelled selection would leave it
        frame->close();
        // The adapter was opened past the view, so the view knows of no connection. Had closing
        // the window called the library's close, the adapter would now be shut.
        QVERIFY(FirstAdapter()->IsOpen());
    }

    // Checks three things in turn: how each control moves or grows with the window, that the form
    // keeps its template size when the window is smaller, and when scroll bars appear.
    void resizeRule() {
        CTalbusView* view = View();
        const QSize templ = view->TemplateSize();
        frame->resize(frame->size() - view->size() + templ);
        QTRY_COMPARE(view->viewport()->size(), templ);
        std::map<QString, QRect> before;
        for (QWidget* child : view->Form()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            before[child->objectName()] = child->geometry();
        }
        frame->resize(frame->size() + QSize(80, 40));
        QTRY_COMPARE(view->viewport()->size(), templ + QSize(80, 40));

        // How far a control moves (x, y) and how much it grows (w, h) when the view gets 80 wider
        // and 40 higher.
        struct Change {
            int x, y, w, h;
        };
        // Controls that are not listed keep their place and size. For example sendButton sticks to
        // the right edge and moves by 80, reportList takes up the growth in both directions, and
        // clearLogButton follows the lower right corner.
        const std::map<QString, Change> expected = {
            {"sendButton", {80, 0, 0, 0}},      {"writeGroup", {0, 0, 80, 0}},
            {"readGroup", {0, 0, 80, 0}},       {"reportsGroup", {0, 0, 80, 40}},
            {"reportList", {0, 0, 80, 40}},     {"slaveGroup", {0, 0, 80, 0}},
            {"clearLogButton", {80, 40, 0, 0}}, {"historyList", {0, 0, 80, 0}},
            {"writeEdit", {0, 0, 80, 0}},       {"clearHistoryButton", {80, 0, 0, 0}},
            {"control1013", {0, 40, 0, 0}},     {"control1014", {80, 0, 0, 0}},
        };
        for (QWidget* child : view->Form()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QString name = child->objectName();
            const auto it = expected.find(name);
            const Change c = it == expected.end() ? Change{0, 0, 0, 0} : it->second;
            const QRect was = before[name];
            QCOMPARE(child->geometry(),
                     QRect(was.x() + c.x, was.y() + c.y, was.width() + c.w, was.height() + c.h));
        }
        QHeaderView* header = view->reportList->horizontalHeader();
        QCOMPARE(header->sectionSize(0), 50);
        QCOMPARE(header->sectionSize(1), 50);
        // The third column ends exactly at the right edge: it takes what the two columns of 50
        // leave.
        QCOMPARE(header->sectionViewportPosition(2) + header->sectionSize(2),
                 view->reportList->viewport()->width());
        QCOMPARE(header->width(), view->reportList->viewport()->width());

        // Smaller than the template: nothing shrinks, the form scrolls.
        frame->resize(frame->size() - QSize(300, 300));
        // The view was 80 x 40 larger than the template and lost 300 each way, so it is now 220
        // narrower and 260 lower than the template.
        QTRY_VERIFY(view->viewport()->width() < templ.width());
        QCOMPARE(view->Form()->size(), QSize(templ.width(), templ.height()));
        // Back at template size the entry has its first geometry again: positions follow from the
        // size and do not drift with repeated resizing.
        QCOMPARE(view->writeEdit->geometry(), before["writeEdit"]);
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);

        // A bar only in a direction the view is smaller than the form: the
        // other bar's width alone never brings a second one.
        const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
        // One case: the size of the view with its bars, and which of the two bars must be visible.
        struct Bars {
            QSize area;
            bool horizontal, vertical;
        };
        // In the first case the view is 60 too low and half a bar too wide. The vertical bar takes
        // a full bar from the width, which leaves the viewport half a bar too narrow, and still no
        // horizontal bar may come. The second case is the same with the directions swapped.
        for (const Bars& c : std::vector<Bars>{
                 {templ + QSize(bar / 2, -60), false, true},
                 {templ + QSize(-60, bar / 2), true, false},
                 {templ - QSize(60, 60), true, true},
                 {templ + QSize(bar / 2, bar / 2), false, false},
             }) {
            frame->resize(frame->size() - view->size() + c.area);
            QTRY_COMPARE(view->size(), c.area);
            QTRY_COMPARE(view->horizontalScrollBar()->isVisible(), c.horizontal);
            QTRY_COMPARE(view->verticalScrollBar()->isVisible(), c.vertical);
            // In each direction the form is as large as the template or the viewport, whichever is
            // larger.
            QCOMPARE(view->Form()->size(), templ.expandedTo(view->viewport()->size()));
        }
    }

    void historyDoubleClickAndClears() {
        CTalbusView* view = View();
        view->EnableAllControls(true);
        view->InsertHistory("ab 12 00");
        view->InsertHistory("01");
        view->writeEdit->setText(QStringLiteral("ff ff ff"));
        view->AddTextRow("T", "row");
        QCoreApplication::processEvents();
        // The newest entry is on top, so the one inserted first stands at row 1.
        view->historyList->setCurrentRow(1);
        view->OnLbnDblclkHistory();
        QCOMPARE(view->writeEdit->text(), QStringLiteral("ab 12 00"));
        // Taking an entry back into the write field adds nothing to the history and does not move
        // the entry up.
        QCOMPARE(view->historyList->count(), 2);
        QCOMPARE(view->historyList->item(0)->text(), QStringLiteral("01"));

        QTest::mouseClick(view->clearHistoryButton, Qt::LeftButton);
        QCOMPARE(view->historyList->count(), 0);
        // The two Clear buttons are independent: this one leaves the log and the write entry
        // alone, and the one under the log leaves the history, as checked below.
        QCOMPARE(view->LogModel().rowCount(), 1);
        QCOMPARE(view->writeEdit->text(), QStringLiteral("ab 12 00"));

        view->InsertHistory("02");
        QTest::mouseClick(view->clearLogButton, Qt::LeftButton);
        QCOMPARE(view->LogModel().rowCount(), 0);
        QCOMPARE(view->historyList->count(), 1);
        QCOMPARE(view->LogModel().columnCount(), 3);
        view->AddTextRow("T", "again");
        QCoreApplication::processEvents();
        // The model still works after a clear: new rows start at row 0 with all three columns.
        QCOMPARE(view->LogModel().index(0, 2).data().toString(), QStringLiteral("again"));
    }

    void newestRowStaysVisible() {
        CTalbusView* view = View();
        for (int i = 0; i < 200; ++i) {
            // A command's rows reach the view together once it has run.
            view->AddTextRow("T", std::to_string(i));
            view->AddSeparatorRow();
            // The log has both rows at once, while the model reports them after the events have
            // run. In round i the counts are 2 * i + 2, and the newest row, a separator, has the
            // index 2 * i + 1.
            QCOMPARE(view->LogModel().Log().RowCount(), size_t(2 * i + 2));
            QCoreApplication::processEvents();
            QCOMPARE(view->LogModel().rowCount(), 2 * i + 2);
            const QRect row = view->reportList->RowRect(2 * i + 1);
            QVERIFY(!row.isEmpty());
            QVERIFY(view->reportList->viewport()->rect().contains(row));
        }
        // The text row of round 199 is row 2 * 199 = 398.
        QCOMPARE(view->LogModel().index(398, 2).data().toString(), QStringLiteral("199"));
    }

    void logSelectionAndClear() {
        CTalbusView* view = View();
        view->EnableAllControls(true);
        TransferLogView* list = view->reportList;
        for (int i = 0; i < 5; ++i) {
            view->AddTextRow("T", std::to_string(i));
        }
        QCoreApplication::processEvents();
        list->setFocus();
        // Clicks in the middle of a row, with the modifiers a user would hold.
        const auto click = [list](int row, Qt::KeyboardModifiers mods) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->RowRect(row).center());
        };
        click(1, Qt::NoModifier);
        click(3, Qt::ShiftModifier);
        QCOMPARE(list->SelectedRows(), (std::vector<int>{1, 2, 3}));
        click(2, Qt::ControlModifier);
        QCOMPARE(list->SelectedRows(), (std::vector<int>{1, 3}));
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        // Ctrl+click took row 2 out of the selection but made it the anchor. Shift+Down then
        // selects from this anchor to the next row, which gives 2 and 3 and drops row 1.
        QCOMPARE(list->SelectedRows(), (std::vector<int>{2, 3}));
        // Cells are joined by tabs, so the empty Flag cell shows as two tabs in a row.
        QCOMPARE(list->SelectedText(), QStringLiteral("T\t\t2\nT\t\t3\n"));

        QHeaderView* header = list->horizontalHeader();
        header->resizeSection(0, 70);
        QTest::mouseClick(view->clearLogButton, Qt::LeftButton);
        QCOMPARE(list->RowCount(), 0);
        QVERIFY(list->SelectedRows().empty());
        QCOMPARE(header->sectionSize(0), 70);  // clearing keeps the columns and widths
        QCOMPARE(header->count(), 3);
    }

    // Rows with a key send that key; rows with key 0 send a character, which is how capital
    // letters are tested. Hex digits in either case and the blank get through and keep their case,
    // other characters are dropped, and editing keys still work.
    void hexEditFilter_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");  // with key 0: the character typed
        QTest::addColumn<QString>("expected");
        QTest::newRow("g dropped") << "ab" << int(Qt::Key_G) << 0 << "g"
                                   << "ab";
        QTest::newRow("G dropped") << "ab" << 0 << 0 << "G"
                                   << "ab";
        QTest::newRow("x dropped") << "ab" << int(Qt::Key_X) << 0 << "x"
                                   << "ab";
        QTest::newRow("minus dropped") << "ab" << int(Qt::Key_Minus) << 0 << "-"
                                       << "ab";
        QTest::newRow("a typed") << "ab" << int(Qt::Key_A) << 0 << "a"
                                 << "aba";
        QTest::newRow("F typed") << "ab" << 0 << 0 << "F"
                                 << "abF";
        QTest::newRow("7 typed") << "ab" << int(Qt::Key_7) << 0 << "7"
                                 << "ab7";
        QTest::newRow("blank typed") << "ab" << int(Qt::Key_Space) << 0 << " "
                                     << "ab ";
        QTest::newRow("backspace") << "ab" << int(Qt::Key_Backspace) << 0 << "\b"
                                   << "a";
        QTest::newRow("ctrl+a dropped") << "ab" << int(Qt::Key_A) << int(Qt::ControlModifier) << ""
                                        << "ab";
        QTest::newRow("left arrow works") << "ab" << int(Qt::Key_Left) << 0 << ""
                                          << "ab";
    }

    void hexEditFilter() {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        CHexEdit* edit = View()->writeEdit;
        edit->setEnabled(true);
        // setText() puts the cursor at the end, so a typed character is appended: "ab" and a give
        // "aba".
        edit->setText(start);
        edit->setFocus();
        if (key == 0) {
            QTest::keyClick(edit, typed.at(0).toLatin1());  // a key that types this character
        } else {
            QTest::keyClick(edit, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
        }
        QCOMPARE(edit->text(), expected);
    }

    // Keys as the X server delivers them: Delete and Escape carry control
    // characters as their text, an input method may send several at once.
    void hexEditKeysAsXDelivers_data() {
        // The text of each event is given on its own, apart from the key, since the filter has to
        // tell a real Delete key from a bare DEL character. The first counts as editing, the
        // second as a character to drop.
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");  // -1: all selected
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("delete after cursor") << "abc" << 1 << int(Qt::Key_Delete) << "\x7f"
                                             << "ac";
        QTest::newRow("delete at start") << "abc" << 0 << int(Qt::Key_Delete) << "\x7f"
                                         << "bc";
        QTest::newRow("delete at end") << "abc" << 3 << int(Qt::Key_Delete) << "\x7f"
                                       << "abc";
        QTest::newRow("delete selection") << "ab cd" << -1 << int(Qt::Key_Delete) << "\x7f"
                                          << "";
        QTest::newRow("escape dropped") << "ab" << 2 << int(Qt::Key_Escape) << "\x1b"
                                        << "ab";
        // The character is built by its code because a byte written in a literal would be read as
        // UTF-8.
        QTest::newRow("C1 control dropped") << "ab" << 2 << 0 << QString(QChar(0x85)) << "ab";
        QTest::newRow("DEL without the key dropped") << "ab" << 2 << 0 << "\x7f"
                                                     << "ab";
        // From " g1\x01z" the blank and the 1 are kept, while g, the control character and z go.
        // The filter works per character and does not refuse the text as a whole.
        QTest::newRow("several at once filtered") << "ab" << 2 << 0 << " g1\x01z"
                                                  << "ab 1";
    }

    void hexEditKeysAsXDelivers() {
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        CHexEdit* edit = View()->writeEdit;
        edit->setEnabled(true);
        edit->setText(start);
        edit->setFocus();
        if (cursor < 0) {
            edit->selectAll();
        } else {
            edit->setCursorPosition(cursor);
        }
        // The event is made by hand because QTest would derive the text from the key, and these
        // cases need the two to differ. With key 0 it looks like text from an input method.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        QCOMPARE(edit->text(), expected);
    }

    // Ctrl chords are not typed characters: Ctrl+A and Ctrl+Z work as in every
    // entry, and one the entry has no use for (Ctrl+S) is left to the window.
    void hexEditCtrlChordsAreNotFiltered() {
        CHexEdit* edit = View()->writeEdit;
        edit->setEnabled(true);
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("12"));
        // With Ctrl held, the event's text is the control character \x01. A filter that looked at
        // the text alone would drop the chord before the entry could act on it.
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier,
                            QStringLiteral("\x01"));
        QApplication::sendEvent(edit, &selectAll);
        QCOMPARE(edit->selectedText(), QStringLiteral("12"));
        // Everything is selected, so the 5 replaces "12". The undo that follows has to bring "12"
        // back.
        QTest::keyClick(edit, Qt::Key_5);
        QCOMPARE(edit->text(), QStringLiteral("5"));
        QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
        QApplication::sendEvent(edit, &undo);
        QCOMPARE(edit->text(), QStringLiteral("12"));
        // The window's Save Log As... gets it (counted here, not run: its file
        // dialog would wait for a user).
        auto* saveAction = frame->findChild<QAction*>(QStringLiteral("saveLogAction"));
        QVERIFY(saveAction != nullptr);
        // With null for receiver and slot this cuts each connection of the signal, the window's
        // own included. The action belongs to this frame, and the next test gets a new one.
        QObject::disconnect(saveAction, &QAction::triggered, nullptr, nullptr);
        int saves = 0;
        connect(saveAction, &QAction::triggered, this, [&saves] { ++saves; });
        QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(saves, 1);
        QCOMPARE(edit->text(), QStringLiteral("12"));
    }

    // Follows textColor through paste, typing and cut. It is 0x0000FF while a token is too long
    // and 0 otherwise; the colour really painted depends on the palette, as hexEditColours()
    // shows.
    void hexEditClipboard() {
        CHexEdit* edit = View()->writeEdit;
        edit->setEnabled(true);
        QApplication::clipboard()->setText(QStringLiteral("0a 1b 2c"));
        edit->clear();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("0a 1b 2c"));
        QCOMPARE(edit->textColor, 0x000000u);
        QTest::keyClick(edit, Qt::Key_3);
        // The 3 is appended to "2c" and makes the three-character token "2c3". Backspace shortens
        // it and the normal colour returns.
        QCOMPARE(edit->textColor, 0x0000FFu);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->textColor, 0x000000u);

        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0a 1b 2c"));
        QApplication::clipboard()->setText(QStringLiteral("zz g1"));  // pasted: not filtered
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("zz g1"));
        // Two characters per token are not too long, whatever the characters are, so "zz g1" keeps
        // the normal colour.
        QCOMPARE(edit->textColor, 0x000000u);
    }

    // Red marks a token of more than two characters. The content is not judged, so "zz" is fine. A
    // blank separates tokens and a tab between characters does not, so "ab\tcd" is one long token;
    // a tab that follows a blank does not make its token long.
    void hexEditColours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a") << "a" << false;
        QTest::newRow("ab") << "ab" << false;
        QTest::newRow("three pairs") << "ab cd ef" << false;
        QTest::newRow("digits") << "0 1 2" << false;
        QTest::newRow("blanks around") << "   ab   cd  " << false;
        QTest::newRow("abc") << "abc" << true;
        QTest::newRow("123") << "123" << true;
        QTest::newRow("ab cde") << "ab cde" << true;
        QTest::newRow("ab12") << "ab12" << true;
        QTest::newRow("ab 12") << "ab 12" << false;
        QTest::newRow("zz") << "zz" << false;
        QTest::newRow("tab joins") << "ab\tcd" << true;
        QTest::newRow("tab after blank") << "ab \tcd" << false;
    }

    void hexEditColours() {
        QFETCH(QString, text);
        QFETCH(bool, red);
        CHexEdit* edit = View()->writeEdit;
        // Four characters without a blank turn the entry red first, so the rows that expect no red
        // also show that the colour goes back.
        edit->setText(QStringLiteral("xxxx"));  // a change from whatever was there
        edit->setText(text);
        QCOMPARE(CHexEdit::HasLongToken(text), red);
        // The expected normal colour is taken from the palette in use, which lets the test run
        // under any desktop theme.
        const QPalette desktop = QApplication::palette(edit);
        const QColor expected =
            red ? QColor(224, 40, 40) : desktop.color(QPalette::Active, QPalette::Text);
        QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Text), expected);
        // Disabled or not, the same colours on the palette's background.
        QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Text), expected);
        QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Base),
                 desktop.color(QPalette::Active, QPalette::Base));
    }

    // A dark scheme: the entry is dark with light text, never white.
    void hexEditFollowsADarkPalette() {
        const QPalette before = QApplication::palette();
        QPalette dark = before;
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
        QApplication::setPalette(dark);
        // Created while the dark palette is set, so the entry has to take its colours from it at
        // the start. As in liveColourScheme(), the old palette is restored before the checks.
        CHexEdit edit;
        edit.setText(QStringLiteral("12"));
        const QColor base = edit.palette().color(QPalette::Active, QPalette::Base);
        const QColor text = edit.palette().color(QPalette::Active, QPalette::Text);
        QApplication::setPalette(before);
        QCOMPARE(base, QColor(30, 30, 30));
        QCOMPARE(text, QColor(230, 230, 230));
    }

    // An entry made on its own, outside the form, neither filters nor colours: "xyz-" passes
    // although it holds no hex digit and is four characters long. Both are switched on for the
    // form's entry.
    void unconfiguredHexEditTakesAnything() {
        CHexEdit edit;
        edit.show();
        edit.setFocus();
        QTest::keyClicks(&edit, QStringLiteral("xyz-"));
        QCOMPARE(edit.text(), QStringLiteral("xyz-"));
        QCOMPARE(edit.palette().color(QPalette::Active, QPalette::Text),
                 QApplication::palette(&edit).color(QPalette::Active, QPalette::Text));
    }

    void versionText() {
        // Each number holds two parts, the upper and the lower 16 bits, printed in capital hex: 1
        // and 10 give "1.A", and 0 and 255 give "0.FF".
        QCOMPARE(VersionText(1 << 16 | 10, 0 << 16 | 255),
                 QStringLiteral("Software version: 1.A.0.FF"));
    }

    // The window's thread never calls the library: the real device dialog's
    // search and OK, the commands, Disconnect and the release on close all
    // reach it from the runner's worker.
    void libraryOnlyFromTheWorker() {
        // The window from init() is released first, so that the one built on the counting table is
        // alone on the bench.
        frame.reset();
        windowThread = std::this_thread::get_id();
        windowThreadCalls = 0;
        workerCalls = 0;
        // No device selector is set on this window, so Connect opens the real dialog and its calls
        // are counted too.
        auto own = std::make_unique<CMainFrame>(*document, NotingFunctions());
        own->View()->SetMessagePort(&messages);
        own->View()->OnInitialUpdate();
        own->show();
        auto connectThroughTheDialog = [&] {
            QTimer::singleShot(0, [] {
                auto* dialog = qobject_cast<CDeviceDlg*>(QApplication::activeModalWidget());
                QVERIFY(dialog != nullptr);
                dialog->DeviceList()->setCurrentIndex(0);
                dialog->SearchButton()->click();
                // The search empties the choice, so the device is chosen a second time before OK;
                // without it OK would ask instead of connecting.
                dialog->DeviceList()->setCurrentIndex(0);
                dialog->OkButton()->click();
            });
            own->ConnectAction()->trigger();
            QTRY_VERIFY(!own->View()->IsBusy());
        };
        connectThroughTheDialog();
        QVERIFY(own->View()->ConnectionState().IsConnected());
        QVERIFY(sim::AdapterAt(0)->I2COn());
        own->View()->writeEdit->setText(QStringLiteral("00"));
        own->View()->sendButton->click();
        QTRY_VERIFY(!own->View()->IsBusy());
        own->View()->readButton->click();
        QTRY_VERIFY(!own->View()->IsBusy());
        own->DisconnectAction()->trigger();
        QVERIFY(!sim::AdapterAt(0)->IsOpen());
        // Connected once more, so that closing the window has an adapter to release and that path
        // is counted as well.
        connectThroughTheDialog();
        QVERIFY(sim::AdapterAt(0)->I2COn());
        own->close();
        QVERIFY(!sim::AdapterAt(0)->I2COn());
        QVERIFY(!sim::AdapterAt(0)->IsOpen());
        QVERIFY(messages.shown.empty());
        QVERIFY(workerCalls.load() > 0);
        // Checked after the close, when all library calls of the session are done. The worker's
        // count above zero shows that the counting table was really in use.
        QCOMPARE(windowThreadCalls.load(), 0);
        // Destroyed before init(), which replaces the document this window was built on.
        own.reset();
        init();  // cleanup() expects a frame of its own
    }

    // Quorvex over USB from the device dialog, on the in-memory USB whose
    // device runs the simulated firmware: listed, connected, scanned, written
    // and read as the bench is.
    void usbSourceThroughTheDeviceDialog() {
        UsbStandIn standIn;
        // The path comes from the build. The expected name "E2E01" and the bytes 12 13 further
        // down are those of this file's first adapter.
        const sim::BenchResult bench = sim::LoadBenchFile(TALBUS_EEPROM_BENCH);
        QVERIFY(bench.Ok());
        // The device is given the vendor number that SetVendor() sets below; the search finds it
        // because the two match.
        standIn.Add(bench.bench.adapters.at(0), bench.bench.timeScale, 0x1D50);
        // The USB layer now points at an object on this function's stack, so it has to be reset
        // before the function ends, as the last lines do.
        usb::UsePort(&standIn);
        usb::SetVendor(0x1D50);
        CTalbusView* view = View();
        // Starts from the simulated bench, so that choosing USB in the dialog is a real change of
        // source.
        view->Sources().Use(LoadSource({SourceKind::SimulatedBench, {}}), false);
        QString listed;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CDeviceDlg*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->ChooseSource({SourceKind::Usb, ""});
            QCOMPARE(dialog->SourceList()->currentText(),
                     QStringLiteral("Quorvex over USB (experimental)"));
            QCOMPARE(dialog->DeviceList()->count(), 1);
            // Copied out and compared after the dialog has closed.
            listed = dialog->DeviceList()->itemText(0);
            dialog->DeviceList()->setCurrentIndex(0);
            dialog->OkButton()->click();
        });
        frame->MenuConnectAction()->trigger();
        Idle();
        QCOMPARE(listed, QStringLiteral("QVX-M - E2E01 (Rev.: 1021)"));
        QVERIFY(view->ConnectionState().IsConnected());
        QCOMPARE(frame->SourceStatus()->text(),
                 QStringLiteral("Source: Quorvex over USB (experimental)"));
        QCOMPARE(view->slaveCombo->count(), 1);
        QCOMPARE(view->slaveCombo->itemText(0), QStringLiteral("0xA0"));
        view->slaveCombo->setCurrentIndex(0);
        view->OnCbnSelchangeSlave();
        view->writeEdit->setText(QStringLiteral("00 aa bb"));
        view->OnBnClickedSend();
        Idle();
        view->writeEdit->setText(QStringLiteral("00"));
        view->OnBnClickedSend();
        Idle();
        view->countCombo->setCurrentText(QStringLiteral("4"));
        view->OnBnClickedRead();
        Idle();
        // The write put aa bb at addresses 0 and 1, and the second write set the read position
        // back to 0. Four bytes read are therefore the two new ones and the two that follow in the
        // bench file.
        QVERIFY2(Rows(*view).contains(QStringLiteral("Read|04|aa bb 12 13 ")),
                 qPrintable(Rows(*view).join(QStringLiteral("\n"))));
        QVERIFY(messages.shown.empty());
        frame->MenuDisconnectAction()->trigger();
        QVERIFY(!standIn.devices[0].firmware->IsOpen());
        usb::UsePort(nullptr);
        usb::SetVendor(std::nullopt);
    }

    // The log as a screen reader reads it: a table of its rows and three
    // columns, each cell's text, a Flag's meaning as the cell's description.
    void logIsAnAccessibleTable() {
        CTalbusView* view = View();
        Connect(0);
        view->slaveCombo->setCurrentIndex(0);
        view->OnCbnSelchangeSlave();
        // Empties the scan's rows, so the write is row 0 and its reply row 1 in the checks below.
        view->ClearLog();
        view->writeEdit->setText(QStringLiteral("00 11"));
        view->OnBnClickedSend();
        Idle();
        QCoreApplication::processEvents();
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view->reportList);
        QVERIFY(table != nullptr);
        QCOMPARE(table->role(), QAccessible::Table);
        QAccessibleTableInterface* cells = table->tableInterface();
        QVERIFY(cells != nullptr);
        const TransferLog& log = view->LogModel().Log();
        QCOMPARE(cells->rowCount(), static_cast<int>(log.RowCount()));
        QCOMPARE(cells->columnCount(), 3);
        QCOMPARE(cells->columnDescription(1), QStringLiteral("Flag"));
        QCOMPARE(cells->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("Write"));
        QCOMPARE(cells->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("a0 00 11 "));
        QAccessibleInterface* reply = cells->cellAt(1, 1);
        QCOMPARE(reply->text(QAccessible::Name), QStringLiteral("00"));
        // The description is the same text the log gives for that row, so the tooltip for the eye
        // and the words for the ear cannot drift apart.
        QCOMPARE(reply->text(QAccessible::Description), QString::fromStdString(ExplainRow(log, 1)));
        QVERIFY(!reply->text(QAccessible::Description).isEmpty());
        QCOMPARE(reply->tableCellInterface()->rowIndex(), 1);
        // One past the last row gives null and not a cell without data.
        QVERIFY(cells->cellAt(static_cast<int>(log.RowCount()), 0) == nullptr);
        // The tree holds the cells in view, each found again by its index.
        QVERIFY(table->childCount() >= 3);
        // Looking up a child and asking for its index have to be inverse to each other, since
        // assistive tools walk the tree both ways.
        QCOMPARE(table->indexOfChild(table->child(2)), 2);
    }

    // A command's lock leaves the focus where the user is (a screen reader
    // hears no control it never chose), and what is typed meanwhile goes
    // nowhere; Shift+F10 opens the log's menu as the Menu key does.
    void focusStaysWhereTheUserIs() {
        CTalbusView* view = View();
        Connect(0);
        sim::Install(SlowBench());
        // The adapter is given back by calling the view directly; the next Connect then finds the
        // slow bench installed just before.
        view->OnDisconnect();
        Connect(0);
        QTest::keyClick(frame.get(), Qt::Key_Escape);  // the slow scan of Connect
        Idle();
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        view->writeEdit->setFocus();
        view->writeEdit->setText(QStringLiteral("00"));
        view->OnBnClickedSearch();
        QVERIFY(view->IsBusy());
        // Qt moves the focus on when the focused widget is disabled, so the control the user
        // stands on has to be locked in another way than the rest of the form.
        QCOMPARE(QApplication::focusWidget(), view->writeEdit);
        QTest::keyClicks(view->writeEdit, QStringLiteral("zz"));
        QCOMPARE(view->writeEdit->text(), QStringLiteral("00"));
        QVERIFY(!view->sendButton->isEnabled());
        QTest::keyClick(frame.get(), Qt::Key_Escape);
        Idle();
        QCOMPARE(QApplication::focusWidget(), view->writeEdit);
        // Typing goes on after the command where it stopped, with the cursor where it was.
        QTest::keyClicks(view->writeEdit, QStringLiteral(" 11"));
        QCOMPARE(view->writeEdit->text(), QStringLiteral("00 11"));

        view->reportList->setFocus();
        QTest::keyClick(view->reportList, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr);
        QApplication::activePopupWidget()->close();
    }

    // A dialog shows its focused control's focus from the start.
    void dialogsShowTheirFocusAtOnce() {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            // This attribute tells a window to draw focus frames as if the keyboard had been used.
            // Without it a box opened by mouse would hide which button Return presses.
            shown = box != nullptr && box->testAttribute(Qt::WA_KeyboardFocusChange);
            if (box != nullptr) {
                // Ends ShowMessage(), which would otherwise wait for a user.
                box->close();
            }
        });
        QtMessagePort port(frame.get());
        port.ShowMessage("Shown?", "Error", MessageIcon::Error, MessageButtons::Ok);
        QVERIFY(shown);
    }

    // What a command added is told once, when it ends, as an alert: the
    // first four rows, then how many more.
    void commandResultIsAnnounced() {
        CTalbusView* view = View();
        Connect(0);
        view->slaveCombo->setCurrentIndex(0);
        view->OnCbnSelchangeSlave();
        // Set up after Connect, so the scan's own announcement is not among those counted.
        QSignalSpy told(view, &CTalbusView::CommandAnnounced);
        view->writeEdit->setText(QStringLiteral("00 11"));
        view->OnBnClickedSend();
        Idle();
        view->countCombo->setCurrentText(QStringLiteral("300"));
        view->OnBnClickedRead();
        Idle();
        QCOMPARE(told.size(), 2);
        // Cells are joined by blanks and rows by commas. The separator row is left out, and so is
        // the blank at the end of the data.
        QCOMPARE(told[0][0].toString(), QStringLiteral("Write c3 a0 00 11, Read 00"));
        // 300 bytes come in 5 replies: four told, then the rest counted.
        const QString read = told[1][0].toString();
        // A reply holds at most 62 bytes here, flag 3e in hex. 300 = 4 * 62 + 52 gives five rows,
        // of which four are spoken and one is counted.
        QVERIFY2(read.startsWith(QStringLiteral("Read 3e 11 ")), qPrintable(read));
        QVERIFY2(read.endsWith(QStringLiteral(", and 1 more row")), qPrintable(read));
        QCOMPARE(read.count(QStringLiteral("Read ")), 4);
        QCOMPARE(frame->ResultStatus()->accessibleName(), read);
        QCOMPARE(frame->ResultStatus()->toolTip(), read);
        // The result has a place of its own, so the status bar is back at its idle text.
        QCOMPARE(frame->statusBar()->currentMessage(), QStringLiteral("Bereit"));
    }

    // An adapter whose calls fail for good: the Read that met it says so, one
    // message says the adapter is gone, the window is disconnected, and
    // Connect finds the adapters again.
    void aLostAdapterEndsTheConnection() {
        // 128 writes are enough for the 127 probes of the scan, so Connect succeeds, and the
        // failure comes soon afterwards.
        const sim::BenchResult lost = sim::ParseBench(R"({"time_scale": 0.001, "adapters": [
            {"product_id": "0x1504", "serial": "L1", "revision": "0x1021",
             "faults": {"writes_before_failure": 128},
             "slaves": [{"address": "0x50", "size": 256}]}]})",
                                                      "lost bench");
        QVERIFY(lost.Ok());
        sim::Install(lost.bench);
        CTalbusView* view = View();
        Connect(0);
        QVERIFY(view->ConnectionState().IsConnected());
        view->slaveCombo->setCurrentIndex(0);
        view->OnCbnSelchangeSlave();
        // A few reads are allowed until the failure is met, and the loop ends as soon as the
        // connection is gone.
        for (int i = 0; i < 3 && view->ConnectionState().IsConnected(); ++i) {
            view->OnBnClickedRead();
            Idle();
            // The loss is handled after the read has ended, through the event loop. The events run
            // here, and the second Idle() waits for whatever they start.
            QCoreApplication::processEvents();
            Idle();
        }
        QTRY_VERIFY(!view->ConnectionState().IsConnected());
        const std::vector<std::string> texts = messages.Texts();
        // Counted as well as looked for: the read may report its own error first, but the
        // adapter's loss is told once, and as the last message.
        QCOMPARE(std::count(texts.begin(), texts.end(),
                            std::string("The adapter QVX-M - L1 (Rev.: 1021) is gone.")),
                 1);
        QCOMPARE(texts.back(), std::string("The adapter QVX-M - L1 (Rev.: 1021) is gone."));
        QVERIFY(frame->ConnectAction()->isEnabled());
        QCOMPARE(static_cast<QLabel*>(view->Control(1014))->text(),
                 QStringLiteral("Quorvex: None"));
        sim::Install(TestBench());
        Connect(0);
        QVERIFY(view->ConnectionState().IsConnected());
    }

    // The device dialog switches the source: the list is searched again, the
    // status bar says it, and OK keeps it for the next start; Cancel does not.
    // A source that cannot be used says why inside the dialog.
    void sourcesSwitchAndAreRemembered() {
        // Follows one source through two dialogs: the first changes it and is confirmed, the
        // second changes it twice and is cancelled.
        CTalbusView* view = View();
        view->Sources().Use(LoadSource({SourceKind::SimulatedBench, {}}), false);
        QCOMPARE(frame->SourceStatus()->text(), QStringLiteral("Source: simulated bench"));
        const std::string bench = TALBUS_EEPROM_BENCH;
        QStringList listed;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CDeviceDlg*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->SourceList()->currentText(), QStringLiteral("Simulated bench"));
            QCOMPARE(dialog->DeviceList()->count(), 2);
            dialog->ChooseSource({SourceKind::BenchFile, bench});
            // The main window shows the new source while the dialog is still open, so the change
            // takes effect at once and Cancel has to undo it.
            QCOMPARE(frame->SourceStatus()->text(), QStringLiteral("Source: bench eeprom.json"));
            QCOMPARE(dialog->SourceList()->currentText(), QStringLiteral("Bench file..."));
            // As when the dialog opens: the only entry is selected.
            QCOMPARE(dialog->DeviceList()->currentIndex(), 0);
            for (int i = 0; i < dialog->DeviceList()->count(); ++i) {
                listed << dialog->DeviceList()->itemText(i);
            }
            dialog->DeviceList()->setCurrentIndex(0);
            dialog->OkButton()->click();
        });
        frame->MenuConnectAction()->trigger();
        Idle();
        QCOMPARE(listed.size(), 1);
        QVERIFY(view->ConnectionState().IsConnected());
        // OK stored the choice. The file is also kept by kind, which RememberedFile() reads, so a
        // bench file can be offered again after another source was used.
        QVERIFY(std::optional<Source>(RememberedSource()) ==
                std::optional<Source>(Source{SourceKind::BenchFile, bench}));
        QCOMPARE(RememberedFile(SourceKind::BenchFile), bench);
        QVERIFY(!frame->MenuConnectAction()->isEnabled());
        QVERIFY(frame->MenuDisconnectAction()->isEnabled());
        frame->MenuDisconnectAction()->trigger();
        QVERIFY(!view->ConnectionState().IsConnected());
        QVERIFY(frame->MenuConnectAction()->isEnabled());

        QString note;
        // Starts at -1, so that the 0 expected later can only come from the dialog's empty list.
        int devices = -1;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CDeviceDlg*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            // A library that cannot be loaded leaves the dialog open with an empty list and the
            // reason in the note.
            dialog->ChooseSource({SourceKind::QuorvexLibrary, "/nonexistent/libqvx.so"});
            note = dialog->SourceNote()->text();
            devices = dialog->DeviceList()->count();
            // A note to read and copy: it wraps, can be selected, Tab reaches it.
            QVERIFY(dialog->SourceNote()->wordWrap());
            QVERIFY(dialog->SourceNote()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
            QCOMPARE(dialog->SourceNote()->focusPolicy(), Qt::StrongFocus);
            // Room for three lines of text, as the reason holds a path and may be long.
            QVERIFY(dialog->SourceNote()->height() >= 3 * dialog->fontMetrics().height());
            QVERIFY(dialog->SpeedList()->isEnabled());
            // The kernel sets its buses' speed.
            dialog->ChooseSource({SourceKind::LinuxBuses, ""});
            QVERIFY(!dialog->SpeedList()->isEnabled());
            QVERIFY(dialog->SpeedList()->toolTip().contains(QStringLiteral("kernel")));
            dialog->CancelButton()->click();
        });
        frame->ConnectAction()->trigger();
        QVERIFY2(note.contains(QStringLiteral("/nonexistent/libqvx.so")), qPrintable(note));
        QCOMPARE(devices, 0);
        // Cancel keeps nothing: the source in use when the dialog opened is back.
        QCOMPARE(frame->SourceStatus()->text(), QStringLiteral("Source: bench eeprom.json"));
        // Said in the dialog, not in a box; the Linux buses' own search may
        // have found none.
        for (const RecordingMessages::Shown& shown : messages.shown) {
            QCOMPARE(shown.text, std::string("No I\u00B2C bus found."));
        }
        // The cancelled changes have not replaced the source stored by the first dialog.
        QVERIFY(RememberedSource() == std::optional<Source>(Source{SourceKind::BenchFile, bench}));
        // The source may have no simulated adapter installed, hence the test for null first.
        QVERIFY(!FirstAdapter() || !FirstAdapter()->IsOpen());

        // A bench file chosen last that has gone is said, not passed over.
        const Source gone{SourceKind::BenchFile, "/nonexistent/bench.json"};
        // Calls the start-up choice directly with a file that does not exist. find() == 0 asks for
        // the text at the very beginning of the message.
        const LibraryChoice start = ChooseStartSource(&gone);
        QVERIFY2(start.fallback.find("The bench file chosen last cannot be used") == 0,
                 start.fallback.c_str());
    }

    // Keys and names: a Device menu and Ctrl+Q; every entry, list and button
    // of the form named as a screen reader says it.
    void keyboardAndScreenReaderNames() {
        QCOMPARE(frame->ConnectAction()->text(), QStringLiteral("Connect"));
        QCOMPARE(frame->DisconnectAction()->text(), QStringLiteral("Disconnect"));
        QCOMPARE(frame->MenuConnectAction()->text(), QStringLiteral("&Connect..."));
        QCOMPARE(frame->ExitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QVERIFY(frame->MenuConnectAction()->isEnabled());
        QVERIFY(!frame->MenuDisconnectAction()->isEnabled());
        QVERIFY(frame->AboutAction() != nullptr);
        // Pairs of object name and spoken name. The spoken name has no leading blanks, unlike the
        // label on the button, and it follows the label rather than the object name: sendButton is
        // "Write".
        const struct {
            const char* objectName;
            const char* name;
        } named[] = {{"writeEdit", "Write data"}, {"historyList", "History"},
                     {"countCombo", "Bytes"},     {"slaveCombo", "I2C slave"},
                     {"reportList", "Reports"},   {"searchButton", "Search"},
                     {"sendButton", "Write"},     {"readButton", "Read"},
                     {"clearLogButton", "Clear"}, {"clearHistoryButton", "Clear"}};
        for (const auto& [objectName, name] : named) {
            QWidget* widget = View()->ControlNamed(objectName);
            QVERIFY2(widget != nullptr, objectName);
            QCOMPARE(widget->accessibleName(), QString::fromLatin1(name));
        }
        // The label is tied to the count entry, so a screen reader can name the entry by it and a
        // mnemonic in the label would lead there.
        QCOMPARE(static_cast<QLabel*>(View()->ControlNamed("bytesLabel"))->buddy(),
                 View()->ControlNamed("countCombo"));
    }

    // Escape during a write stops it between pages and keeps the dialog, which
    // says what the memory now holds; a second Escape closes it. The log
    // tells it too.
    // A register device: one register ignores writes, one counts on its own.
    void ConnectRegisterBench() {
        // Values the register tests rely on: register 3 holds 0x33, register 5 holds 0x55 and
        // ignores writes, and register 16 counts. Its period of 5000 ms times the scale 0.001 is 5
        // ms of real time.
        sim::Install(sim::ParseBench(R"({"time_scale": 0.001, "adapters": [
            {"product_id": "0x1506", "serial": "REGS", "revision": 1,
             "slaves": [{"address": "0x48", "size": 256, "data": "00 11 22 33 44 55",
                         "ignore_writes": [5],
                         "live": [{"register": 16, "kind": "counter", "high": 255,
                                   "period_ms": 5000}]}]}]})",
                                     "register bench")
                         .bench);
        Connect(0);
        // 0x90 is slave 0x48 in its 8-bit form. The slave is chosen by text and the handler is
        // called by hand, as in keysWhereExpected().
        View()->slaveCombo->setCurrentIndex(View()->slaveCombo->findText(QStringLiteral("0x90")));
        View()->OnCbnSelchangeSlave();
    }

    void registerCellEditWritesAndReadsBack() {
        ConnectRegisterBench();
        CTalbusView* view = View();
        CRegisterDlg dialog(*view, QStringLiteral("0x90"), frame.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // wait() returns at the next emission, so each wait below belongs to the action started
        // just before it. A write and the read that checks it end in one Updated.
        QSignalSpy updated(&dialog, &CRegisterDlg::Updated);
        dialog.ReadAll();
        QVERIFY(updated.wait(10000));
        QCOMPARE(dialog.Cell(3)->text(), QStringLiteral("33"));
        QCOMPARE(dialog.Cell(3)->data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("register 0x03: 0x33"));

        // Typed into the cell as a user does: two hex digits and Return.
        QTableWidget* grid = dialog.Grid();
        grid->setFocus();
        // Register 3 is in row 0 at column 3 of the grid.
        grid->setCurrentCell(0, 3);
        // Each key to whatever has the focus: the first opens the cell's editor.
        for (const char key : {'5', 'a'}) {
            QTest::keyClick(QApplication::focusWidget(), key);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(updated.wait(10000));
        QCOMPARE(dialog.Cell(3)->text(), QStringLiteral("5a"));
        QVERIFY(!dialog.DifferenceMark(3));
        // Looks into the simulated device itself, since the cell alone could show the typed value
        // without a write.
        QCOMPARE(sim::AdapterAt(0)->FindSlave(0x48)->Memory()[3], uint8_t{0x5A});

        // A register that keeps its value is marked, and says why.
        QVERIFY(!dialog.Running());  // one edit, one write
        // The device ignores this write. The cell must show the 0x55 read back and not the 0x77
        // sent, and it carries the mark until a reader has seen why.
        dialog.WriteRegister(5, 0x77);
        QVERIFY(updated.wait(10000));
        QVERIFY2(dialog.DifferenceMark(5), qPrintable(dialog.Status()->text()));
        QCOMPARE(dialog.Cell(5)->text(), QStringLiteral("55"));
        QCOMPARE(dialog.Cell(5)->toolTip(),
                 QStringLiteral("Register 0x05: wrote 0x77, reads back 0x55."));
        // Said in words to a screen reader, not only in colour.
        QCOMPARE(dialog.Cell(5)->data(Qt::AccessibleDescriptionRole).toString(),
                 dialog.Cell(5)->toolTip());
        // A cell without a difference has no description, so a screen reader speaks up just for
        // the one that needs it.
        QVERIFY(dialog.Cell(3)->data(Qt::AccessibleDescriptionRole).toString().isEmpty());
        // Tab leaves the table; arrows move inside it.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != grid);
        QVERIFY(messages.Texts().empty());
    }

    void registerWatchMarksWhatChanged() {
        ConnectRegisterBench();
        CTalbusView* view = View();
        CRegisterDlg dialog(*view, QStringLiteral("0x90"), frame.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // No larger than the screen's free area, whatever the font: the
        // buttons stay on the screen.
        const QSize available = frame->screen()->availableGeometry().size();
        QVERIFY(dialog.width() <= available.width() && dialog.height() <= available.height());
        CMemoryDlg memoryDialog(*view, QStringLiteral("0x90"), frame.get());
        QVERIFY(memoryDialog.width() <= available.width() &&
                memoryDialog.height() <= available.height());
        dialog.Interval()->setValue(CRegisterDlg::kShortestIntervalMs);
        dialog.PlotList()->setFocus();
        // Two series: register 0x10 as a byte, and with the suffix w the 16-bit value that starts
        // at 0x02.
        QTest::keyClicks(dialog.PlotList(), QStringLiteral("0x10 0x02w"));
        // Leaving the entry takes the list over; the plot has its two series right after it.
        QTest::keyClick(dialog.PlotList(), Qt::Key_Tab);
        QCOMPARE(dialog.Plot()->Series().size(), size_t{2});
        const size_t capturedBefore = view->CapturedBytes();
        QTest::mouseClick(dialog.WatchBox(), Qt::LeftButton);
        QVERIFY(dialog.Watching());
        // The counter moves every 5 ms; the constant registers never do.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.ChangedMark(16), 10000);
        // Register 3 is constant. Its missing mark shows that the marks follow changes and not
        // each poll.
        QVERIFY(!dialog.ChangedMark(3));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.Plot()->SampleCount() >= 3, 10000);
        // Nothing was sent by hand since `capturedBefore` was taken, so any growth would come from
        // the polls.
        QCOMPARE(view->CapturedBytes(), capturedBefore);  // polls stay out of the capture
        QTemporaryDir folder;
        const QString csv = folder.filePath(QStringLiteral("samples.csv"));
        QVERIFY(dialog.SaveSamples(csv));
        QVERIFY2(dialog.Status()->text().endsWith(QStringLiteral(" saved to ") + csv +
                                                  QStringLiteral(".")),
                 qPrintable(dialog.Status()->text()));
        const QList<QByteArray> lines = Contents(csv).split('\n');
        QCOMPARE(lines.first(), QByteArray("time_ms,0x10,0x02w"));
        QVERIFY(lines.at(1).startsWith("0,"));
        // The low byte comes first: 0x22 at register 2 and 0x33 at register 3 make 0x3322, which
        // is 13090 in decimal.
        QVERIFY(lines.at(1).endsWith(",13090"));  // 0x3322
        // The form stays usable between polls, and another slave ends the watch.
        view->slaveCombo->setCurrentIndex(-1);
        // The watch belongs to the slave it was started on. Clearing the choice ends it, and the
        // status line gives the reason.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Watching(), 10000);
        QVERIFY(dialog.Status()->text().contains(QStringLiteral("the slave changed")));
        QTRY_VERIFY_WITH_TIMEOUT(!view->IsBusy(), 10000);
        QVERIFY(messages.Texts().empty());
    }

    // The plot's axes read evenly in hex and in minutes; a change of the
    // plotted list keeps the samples of the registers that stay.
    void registerPlotAxesAndListChanges() {
        // Input and expected marks of one value axis; `most` is the largest number of steps, not
        // of marks.
        struct ValueCase {
            qint64 low, high;
            int most;
            std::vector<qint64> ticks;
        };
        // Steps are powers of two, so the marks are round in hex, and the axis widens to whole
        // steps around the range. For 0x3300 to 0x3390 a step of 0x20 would need five steps where
        // three are allowed, so 0x40 is taken and the axis ends at 0x33c0.
        for (const ValueCase& c : std::vector<ValueCase>{
                 {0x00, 0xff, 4, {0x00, 0x40, 0x80, 0xc0, 0x100}},
                 {0x12, 0x19, 8, {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}},
                 {0x3300, 0x3390, 3, {0x3300, 0x3340, 0x3380, 0x33c0}},
                 {-3, 5, 2, {-8, 0, 8}},
             }) {
            QCOMPARE(ValueAxis(c.low, c.high, c.most).Ticks(), c.ticks);
        }
        const PlotAxis minutes = TimeAxis(61000, 600000, 6);
        // The time axis keeps its marks inside the range. From 61 s to 600 s a step of one minute
        // would give nine marks; two minutes give five, within the six allowed.
        QCOMPARE(minutes.step, qint64{120000});
        QCOMPARE(minutes.Ticks(), (std::vector<qint64>{120000, 240000, 360000, 480000, 600000}));
        QCOMPARE(TimeLabel(600000, minutes.step), QStringLiteral("10:00"));
        // The step decides the form of the label: whole seconds and up read as minutes and
        // seconds, and a step below one second gives decimals.
        QCOMPARE(TimeLabel(65000, 5000), QStringLiteral("1:05"));
        QCOMPARE(TimeLabel(1500, 500), QStringLiteral("1.5 s"));
        QCOMPARE(TimeAxis(0, 2000, 4).step, qint64{1000});
        QCOMPARE(ValueLabel(0x1a, false), QStringLiteral("0x1a"));
        // The second argument asks for a 16-bit value, printed with four digits.
        QCOMPARE(ValueLabel(0x1a, true), QStringLiteral("0x001a"));

        RegisterPlot plot;
        plot.resize(400, 200);
        // Each entry is a register and whether it is read as a 16-bit value.
        plot.SetSeries({{0x10, false}, {0x02, true}});
        std::vector<std::optional<uint8_t>> registers(256, uint8_t{0});
        registers[0x02] = 0x22;
        registers[0x03] = 0x33;
        for (int i = 0; i < 3; ++i) {
            registers[0x10] = static_cast<uint8_t>(0x10 + i);
            // The samples are taken at 1000, 1500 and 2000 ms. The plot counts from the first one,
            // so texts and file show 0, 500 and 1000.
            plot.Add(1000 + 500 * i, registers);
        }
        QCOMPARE(plot.accessibleDescription(),
                 QStringLiteral("0x10 = 0x12 (0x10 to 0x12), 0x02w = 0x3322; from 0.0 s to 1.0 s"));
        // 0x10 stays with its samples, 0x20 begins now, the time goes on.
        plot.SetSeries({{0x20, false}, {0x10, false}});
        QCOMPARE(plot.SampleCount(), size_t{3});
        plot.Add(2500, registers);
        // The samples taken before 0x20 was plotted have an empty cell for it, not a zero. The
        // sample at 2500 ms stands at 1500, and the columns follow the new order of the list. The
        // values are decimal: 0x10 to 0x12 read 16 to 18.
        QCOMPARE(QString::fromStdString(plot.Csv()),
                 QStringLiteral("time_ms,0x20,0x10\n0,,16\n500,,17\n1000,,18\n1500,0,18\n"));
        plot.SetOwnScales(true);
        QVERIFY(!plot.grab().isNull());  // paints both ways without a fault
        plot.SetSeries({});
        // With no series left the samples are dropped too, so a new list starts at time 0.
        QCOMPARE(plot.SampleCount(), size_t{0});
    }

    // A combo box's choice made in its list by keys is taken; once the list
    // is closed none of its items says it is focused.
    void closedComboBoxListHasNoFocusedItem() {
        QComboBox combo;
        combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        combo.setCurrentIndex(-1);
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        // Two rounds, because closing clears the view's current item: the second one checks that
        // opening sets it again to the entry chosen.
        for (int round = 0; round < 2; ++round) {
            combo.showPopup();
            QTRY_VERIFY(combo.view()->isVisible());
            if (round == 1) {  // open again at the item chosen
                QCOMPARE(combo.view()->currentIndex().row(), 1);
            }
            QTest::keyClick(combo.view(), Qt::Key_Home);
            // Home and then Down lead to row 1 from any starting row, so both rounds pick "b".
            QTest::keyClick(combo.view(), Qt::Key_Down);
            QTest::keyClick(combo.view(), Qt::Key_Return);
            QCOMPARE(combo.currentIndex(), 1);
            QTRY_VERIFY(!combo.view()->currentIndex().isValid());
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo.view());
            for (int i = 0; i < list->childCount(); ++i) {
                QVERIFY(!list->child(i)->state().focused);
            }
        }
    }

    // Run Script's file dialog opens in a folder that is there, the one of
    // the last script, with no name typed in for the user.
    void runScriptAsksInAFolderThatIsThere() {
        Connect(0);
        QTemporaryDir folder;
        // This path is never created, so the remembered folder is one that no longer exists.
        const QString gone = folder.filePath(QStringLiteral("gone"));
        QSettings settings(QString::fromLatin1(kSettingsOrganisation),
                           QString::fromLatin1(kSettingsApplication));
        settings.setValue(QStringLiteral("MainFrame/scriptFolder"), gone);
        QCOMPARE(StartFolder(folder.path()), folder.path());
        // A missing folder is replaced by one that exists; which one is left open.
        QVERIFY(StartFolder(gone) != gone && QFileInfo(StartFolder(gone)).isDir());
        QString shownFolder;
        // A text the dialog would not show, so the empty name checked at the end must have been
        // read from the dialog.
        QString shownName = QStringLiteral("unread");
        QTimer::singleShot(0, [&] {
            auto* ask = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(ask != nullptr);
            shownFolder = ask->directory().absolutePath();
            // "fileNameEdit" is the object name inside Qt's own file dialog. A native dialog of
            // the desktop would have no such child.
            auto* name = ask->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            shownName = name->text();
            ask->reject();
        });
        frame->RunScriptAction()->trigger();
        QVERIFY2(QFileInfo(shownFolder).isDir(), qPrintable(shownFolder));
        QCOMPARE(shownName, QString());
        settings.remove(QStringLiteral("MainFrame/scriptFolder"));
    }

    // File > Run Script... runs a script through the engine on the runner: its
    // reports in the log, its failed check listed, a click on it selecting
    // the rows it compared; a broken script is one message and runs nothing.
    void scriptRunsFromTheWindowAndListsItsFailedCheck() {
        Connect(0);
        CTalbusView* view = View();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("board.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "select 0xA0\n"
            "write 00\n"
            "read 4\n"
            "expect \"10 11 ?? 13\"\n"
            "repeat 2\n"
            "  delay 1\n"
            "end\n"
            "write 04\n"
            "read 2\n"
            "expect \"ff 00\"\n"
            "print hello\n"
            "transfer \"w1@0x50 0x00 r2\"\n"
            "expect \"10 11\"\n");
        file.close();
        QVERIFY(frame->RunScriptAction()->isEnabled());
        QCOMPARE(frame->RunScriptAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        const size_t rowsBefore = view->LogModel().Log().RowCount();
        frame->RunScriptFile(path);
        QVERIFY(view->IsBusy());
        QVERIFY(!frame->RunScriptAction()->isEnabled());  // no second command meanwhile
        Idle();
        ScriptPanel* panel = frame->Scripts();
        QVERIFY(frame->ScriptDock()->isVisible());
        QCOMPARE(panel->FailureCount(), 1);
        QCOMPARE(panel->Summary()->text(), QStringLiteral("board.txt: Checks: 2 passed, 1 failed"));
        QListWidgetItem* failure = panel->List()->item(0);
        // The line number counts from 1 and the byte from 0: byte 0 is ff as expected, and byte 1
        // is ff instead of 00.
        QCOMPARE(failure->text(),
                 QStringLiteral("Failed: board.txt line 10: expected ff 00, got ff ff (byte 1)"));
        QCOMPARE(panel->List()->item(1)->text(), QStringLiteral("hello"));
        // A transfer's reads as i2ctransfer prints them, and expect after it.
        QCOMPARE(panel->List()->item(2)->text(), QStringLiteral("0x10 0x11"));
        // The verdict is the list's last item, and what the window announces.
        QCOMPARE(panel->List()->item(panel->List()->count() - 1)->text(), panel->Summary()->text());
        QTRY_COMPARE(frame->ResultStatus()->accessibleName(), panel->Summary()->text());
        QVERIFY(messages.shown.empty());
        const TransferLog& log = view->LogModel().Log();
        QVERIFY(log.RowCount() > rowsBefore + 8);
        // A click on the failure selects the read's rows.
        const QRect place = panel->List()->visualItemRect(failure);
        QTest::mouseClick(panel->List()->viewport(), Qt::LeftButton, {}, place.center());
        const std::vector<int> selected = view->reportList->SelectedRows();
        QVERIFY(!selected.empty());
        // Among the selected rows one must be the read that failed.
        bool readRow = false;
        for (int row : selected) {
            readRow = readRow || (log.Cell(static_cast<size_t>(row), 0) == "Read" &&
                                  log.Cell(static_cast<size_t>(row), 2) == "ff ff ");
            // Only that read's rows and its separator: none of the writes
            // before it.
            const std::string type = log.Cell(static_cast<size_t>(row), 0);
            QVERIFY2(type == "Read" || type.empty(), type.c_str());
        }
        QVERIFY(readRow);
        // The item the user stood on is said to be focused only while the
        // list has the focus, and is where the user is again on coming back.
        QListWidget* list = panel->List();
        frame->activateWindow();
        list->setFocus();
        list->setCurrentRow(0);
        // The same interface is asked three times: with the focus in the list, after it has left,
        // and after its return.
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(list)->child(0);
        QVERIFY(item != nullptr && item->state().focused);
        view->slaveCombo->setFocus();
        QVERIFY(!item->state().focused);
        list->setFocus();
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(item->state().focused);

        // A script that cannot run says where and touches nothing.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("read 1\nend\n");
        file.close();
        const size_t rows = log.RowCount();
        frame->RunScriptFile(path);
        QVERIFY(!view->IsBusy());
        QCOMPARE(messages.shown.size(), size_t{1});
        QCOMPARE(QString::fromStdString(messages.shown[0].text),
                 path + QStringLiteral(" line 2: end without a repeat"));
        QCOMPARE(log.RowCount(), rows);

        // Tools > Replay Log... on a log saved here: every read as it was,
        // the transfer's among them.
        const QString saved = folder.filePath(QStringLiteral("saved.csv"));
        QVERIFY(Saved(saved, LogFormat::Csv));
        // Replaying turns each read in the log into a check against the device. The script made
        // three reads and its writes set addresses without storing data, so the device answers as
        // before and all three pass.
        frame->ReplayLogFile(saved);
        Idle();
        QCOMPARE(panel->FailureCount(), 0);
        QVERIFY2(panel->Summary()->text().startsWith(
                     QStringLiteral("saved.csv: Checks: 3 passed, 0 failed")),
                 qPrintable(panel->Summary()->text()));
    }

    // Cancels a memory write while it runs, from inside a progress signal, and checks that the
    // dialog, the log and the device agree on how far it came.
    void memoryWriteNeverStopsWithoutAWord() {
        sim::Install(sim::LoadBenchFile(TALBUS_MEMORY_BENCH).bench);
        Connect(0);
        CTalbusView* view = View();
        view->slaveCombo->setCurrentIndex(view->slaveCombo->findText(QStringLiteral("0xA0")));
        view->OnCbnSelchangeSlave();
        QTemporaryDir folder;
        const QString imagePath = folder.filePath(QStringLiteral("img.bin"));
        QFile out(imagePath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // 32768 bytes are the 512 pages of 64 bytes of a 24C256. One value throughout makes the
        // written bytes easy to count.
        out.write(QByteArray(32768, '\x5a'));
        out.close();

        CMemoryDlg dialog(*view, QStringLiteral("0xA0"), frame.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.PartList()->setCurrentText(QStringLiteral("24C256"));
        QSignalSpy ended(&dialog, &CMemoryDlg::CommandEnded);
        bool escaped = false;
        QString dumpWhileWriting;
        QString barWhileWriting;
        QString textWhileWriting;
        connect(view, &CTalbusView::ProgressShown, &dialog, [&](const QString& text) {
            // The blank after the 5 keeps "page 50" and the like from matching, and `escaped` lets
            // Escape be sent once.
            if (!escaped && text.startsWith(QStringLiteral("Writing page 5 "))) {
                escaped = true;
                dumpWhileWriting = dialog.ByteView()->toPlainText();
                // The bar counts the pages the text names.
                barWhileWriting = QStringLiteral("Writing page %1 of %2")
                                      .arg(dialog.Progress()->value())
                                      .arg(dialog.Progress()->maximum());
                textWhileWriting = text;
                // The dump, the bar and the text are all copied before the key is sent, so they
                // belong to the same moment of the write.
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
        });
        dialog.WriteFromFile(imagePath);
        QVERIFY(ended.wait(20000));
        QVERIFY(escaped);
        QVERIFY(dialog.isVisible());
        QCOMPARE(barWhileWriting, textWhileWriting);
        // The dump filled in as the part was read and the pages written.
        QVERIFY2(dumpWhileWriting.contains(
                     QStringLiteral("0000: 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a")),
                 qPrintable(dumpWhileWriting.left(400)));
        // The last line still shows the old content of the part, since the write has reached page
        // 5 and not the end.
        QVERIFY(dumpWhileWriting.contains(
            QStringLiteral("7ff0: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff")));
        QVERIFY2(dialog.Summary()->text().contains(QStringLiteral("; cancelled after page ")),
                 qPrintable(dialog.Summary()->text()));
        QVERIFY(dialog.Summary()->text().contains(QStringLiteral("hold the new image.")));
        // The part is remembered for this adapter and address, for no other.
        CMemoryDlg same(*view, QStringLiteral("0xA0"), frame.get());
        QCOMPARE(same.PartList()->currentText(), QStringLiteral("24C256"));
        CMemoryDlg other(*view, QStringLiteral("0xA2"), frame.get());
        // Entry 0 is what a dialog for another address starts with, when no part has been stored
        // for it.
        QCOMPARE(other.PartList()->currentIndex(), 0);
        const QStringList rows = Rows(*view);
        QVERIFY2(std::any_of(rows.begin(), rows.end(),
                             [](const QString& row) {
                                 return row.startsWith(QStringLiteral("I\u00B2C||Memory: ")) &&
                                        row.contains(QStringLiteral("cancelled after page"));
                             }),
                 qPrintable(rows.join(QLatin1Char('\n'))));
        // No page is torn: whole pages of the new image, the rest as it was.
        const std::vector<uint8_t>& memory = sim::AdapterAt(0)->FindSlave(0x50)->Memory();
        const auto changed = std::count(memory.begin(), memory.end(), 0x5a);
        QVERIFY(changed > 0);
        // Pages have 64 bytes, so a count that is not a multiple of 64 would mean a page written
        // in part.
        QCOMPARE(changed % 64, 0);
        // With no command running Escape closes the dialog; while one ran, the same key cancelled
        // it.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    // Tools > Memory...: a write asks first and lands in the part, a verify
    // marks what differs, a read saves the file; No writes nothing.
    void memoryDialog() {
        sim::Install(sim::LoadBenchFile(TALBUS_MEMORY_BENCH).bench);
        Connect(0);
        CTalbusView* view = View();
        QVERIFY(frame->MemoryAction()->isEnabled());
        view->slaveCombo->setCurrentIndex(view->slaveCombo->findText(QStringLiteral("0xA0")));
        view->OnCbnSelchangeSlave();
        QTemporaryDir folder;
        QByteArray image(32768, '\0');
        for (int i = 0; i < image.size(); ++i) {
            // Multiplying by 37 makes neighbours differ, and i / 256 makes each block of 256 bytes
            // differ from the one before, so a page written to the wrong place shows. Byte 0x123,
            // for example, is 291 * 37 + 1 = 10768, whose low byte is 0x10.
            image[i] = static_cast<char>(i * 37 + i / 256);
        }
        const QString imagePath = folder.filePath(QStringLiteral("img.bin"));
        QFile out(imagePath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(image);
        out.close();

        CMemoryDlg dialog(*view, QStringLiteral("0xA0"), frame.get());
        dialog.show();
        dialog.PartList()->setCurrentText(QStringLiteral("24C256"));
        QSignalSpy ended(&dialog, &CMemoryDlg::CommandEnded);
        dialog.WriteFromFile(imagePath);
        QVERIFY(dialog.Running());
        QVERIFY(ended.wait(20000));
        // The recorder had no answer set, and its default let the write go on. The text tells the
        // user how much will change before anything does.
        QCOMPARE(messages.Texts().back(),
                 std::string("Write 512 changed pages of 512 to the 24C256 at 0xA0?"));
        // Refers to the simulated part's memory itself, so the later comparisons see its state at
        // that time without fetching it again.
        const std::vector<uint8_t>& memory = sim::AdapterAt(0)->FindSlave(0x50)->Memory();
        QVERIFY(QByteArray(reinterpret_cast<const char*>(memory.data()), 32768) == image);
        QVERIFY2(dialog.Summary()->text().startsWith(QStringLiteral("Memory: 512 of 512 pages")),
                 qPrintable(dialog.Summary()->text()));

        QByteArray changed = image;
        // Inverts one byte, so every bit of it differs: 0x10 in the part against 0xef in the file.
        changed[0x123] = static_cast<char>(~changed[0x123]);
        const QString changedPath = folder.filePath(QStringLiteral("changed.bin"));
        QFile second(changedPath);
        QVERIFY(second.open(QIODevice::WriteOnly));
        second.write(changed);
        second.close();
        messages.shown.clear();
        dialog.VerifyWithFile(changedPath);
        QVERIFY(ended.wait(20000));
        // The checksum is that of the file compared with, worked out here from the same bytes.
        QCOMPARE(dialog.Summary()->text(),
                 QStringLiteral("Memory: 32768 bytes verified, 1 differ, at 0x0123, file ") +
                     QString::fromStdString(CrcText(
                         Crc32(reinterpret_cast<const uint8_t*>(changed.constData()), 32768))) +
                     QStringLiteral(". File: changed.bin."));
        // The result lines stand below the dump, never over it, however
        // narrow and low the dialog is made.
        for (const QSize size : {dialog.size(), QSize(1, 1)}) {
            // The size of 1 x 1 cannot be had and brings the dialog down to its smallest size,
            // where an overlap would be most likely.
            dialog.resize(size);
            QApplication::processEvents();
            const QRect dump = dialog.ByteView()->geometry();
            for (const QWidget* line : {static_cast<QWidget*>(dialog.Summary()),
                                        static_cast<QWidget*>(dialog.ByteLine())}) {
                QVERIFY2(line->geometry().top() >= dump.bottom() &&
                             dialog.rect().contains(line->geometry()),
                         qPrintable(line->objectName()));
            }
        }
        // One differing byte gives one mark.
        QCOMPARE(dialog.ByteView()->extraSelections().size(), 1);
        QVERIFY(dialog.ByteView()->toPlainText().contains(QStringLiteral("0120:")));
        // The difference in a colour of its own, not the selection's.
        const QTextEdit::ExtraSelection mark = dialog.ByteView()->extraSelections().first();
        QVERIFY(mark.format.background().color() !=
                dialog.ByteView()->palette().color(QPalette::Highlight));
        // The cursor starts at it, and says it in words.
        const QString byteText =
            QStringLiteral("0x0123: %1, file has %2")
                .arg(static_cast<uint8_t>(image[0x123]), 2, 16, QLatin1Char('0'))
                .arg(static_cast<uint8_t>(changed[0x123]), 2, 16, QLatin1Char('0'))
                .toUpper()
                .replace(QStringLiteral("0X"), QStringLiteral("0x"))
                .replace(QStringLiteral("FILE HAS"), QStringLiteral("file has"));
        // For this image the text is "0x0123: 10, file has EF". toUpper() above is for the digits,
        // and the two replacements put the words back.
        QCOMPARE(dialog.ByteLine()->text(), byteText);
        QCOMPARE(dialog.ByteView()->accessibleDescription(), byteText);
        // F3 and Shift+F3 find no other; Ctrl+G goes anywhere.
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // With a single difference F3 stays where it is. From 0x10 it goes forward to it, and
        // Shift+F3 goes back to it from 0x7000.
        QTest::keyClick(dialog.ByteView(), Qt::Key_F3);
        QCOMPARE(dialog.ByteView()->Current(), std::optional<uint32_t>(0x123));
        QVERIFY(dialog.ByteView()->GoTo(0x10));
        QTest::keyClick(dialog.ByteView(), Qt::Key_F3);
        QCOMPARE(dialog.ByteView()->Current(), std::optional<uint32_t>(0x123));
        QVERIFY(dialog.ByteView()->GoTo(0x7000));
        QTest::keyClick(dialog.ByteView(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(dialog.ByteView()->Current(), std::optional<uint32_t>(0x123));
        // Ctrl+G opens a modal input dialog, so its answer is queued before the key is sent.
        QTimer::singleShot(0, [] {
            auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(ask != nullptr);
            ask->setTextValue(QStringLiteral("0x4567"));
            ask->accept();
        });
        QTest::keyClick(dialog.ByteView(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(dialog.ByteView()->Current(), std::optional<uint32_t>(0x4567));
        // A byte is two hex digits in the dump, and the cursor selects just these.
        QVERIFY(dialog.ByteView()->textCursor().selectedText().size() == 2);

        // The next question is answered No. The command still ends with CommandEnded, so the wait
        // works as for a write that was made.
        messages.answers = {MessageAnswer::No};
        dialog.WriteFromFile(changedPath);
        QVERIFY(ended.wait(20000));
        QVERIFY(QByteArray(reinterpret_cast<const char*>(memory.data()), 32768) ==
                image);  // nothing written

        const QString readPath = folder.filePath(QStringLiteral("back.hex"));
        dialog.ReadToFile(readPath);
        QVERIFY(ended.wait(20000));
        QFile back(readPath);
        QVERIFY(back.open(QIODevice::ReadOnly));
        // The suffix .hex chose Intel HEX. Parsing the file and comparing the bytes checks the
        // contents without depending on how the lines are laid out.
        const auto read = ParseIntelHex(back.readAll().toStdString(), 32768);
        QVERIFY2(read.Ok(), read.Error().c_str());
        QVERIFY(QByteArray(reinterpret_cast<const char*>(read->bytes.data()), 32768) == image);
        // The picker's type wins over the suffix; the note beside the parts.
        const QString rawPath = folder.filePath(QStringLiteral("raw.hex"));
        // The same suffix again, but with the format given: the file must hold the raw bytes.
        dialog.ReadToFile(rawPath, MemoryFormat::Raw);
        QVERIFY(ended.wait(20000));
        QFile raw(rawPath);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.readAll() == image);
        QVERIFY(dialog.PartNote()->text().contains(QStringLiteral("second address byte")));
        QCOMPARE(dialog.PartList()->accessibleDescription(), dialog.PartNote()->text());
        Idle();
    }

    // The bus map beside the form: the scan's addresses filled, one click on
    // a filled cell selects that slave, the selected one outlined, names and
    // tips for screen readers; Disconnect empties it.
    void busMapSelectsWithOneClick() {
        BusMapView* map = frame->BusMap();
        QVERIFY(frame->BusMapDock()->isVisible());
        Connect(1);
        // The map is indexed by 7-bit address, while the slave list beside it shows the 8-bit
        // form.
        QVERIFY(map->Map().found[0x20] && map->Map().found[0x21]);
        QCOMPARE(std::count(map->Map().found.begin(), map->Map().found.end(), true), 2);
        // The scan's 127 probes cover 0x01 to 0x7F; address 0 is left out.
        QVERIFY(map->Map().probed[0x7F] && !map->Map().probed[0x00]);
        QCOMPARE(map->Cell(0x21)->text(), QStringLiteral("21"));
        // "--" stands for an address that was probed and gave no answer. Such a cell is disabled,
        // so it can be neither clicked nor reached by Tab.
        QCOMPARE(map->Cell(0x22)->text(), QStringLiteral("--"));
        QVERIFY(!map->Cell(0x22)->isEnabled());
        QVERIFY(map->Cell(0x21)->toolTip().startsWith(
            QStringLiteral("0x21 (8-bit 0x42): commonly PCF8574")));
        QCOMPARE(View()->slaveCombo->currentIndex(), -1);

        QTest::mouseClick(map->Cell(0x21), Qt::LeftButton);
        QCOMPARE(View()->slaveCombo->currentText(), QStringLiteral("0x42"));
        // The click goes all the way: the list shows the slave and the address used for transfers
        // has changed with it.
        QCOMPARE(View()->adapter.slaveAddress, uint8_t{0x42});
        QVERIFY(map->Cell(0x21)->accessibleName().endsWith(QStringLiteral(", selected")));
        QVERIFY(map->Cell(0x21)->styleSheet().contains(QStringLiteral("border: 2px solid")));
        QVERIFY(!map->Cell(0x20)->styleSheet().contains(QStringLiteral("border: 2px solid")));
        // By keyboard: Space on a cell selects it; moving on selects nothing.
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        map->Cell(0x20)->setFocus();
        QTest::keyClick(map->Cell(0x20), Qt::Key_Space);
        QCOMPARE(View()->slaveCombo->currentText(), QStringLiteral("0x40"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab goes from 0x20 straight to 0x21, the next enabled cell. The slave stays 0x40, since
        // moving the focus selects nothing.
        QCOMPARE(QApplication::focusWidget(), map->Cell(0x21));
        QCOMPARE(View()->slaveCombo->currentText(), QStringLiteral("0x40"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), map->Cell(0x20));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // Before the first filled cell comes the last control of the form, so the map follows the
        // form in the Tab order.
        QCOMPARE(QApplication::focusWidget(), View()->ControlNamed("clearLogButton"));
        QCOMPARE(View()->slaveCombo->currentText(), QStringLiteral("0x40"));
        // Picking in the list outlines there too.
        View()->slaveCombo->setCurrentIndex(0);
        // Entry 0 of the list is 0x40, slave 0x20. The map is told of the choice although it was
        // not made there.
        QVERIFY(map->Cell(0x20)->accessibleName().endsWith(QStringLiteral(", selected")));

        frame->DisconnectAction()->trigger();
        QCOMPARE(std::count(map->Map().found.begin(), map->Map().found.end(), true), 0);
        QCOMPARE(map->Cell(0x21)->text(), QString());

        // An address a kernel driver holds reads UU, as in i2cdetect, and
        // says why.
        map->ShowMap(BusMap::FromScan({0x90, 0xA0}, {0x48}, 0x08, 0x77));
        // The found addresses are given in 8-bit form and the held ones in 7-bit form: 0x90 is the
        // same slave as 0x48. Being held wins over being found, so the cell reads UU.
        QCOMPARE(map->Cell(0x48)->text(), QStringLiteral("UU"));
        QCOMPARE(map->Cell(0x50)->text(), QStringLiteral("50"));
        QVERIFY(map->Cell(0x48)->toolTip().contains(QStringLiteral("TALBUS_I2C_FORCE")));
        QVERIFY(map->Cell(0x48)->accessibleName().contains(QStringLiteral("kernel driver")));
        map->ShowMap(BusMap{});
    }

    void deviceDialog() {
        RecordingMessages shown;
        // A recorder of its own counts this test's messages apart from the window's. The index -1
        // means that no device was in use before, so none is preselected.
        CDeviceDlg dialog(SimulatedFunctions(), shown, -1, frame.get());
        dialog.OnInitDialog();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Quorvex"));
        QCOMPARE(dialog.DeviceList()->count(), 2);
        QCOMPARE(dialog.DeviceList()->itemText(1), QStringLiteral("QVX-H - W2 (Rev.: 5)"));
        QCOMPARE(dialog.DeviceList()->currentIndex(), -1);
        QCOMPARE(dialog.SpeedList()->currentText(), QStringLiteral("100 kBit/s"));
        QCOMPARE(dialog.SearchButton()->text(), QStringLiteral("  Search"));
        QCOMPARE(dialog.OkButton()->text(), QStringLiteral("  OK"));
        QVERIFY(!dialog.OkButton()->icon().isNull());
        // Neither default nor auto-default: Return pressed in a list must not reach OK, which the
        // part with the keys below checks.
        QVERIFY(!dialog.OkButton()->isDefault() && !dialog.OkButton()->autoDefault());

        // open() shows the dialog without blocking, so the clicks can follow in plain order and
        // need no timer.
        dialog.open();
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);  // nothing chosen: asks
        QCOMPARE(shown.shown.size(), size_t{1});
        QCOMPARE(shown.shown[0].buttons, MessageButtons::YesNo);
        // Yes is the answer to the question whether to leave without a device, so the dialog ends
        // as cancelled.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));  // Yes cancels

        CDeviceDlg second(SimulatedFunctions(), shown, 1, frame.get());
        second.OnInitDialog();
        QCOMPARE(second.DeviceList()->currentIndex(), 1);
        second.SpeedList()->setCurrentIndex(4);
        second.open();
        QTest::mouseClick(second.OkButton(), Qt::LeftButton);
        QCOMPARE(second.result(), int(QDialog::Accepted));
        // The dialog's logic holds the result after OK: the text of the device, and the adapter
        // opened, set to the chosen speed and switched on.
        const DeviceSelectionResult result = second.Logic().Result(true);
        QCOMPARE(QString::fromStdString(result.deviceText), QStringLiteral("QVX-H - W2 (Rev.: 5)"));
        QCOMPARE(sim::AdapterAt(1)->Speed(), 4);
        QVERIFY(sim::AdapterAt(1)->I2COn());

        // Enter presses the focused button as Space does; on a list it does nothing.
        CDeviceDlg byKeys(SimulatedFunctions(), shown, -1, frame.get());
        byKeys.OnInitDialog();
        byKeys.open();
        QVERIFY(QTest::qWaitForWindowExposed(&byKeys));
        // The recorder already holds the question from the first dialog, so the new one is counted
        // from here.
        const size_t before = shown.shown.size();
        byKeys.OkButton()->setFocus();
        QTest::keyClick(byKeys.OkButton(), Qt::Key_Return);  // nothing chosen: asks
        QCOMPARE(shown.shown.size(), before + 1);
        QCOMPARE(byKeys.result(), int(QDialog::Rejected));
        // The same dialog is opened again after it was rejected, and it has to work as before.
        byKeys.open();
        byKeys.DeviceList()->setCurrentIndex(0);
        byKeys.DeviceList()->setFocus();
        // The Enter key of the keypad has a code of its own, so it is tried besides Return.
        QTest::keyClick(byKeys.DeviceList(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(byKeys.isVisible());
        byKeys.SearchButton()->setFocus();
        QTest::keyClick(byKeys.SearchButton(), Qt::Key_Enter, Qt::KeypadModifier);
        // A search clears the choice made just before, which shows that the button was really
        // pressed.
        QCOMPARE(byKeys.DeviceList()->currentIndex(), -1);  // searched again
        QVERIFY(byKeys.isVisible());
        byKeys.DeviceList()->setCurrentIndex(0);
        byKeys.OkButton()->setFocus();
        QTest::keyClick(byKeys.OkButton(), Qt::Key_Return);
        QCOMPARE(byKeys.result(), int(QDialog::Accepted));
        QVERIFY(sim::AdapterAt(0)->I2COn());
        // After OK the open adapter is in the hands of the dialog's caller, so the test closes it.
        // The last part needs it switched off at the start to show that Escape does not switch it
        // on.
        sim::Functions().closeAll(byKeys.Logic().Result(true).openHandle);

        CDeviceDlg third(SimulatedFunctions(), shown, 0, frame.get());
        third.OnInitDialog();
        third.open();
        // A device was preselected this time, and still Escape leaves without opening it.
        QTest::keyClick(&third, Qt::Key_Escape);
        QCOMPARE(third.result(), int(QDialog::Rejected));
        QVERIFY(!sim::AdapterAt(0)->I2COn());
    }
};

// Makes the main function with a QApplication and runs the slots. The class with Q_OBJECT stands
// in this source file and not in a header, so moc's output has to be included below it.
QTEST_MAIN(WidgetTest)
#include "WidgetTest.moc"
