// The window while a command runs off its thread: the longest gap between two
// turns of its event loop (the largest interval of a 5 ms timer), and for a
// silent adapter the time from Cancel to the command's end.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/CMainFrame.h"
#include "app/CTalbusDoc.h"
#include "bus/HexText.h"
#include "bus/Messages.h"
#include "connection/MemoryDeviceDialog.h"
#include "launch/LibraryChoice.h"
#include "sim/SimLibrary.h"
#include "ui/CHexEdit.h"
#include "ui/CRegisterDlg.h"
#include "ui/CTalbusView.h"
#include "ui/RegisterPlot.h"

namespace {

// Answers Ok at once and shows nothing, so a command that raises a message cannot hold up a run by
// waiting for a user.
class Answered : public MessagePort {
public:
    MessageAnswer ShowMessage(const std::string&, const std::string&, MessageIcon,
                              MessageButtons) override {
        return MessageAnswer::Ok;
    }
};

// Both values are in milliseconds. cancelToEndMs stays 0 when no cancel was sent, and Report then
// leaves its counter out.
struct Measured {
    double maxGapMs = 0;
    double cancelToEndMs = 0;
};

// Runs the window's event loop while `start`'s command runs; cancels it after
// `cancelAfterMs` when that is above zero.
Measured WhileRunning(CTalbusView& view, const std::function<void()>& start, double cancelAfterMs) {
    Measured measured;
    QElapsedTimer clock;
    clock.start();
    // The first gap is counted from here, so time that start() itself spends on the window's
    // thread is measured too.
    qint64 lastTickNs = clock.nsecsElapsed();
    QTimer timer;
    // Qt's default coarse timer may shift its timeouts by some percent; the precise type keeps
    // that drift out of the gaps.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    // Ticks at 5, 10 and 48 ms give gaps of 5, 5 and 38, so maxGapMs becomes 38. A loop that is
    // never held up reads about 5, the timer's own interval, not 0.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        measured.maxGapMs = std::max(measured.maxGapMs, (now - lastTickNs) / 1e6);
        lastTickNs = now;
    });
    timer.start();
    start();
    qint64 cancelledAtNs = -1;
    // The view must already be busy when start() returns; otherwise the loop is skipped and only
    // the time of start() is measured. The 20 ms limit brings control back between events, so that
    // the cancel time and IsBusy are checked again.
    while (view.IsBusy()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // cancelledAtNs doubles as the flag: it is -1 until the cancel is sent, so Cancel is
        // called once. The time is taken before the call, which makes the cost of Cancel itself
        // part of cancelToEndMs.
        if (cancelAfterMs > 0 && cancelledAtNs < 0 && clock.nsecsElapsed() / 1e6 > cancelAfterMs) {
            cancelledAtNs = clock.nsecsElapsed();
            view.Cancel();
        }
    }
    const qint64 endNs = clock.nsecsElapsed();
    // The stretch from the last turn to the command's end counts as a gap too.
    measured.maxGapMs = std::max(measured.maxGapMs, (endNs - lastTickNs) / 1e6);
    if (cancelledAtNs >= 0) {
        measured.cancelToEndMs = (endNs - cancelledAtNs) / 1e6;
    }
    return measured;
}

// A main window on a simulated bench with one adapter, usable without a person. The frame is
// declared last and so destroyed first, while the document and the message port handed to it and
// its view still exist.
struct Window {
    explicit Window(const std::string& adapterJson) {
        sim::Install(
            sim::ParseBench(R"({"time_scale": 1, "adapters": [)" + adapterJson + "]}", "bench")
                .bench);
        frame = std::make_unique<CMainFrame>(document, SimulatedFunctions());
        View().SetMessagePort(&messages);
        // The callback returns true without touching the dialog, so choosing a device needs no
        // user input.
        View().SetDeviceSelector([this](int deviceIndex) {
            return RunMemoryDeviceSelection(SimulatedFunctions(), messages, deviceIndex,
                                            [](MemoryDeviceDialog&) { return true; });
        });
        View().OnInitialUpdate();
        frame->show();
    }
    CTalbusView& View() { return *frame->View(); }
    // Returns when the view is no longer busy, so the command measured next does not overlap with
    // connecting. The gaps of this phase are dropped, and the 0 means no cancel.
    void Connect() {
        WhileRunning(
            View(), [this] { View().OnConnect(); }, 0);
    }

    CTalbusDoc document;
    Answered messages;
    std::unique_ptr<CMainFrame> frame;
};

void Report(benchmark::State& state, const Measured& m) {
    state.counters["max_gap_ms"] = m.maxGapMs;
    if (m.cancelToEndMs > 0) {
        state.counters["cancel_to_end_ms"] = m.cancelToEndMs;
    }
}

// A scan of an adapter that never answers: every probe waits the full 1000 ms.
void BM_WindowSilentScan(benchmark::State& state) {
    // OnConnect is itself the measured command here, so Window::Connect is not used. At 1000 ms a
    // probe, the cancel at 5000 ms comes about five timeouts in; waiting out 127 probes would take
    // some two minutes.
    for (auto _ : state) {
        Window window(R"({"product_id": "0x1504", "serial": "MUTE", "faults": {"silent": true},
                          "slaves": [{"address": "0x50"}]})");
        Report(state, WhileRunning(
                          window.View(), [&] { window.View().OnConnect(); }, 5000));
    }
}
BENCHMARK(BM_WindowSilentScan)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

constexpr const char* kEepromAt1ms =
    R"({"product_id": "0x1504", "serial": "E", "latency_ms": 1,
        "slaves": [{"address": "0x50", "size": 65536}]})";

// Building and connecting the window fall inside the timed loop, so the iteration time covers more
// than the Send. max_gap_ms covers the Send alone.
void BM_WindowSend1023Bytes(benchmark::State& state) {
    for (auto _ : state) {
        Window window(kEepromAt1ms);
        window.Connect();
        std::string text;
        // The cast wraps at 256, so the text runs from 00 to FF and starts over until there are
        // 1023 bytes.
        for (int i = 0; i < kWriteBufferSize - 1; ++i) {
            text += FormatHexByte(static_cast<uint8_t>(i)) + " ";
        }
        window.View().writeEdit->setText(QString::fromStdString(text));
        Report(state, WhileRunning(
                          window.View(), [&] { window.View().OnBnClickedSend(); }, 0));
    }
}
BENCHMARK(BM_WindowSend1023Bytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 1984 is 32 replies of 62 bytes, the largest count a read accepts.
void BM_WindowRead1984Bytes(benchmark::State& state) {
    for (auto _ : state) {
        Window window(kEepromAt1ms);
        window.Connect();
        window.View().countCombo->setCurrentText(QStringLiteral("1984"));
        Report(state, WhileRunning(
                          window.View(), [&] { window.View().OnBnClickedRead(); }, 0));
    }
}
BENCHMARK(BM_WindowRead1984Bytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Saving a log of 10^6 rows in the pattern of Sends: a write report, its
// reply, a separator. It runs in slices on the window's thread.
void BM_SaveLogMillionRows(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Window window(kEepromAt1ms);
        ReportSlot report{};
        report[0] = 0x02;
        report[1] = 0xC3;
        ReportSlot reply{};
        reply[0] = 0x02;
        // 1000000 / 3 + 1 is 333334 rounds of three rows, which makes 1000002 rows.
        for (int i = 0; i < 1000000 / 3 + 1; ++i) {
            window.View().AddReportRow("Write", report);
            window.View().AddReportRow("Read", reply);
            window.View().AddSeparatorRow();
        }
        // Work queued while the rows were added runs here, before the clock resumes, and so is not
        // charged to the save.
        QCoreApplication::processEvents();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("log.csv"));
        // Starts false and changes only through LogSaved, so a save that ends without the signal
        // is reported as an error.
        bool written = false;
        QObject::connect(&window.View(), &CTalbusView::LogSaved,
                         [&written](bool ok) { written = ok; });
        state.ResumeTiming();
        const Measured m = WhileRunning(
            window.View(), [&] { window.View().SaveLog(path, LogFormat::Csv); }, 0);
        state.PauseTiming();
        if (!written) {
            state.SkipWithError("the log was not saved");
        }
        Report(state, m);
        // The size has to be read while folder exists, since QTemporaryDir deletes its contents
        // when it goes out of scope.
        state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveLogMillionRows)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory now, in KiB.
long ResidentKiB() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (statm != nullptr) {
        // The second number is the resident size in pages; the first is read only to get past it.
        // A file that cannot be opened or parsed gives 0.
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    // With 4096-byte pages the factor is 4, so 25600 pages are 102400 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Tools > Registers... watching every 100 ms at 1 ms per report, two
// registers plotted, for TALBUS_WATCH_SECONDS (default 600; every
// TALBUS_WATCH_INTERVAL_MS, default 100): the longest gap
// of the window's event loop, and resident memory after the first 10 s and at
// the end (the samples are kept in a ring).
void BM_WindowWatchRegisters(benchmark::State& state) {
    const char* given = std::getenv("TALBUS_WATCH_SECONDS");
    // atof gives 0 for text that is not a number, and the watch loop then ends at once.
    const double seconds = given != nullptr ? std::atof(given) : 600;
    for (auto _ : state) {
        Window window(R"({"product_id": "0x1506", "serial": "W", "latency_ms": 1,
            "slaves": [{"address": "0x48", "size": 256, "live": [
                {"register": 0, "kind": "wave", "bytes": 2, "low": 5632, "high": 6656,
                 "period_ms": 60000},
                {"register": 16, "kind": "counter", "high": 255, "period_ms": 100}]}]})");
        window.Connect();
        CTalbusView& view = window.View();
        // 0x90 is the bench's 7-bit address 0x48 shifted left by one. The handler is called
        // directly, as QComboBox does not emit activated for an index set from code.
        view.slaveCombo->setCurrentIndex(view.slaveCombo->findText(QStringLiteral("0x90")));
        view.OnCbnSelchangeSlave();
        CRegisterDlg dialog(view, QStringLiteral("0x90"), window.frame.get());
        dialog.show();
        dialog.PlotList()->setText(QString::fromLatin1(
            std::getenv("TALBUS_WATCH_PLOT") ? std::getenv("TALBUS_WATCH_PLOT") : "0x00w 0x10"));
        // setText does not emit editingFinished, so the signal is sent by hand, as if the user had
        // finished typing the list.
        Q_EMIT dialog.PlotList()->editingFinished();
        const char* interval = std::getenv("TALBUS_WATCH_INTERVAL_MS");
        dialog.Interval()->setValue(interval != nullptr ? std::atoi(interval) : 100);
        dialog.SetWatching(true);
        QElapsedTimer clock;
        clock.start();
        qint64 lastTickNs = clock.nsecsElapsed();
        double maxGapMs = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            // The dialog's first showing is not the watch's.
            if (now > 1'000'000'000) {
                // lastTickNs moves on during the first second too, so ticks at 990 and 1030 ms
                // count as a gap of 40, not 1030.
                maxGapMs = std::max(maxGapMs, (now - lastTickNs) / 1e6);
            }
            lastTickNs = now;
        });
        timer.start();
        // 0 means not yet taken. A watch of 10 s or less never takes it, and rss_10s_kib is then
        // reported as 0.
        long early = 0;
        while (clock.elapsed() < seconds * 1000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            if (early == 0 && clock.elapsed() > 10000) {
                early = ResidentKiB();
            }
        }
        dialog.SetWatching(false);
        state.counters["max_gap_ms"] = maxGapMs;
        state.counters["rss_10s_kib"] = static_cast<double>(early);
        state.counters["rss_end_kib"] = static_cast<double>(ResidentKiB());
        state.counters["samples"] = static_cast<double>(dialog.Plot()->SampleCount());
        // A command may still be running after watching is switched off. Events are handled until
        // it ends, so the dialog and the window are not destroyed during it.
        while (view.IsBusy()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
    }
}
// One iteration, because a single pass already lasts ten minutes by default.
BENCHMARK(BM_WindowWatchRegisters)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
