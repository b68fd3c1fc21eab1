// Talbus benchmarks: host cost of the transfers, the transfer log with its view
// against a QStandardItemModel, and the timing of a bus scan.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "chips/Chips.h"
#include "bus/BusCommands.h"
#include "bus/Capture.h"
#include "bus/HexText.h"
#include "bus/MemoryBusForm.h"
#include "bus/MemoryCommands.h"
#include "bus/Messages.h"
#include "bus/OutputFile.h"
#include "bus/Registers.h"
#include "cli/Options.h"
#include "cli/Session.h"
#include "device/I2CAdapter.h"
#include "launch/LibraryChoice.h"
#include "script/ScriptReader.h"
#include "sim/SimLibrary.h"
#include "ui/TransferLogModel.h"
#include "ui/TransferLogView.h"

namespace {

class NoMessages : public MessagePort {
public:
    int shown = 0;
    MessageAnswer ShowMessage(const std::string&, const std::string&, MessageIcon,
                              MessageButtons) override {
        ++shown;
        return MessageAnswer::Ok;
    }
};

// A connected adapter on an in-process bench: one 64 KiB EEPROM at 0x50.
struct Bench {
    explicit Bench(double latencyMs, double timeScale) {
        const sim::BenchResult bench = sim::ParseBench(
            R"({"time_scale": )" + std::to_string(timeScale) +
                R"(, "adapters": [{"product_id": "0x1504", "serial": "B", "latency_ms": )" +
                std::to_string(latencyMs) +
                R"(, "slaves": [{"address": "0x50", "size": 65536}]}]})",
            "bench");
        sim::Install(bench.bench);
        const QvxFunctions& lib = SimulatedFunctions();
        adapter.handle = lib.openAll();
        lib.setTimeout(adapter.handle, kReadTimeoutMs);
        I2CAdapter::EnableI2C(lib, adapter.handle, 0);
        form.slaves = {"0xA0"};
        form.slaveSelection = 0;
    }

    NoMessages messages;
    I2CAdapter adapter{SimulatedFunctions()};
    MemoryBusForm form;
    BusCommands commands{adapter, form, messages};
};

constexpr int kClearEvery = 256;  // keeps the log from growing without end

void ReportRate(benchmark::State& state, int64_t reportsPerCommand) {
    state.counters["reports"] = static_cast<double>(reportsPerCommand);
    state.counters["per_report"] =
        benchmark::Counter(static_cast<double>(reportsPerCommand * state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Send of 1023 data bytes: 17 write reports and 17 replies, with their log rows.
void BM_Send1023Bytes(benchmark::State& state) {
    Bench b(0, 0);
    std::string text;
    for (int i = 0; i < kWriteBufferSize - 1; ++i) {
        text += FormatHexByte(static_cast<uint8_t>(i)) + " ";
    }
    b.form.writeText = text;
    int64_t n = 0;
    for (auto _ : state) {
        b.commands.OnBnClickedSend();
        if (++n % kClearEvery == 0) {
            b.form.ClearLog();
            b.form.history.clear();
        }
    }
    // Once more on an empty log: 17 reports, each with its reply, and the separator.
    b.form.ClearLog();
    b.commands.OnBnClickedSend();
    if (b.messages.shown != 0 || b.form.log.RowCount() != 2 * 17 + 1) {
        state.SkipWithError("the write did not go through");
    }
    ReportRate(state, 2 * 17);
}
BENCHMARK(BM_Send1023Bytes);

// Read of the largest count accepted: one request, 32 replies of 62 bytes.
void BM_ReadLargest(benchmark::State& state) {
    Bench b(0, 0);
    b.form.countText = std::to_string(ReportCapacity(kReportSlotSize));
    int64_t n = 0;
    for (auto _ : state) {
        b.commands.OnBnClickedRead();
        if (++n % kClearEvery == 0) {
            b.form.ClearLog();
        }
    }
    // Once more on an empty log: 32 replies and the separator.
    b.form.ClearLog();
    b.commands.OnBnClickedRead();
    if (b.messages.shown != 0 || b.form.log.RowCount() != kReportSlots + 1) {
        state.SkipWithError("the read did not go through");
    }
    ReportRate(state, 1 + kReportSlots);
}
BENCHMARK(BM_ReadLargest);

// Bus scan: 127 probes and their replies, with the log rows.
void BM_Scan(benchmark::State& state) {
    Bench b(0, 0);
    int64_t n = 0;
    for (auto _ : state) {
        b.commands.OnBnClickedSearch();
        if (++n % kClearEvery == 0) {
            b.form.ClearLog();
        }
    }
    if (b.form.slaves.size() != 1) {
        state.SkipWithError("the scan did not find the slave");
    }
    ReportRate(state, 2 * kProbedAddresses);
}
BENCHMARK(BM_Scan);

// A scan at 2 ms adapter latency in real time: the host should add next to
// nothing to the 127 round trips.
void BM_ScanAt2msLatency(benchmark::State& state) {
    Bench b(2, 1);
    for (auto _ : state) {
        b.commands.OnBnClickedSearch();
    }
    constexpr double kIdealSeconds = kProbedAddresses * 0.002;
    state.counters["ideal_ms"] = kIdealSeconds * 1e3;
}
BENCHMARK(BM_ScanAt2msLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The first adapter of a bench, connected, its log rows dropped as they come.
struct OnBench {
    explicit OnBench(const sim::Bench& bench) {
        sim::Install(bench);
        adapter.handle = lib.openAll();
        lib.setTimeout(adapter.handle, kReadTimeoutMs);
        I2CAdapter::EnableI2C(lib, adapter.handle, 0);
        form.rowAppended = [this](size_t) { form.log.Clear(); };
    }
    ~OnBench() {
        I2CAdapter::DisableI2C(lib, adapter.handle);
        lib.closeAll(adapter.handle);
    }
    OnBench(const OnBench&) = delete;
    OnBench& operator=(const OnBench&) = delete;

    const QvxFunctions& lib = SimulatedFunctions();
    NoMessages messages;
    MemoryBusForm form;
    I2CAdapter adapter{SimulatedFunctions()};
};

// Programming a 24C256 (32 KiB, 512 pages of 64 bytes) on an adapter with
// 1 ms per report round trip and a 5 ms write cycle. The bound: each page two
// round trips and its write cycle, plus reading the memory twice (before, and
// back). An identical image again is measured against one read.
void BM_Memory24C256(benchmark::State& state) {
    const sim::BenchResult bench = sim::ParseBench(
        R"({"time_scale": 1, "adapters": [{"product_id": "0x1506", "serial": "M",
            "latency_ms": 1, "slaves": [{"address": "0x50", "size": 32768, "page": 64,
            "write_cycle_ms": 5}]}]})",
        "memory bench");
    const Result<MemoryLayout> layout = ParseMemoryLayout("24C256");
    MemoryImage image{std::vector<uint8_t>(32768), std::vector<bool>(32768, true)};
    for (size_t i = 0; i < image.bytes.size(); ++i) {
        image.bytes[i] = static_cast<uint8_t>(i * 131 + i / 97);
    }
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from) {
        return std::chrono::duration<double>(Clock::now() - from).count();
    };
    double read = 0;
    double write = 0;
    double rewrite = 0;
    bool ok = true;
    for (auto _ : state) {
        OnBench on(bench.bench);
        NoMessages& messages = on.messages;
        MemoryBusForm& form = on.form;
        I2CAdapter& adapter = on.adapter;
        MemoryCommands memory(adapter, form, form, messages);
        Clock::time_point start = Clock::now();
        ok = memory.Read(*layout, 0xA0).ok && ok;
        read = seconds(start);
        start = Clock::now();
        const MemoryOutcome full = memory.Write(*layout, 0xA0, image);
        write = seconds(start);
        start = Clock::now();
        const MemoryOutcome again = memory.Write(*layout, 0xA0, image);
        rewrite = seconds(start);
        ok = ok && full.ok && full.pagesWritten == 512 && again.ok && again.pagesWritten == 0;
    }
    const double bound = 512 * (2 * 0.001 + 0.005) + 2 * read;
    state.counters["ok"] = ok ? 1 : 0;
    state.counters["read_ms"] = read * 1e3;
    state.counters["write_ms"] = write * 1e3;
    state.counters["bound_ms"] = bound * 1e3;
    state.counters["write_per_bound"] = write / bound;
    state.counters["rewrite_ms"] = rewrite * 1e3;
    state.counters["rewrite_per_read"] = rewrite / read;
}
BENCHMARK(BM_Memory24C256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A dump of 256 registers on an adapter with 1 ms per report round trip, in
// each mode (b, w, c, i). The bound: its round trips at 1 ms each (a register
// read is a write report and a read request; mode c writes once, then reads
// each register; mode i reads blocks of 32).
void BM_Dump256(benchmark::State& state) {
    const sim::BenchResult bench = sim::ParseBench(
        R"({"time_scale": 1, "adapters": [{"product_id": "0x1506", "serial": "R",
            "latency_ms": 1, "slaves": [{"address": "0x48", "size": 256}]}]})",
        "register bench");
    const RegisterMode modes[] = {RegisterMode::Byte, RegisterMode::Word, RegisterMode::Consecutive,
                                  RegisterMode::Block};
    const RegisterMode mode = modes[state.range(0)];
    const double roundTrips = mode == RegisterMode::Consecutive ? 1 + 256
                              : mode == RegisterMode::Block     ? 2 * 8
                                                                : 2 * 256;
    double seconds = 0;
    bool ok = true;
    for (auto _ : state) {
        OnBench on(bench.bench);
        NoMessages& messages = on.messages;
        MemoryBusForm& form = on.form;
        I2CAdapter& adapter = on.adapter;
        RegisterCommands registers(adapter, form, messages);
        const auto start = std::chrono::steady_clock::now();
        const auto values = registers.Dump(0x90, RegisterDump{mode, 0, 255});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const auto& value : values) {
            ok = ok && value.has_value();
        }
    }
    state.counters["ok"] = ok ? 1 : 0;
    state.counters["dump_ms"] = seconds * 1e3;
    state.counters["bound_ms"] = roundTrips;
    state.counters["dump_per_bound"] = seconds * 1e3 / roundTrips;
}
BENCHMARK(BM_Dump256)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

size_t HeapInUse() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A 10 000-line script (a select, then write 00, read 4, expect, over and
// over) streamed through a small pipe into talbus-cli's session on the
// simulated bench at no latency, beside the same transfers made straight with
// the bus commands: the difference a command is the engine's own cost (the
// parser, the checks, the hand-over to the runner; goal under 20 us). The
// heap in use when half and when all of the script has been taken shows
// whether memory stays flat while a script streams (the history list is full
// by half-way: it keeps its 1000 newest lines).
void BM_Script10k(benchmark::State& state) {
    const sim::BenchResult bench = sim::ParseBench(
        R"({"time_scale": 1, "adapters": [{"product_id": "0x1506", "serial": "S",
            "slaves": [{"address": "0x50", "size": 256, "data": "10 11 12 13"}]}]})",
        "script bench");
    constexpr int kBlocks = 3333;
    constexpr int kLines = 1 + 3 * kBlocks;
    const std::string block = "write 00\nread 4\nexpect \"10 11 ?? 13\"\n";
    double baseline = 0;
    double scripted = 0;
    size_t heapAtHalf = 0;
    size_t heapAtEnd = 0;
    int passed = 0;
    for (auto _ : state) {
        {
            OnBench on(bench.bench);
            BusCommands commands(on.adapter, on.form, on.messages);
            on.form.AddSlave("0xA0");
            on.form.SelectSlave(0);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kBlocks; ++i) {
                on.form.writeText = "00";
                commands.Send();
                on.form.countText = "4";
                const CommandOutcome read = commands.Read();
                benchmark::DoNotOptimize(read.data);
            }
            baseline =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        sim::Install(bench.bench);
        int ends[2];
        if (::pipe(ends) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        std::thread writer([&] {
            std::string text = "select 0xA0\n";
            for (int i = 0; i < kBlocks; ++i) {
                text += block;
                if (i == kBlocks / 2) {
                    heapAtHalf = HeapInUse();
                }
                if (text.size() > 1024 || i + 1 == kBlocks) {
                    for (size_t at = 0; at < text.size();) {
                        const ssize_t n = ::write(ends[1], text.data() + at, text.size() - at);
                        at += n > 0 ? static_cast<size_t>(n) : 0;
                    }
                    text.clear();
                }
            }
            heapAtEnd = HeapInUse();
            ::close(ends[1]);
        });
        Options options;
        ParseArguments({"--sim", "--adapter", "0", "-q", "--script", "-"}, options);
        const std::atomic<bool> stop{false};
        ScriptReader reader(ends[0]);
        const auto start = std::chrono::steady_clock::now();
        {
            Session session(options, SimulatedFunctions(), stop);
            session.Run(&reader);
            passed = session.Total().checksPassed;
        }
        scripted = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        writer.join();
    }
    state.counters["lines"] = kLines;
    state.counters["checks_passed"] = passed;
    state.counters["direct_ms"] = baseline * 1e3;
    state.counters["script_ms"] = scripted * 1e3;
    state.counters["engine_us_per_command"] = (scripted - baseline) * 1e6 / kLines;
    state.counters["heap_half_kb"] = static_cast<double>(heapAtHalf) / 1024;
    state.counters["heap_end_kb"] = static_cast<double>(heapAtEnd) / 1024;
}
BENCHMARK(BM_Script10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Decoding one register as get NAME prints it: the bytes off the bus to
// "temperature = 25.5 °C (0x1980)", an LM75's temperature and a TMP102's
// configuration of nine fields.
static void BM_DecodeRegister(benchmark::State& state) {
    const ChipDescription& chip = *FindChip(ShippedChips(), state.range(0) == 0 ? "lm75" : "tmp102");
    const std::string name = state.range(0) == 0 ? "temperature" : "configuration";
    const Result<ChipName> found = FindName(chip, name);
    const std::vector<uint8_t> bytes{0x19, 0x80};
    for (auto _ : state) {
        const uint64_t value = RegisterValue(*found->reg, bytes);
        benchmark::DoNotOptimize(ChipValueLines(name, *found, value));
    }
}
BENCHMARK(BM_DecodeRegister)->Arg(0)->Arg(1);

// A capture of 10^6 messages as talbus-cli --pcap writes it: each message's
// record made as it ends, appended to the output file, committed at the end.
void BM_Capture1M(benchmark::State& state) {
    constexpr int kMessages = 1000000;
    const std::string path = "/tmp/talbus-bench-capture.pcap";
    for (auto _ : state) {
        Result<std::unique_ptr<OutputFile>> file = OutputFile::Open(path);
        if (!file) {
            state.SkipWithError(file.Error().c_str());
            return;
        }
        (*file)->Write(CaptureHeader());
        CapturedMessage message{std::chrono::system_clock::now(), false, {0xA0, 0x00, 0x11, 0x22}};
        for (int i = 0; i < kMessages; ++i) {
            message.read = (i & 1) != 0;
            message.bytes[0] = static_cast<uint8_t>(0xA0 | (i & 1));
            (*file)->Write(CaptureRecord(message, 7));
        }
        if (!(*file)->Commit()) {
            state.SkipWithError("commit failed");
            return;
        }
    }
    state.counters["messages"] = kMessages;
    std::remove(path.c_str());
}
BENCHMARK(BM_Capture1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

ReportSlot SampleReport(int64_t i) {
    ReportSlot report{};
    report[0] = 0x02;
    report[1] = static_cast<uint8_t>(0x80 | (i % 63));
    for (int k = 2; k < kReportSlotSize; ++k) {
        report[static_cast<size_t>(k)] = static_cast<uint8_t>(i + k);
    }
    return report;
}

constexpr int64_t kRowsPerCommand = 32;  // a command's worth of rows
constexpr int64_t kTailRows = 1000;

struct LogRun {
    bool valid = false;  // every row arrived and the newest is in view
    double seconds = 0;
    double tailSeconds = 0;
    size_t heapBytes = 0;
};

// Appends `count` rows in the Send pattern (Write, Read, separator): after each
// row `afterAppend`, after each command's worth `afterCommand` (where the event
// loop would turn; painting is left out, it costs both models the same).
template <typename View, typename Model, typename Append, typename AfterAppend,
          typename AfterCommand>
LogRun RunLog(int64_t count, View& view, Model* model, Append&& append, AfterAppend&& afterAppend,
              AfterCommand&& afterCommand) {
    using Clock = std::chrono::steady_clock;
    const size_t heapBefore = HeapInUse();
    view.resize(600, 300);
    view.show();
    QApplication::processEvents();

    const Clock::time_point start = Clock::now();
    Clock::time_point tailStart = start;
    for (int64_t i = 0; i < count; ++i) {
        if (i == count - std::min(count, kTailRows)) {
            tailStart = Clock::now();
        }
        append(i);
        afterAppend();
        if ((i + 1) % kRowsPerCommand == 0) {
            afterCommand();
        }
    }
    afterCommand();
    const Clock::time_point end = Clock::now();
    QApplication::processEvents();

    LogRun run;
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.tailSeconds = std::chrono::duration<double>(end - tailStart).count() /
                      static_cast<double>(std::min(count, kTailRows));
    run.heapBytes = HeapInUse() - heapBefore;
    run.valid = model->rowCount() == count;
    return run;
}

void ReportLog(benchmark::State& state, const LogRun& run, int64_t rows) {
    if (!run.valid) {
        state.SkipWithError("the newest row was not visible");
        return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["per_append_us"] = run.seconds * 1e6 / static_cast<double>(rows);
    state.counters["tail_append_us"] = run.tailSeconds * 1e6;
    state.counters["bytes_per_row"] =
        static_cast<double>(run.heapBytes) / static_cast<double>(rows);
}

// The program's log model and view; the view hears of a command's rows together.
void BM_LogModel(benchmark::State& state) {
    const int64_t rows = state.range(0);
    for (auto _ : state) {
        auto model = std::make_unique<TransferLogModel>();
        TransferLogModel* m = model.get();
        TransferLogView view;
        view.SetModel(m);
        QObject::connect(m, &TransferLogModel::RowsShown, &view, &TransferLogView::ScrollToBottom);
        LogRun run = RunLog(
            rows, view, m,
            [m](int64_t i) {
                switch (i % 3) {
                    case 0:
                        m->AddReportRow("Write", SampleReport(i));
                        break;
                    case 1:
                        m->AddReportRow("Read", SampleReport(i));
                        break;
                    default:
                        m->AddSeparatorRow();
                        break;
                }
            },
            [] {},                 // the view hears of the rows when the command is done
            [m] { m->Flush(); });  // and then scrolls to the newest
        run.valid = run.valid && !view.RowRect(static_cast<int>(rows) - 1).isEmpty() &&
                    view.viewport()->rect().contains(view.RowRect(static_cast<int>(rows) - 1));
        ReportLog(state, run, rows);
    }
}

// The same rows in a QStandardItemModel shown by a QTableView, each append
// followed by a scroll to the bottom.
void BM_StandardItemModel(benchmark::State& state) {
    const int64_t rows = state.range(0);
    for (auto _ : state) {
        auto model = std::make_unique<QStandardItemModel>(0, 3);
        QStandardItemModel* m = model.get();
        QTableView view;
        view.setModel(m);
        view.verticalHeader()->hide();
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 4);
        view.horizontalHeader()->setStretchLastSection(true);
        LogRun run = RunLog(
            rows, view, m,
            [m](int64_t i) {
                QList<QStandardItem*> cells;
                if (i % 3 == 2) {
                    cells = {new QStandardItem, new QStandardItem, new QStandardItem};
                } else {
                    const ReportSlot report = SampleReport(i);
                    cells = {new QStandardItem(QString::fromLatin1(i % 3 == 0 ? "Write" : "Read")),
                             new QStandardItem(QString::fromStdString(ReportFlagCell(report))),
                             new QStandardItem(QString::fromStdString(ReportDataCell(report)))};
                }
                m->appendRow(cells);
            },
            [&view] { view.scrollToBottom(); }, [] {});
        const QRect last = view.visualRect(m->index(static_cast<int>(rows) - 1, 0));
        run.valid = run.valid && view.viewport()->rect().contains(last);
        ReportLog(state, run, rows);
        view.setModel(nullptr);
    }
}

}  // namespace

BENCHMARK(BM_LogModel)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Past 10^5 rows the baseline takes too long to run routinely (its cost per
// append keeps growing); --benchmark_filter=StandardItemModel/1000000 is
// accepted by the Args below only when TALBUS_BENCH_BIG is set.
BENCHMARK(BM_StandardItemModel)
    ->RangeMultiplier(10)
    ->Range(1000, std::getenv("TALBUS_BENCH_BIG") != nullptr ? 1000000 : 100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

namespace {}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
