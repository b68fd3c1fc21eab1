/*
 * Maps a choice of device library, from the command line or remembered from an earlier run, to a
 * loaded LibraryChoice. The table kBackends holds one row for each kind of source, and option
 * parsing, help text, labels and loading all read from it. On the command line TakeLibraryOption
 * fills a LibraryOptions, LibraryOptionsError rejects conflicting ones, and ChooseLibrary turns
 * the rest into a Source and loads it. ChooseStartSource instead begins with a remembered source
 * and falls back step by step until something can be used.
 */
#include "launch/LibraryChoice.h"

#include <algorithm>
#include <cstdlib>

#include "text/HelpText.h"
#include "text/ShownText.h"

#include "i2cdev/I2cDevLibrary.h"
#include "sim/SimLibrary.h"
#include "usb/UsbLibrary.h"

namespace {

constexpr const char* kSystemLibrary = "libqvxlink.so";

// The starting point of every loader: no library, no error, and the source it was asked for. A
// loader that fails can return it with only the error filled in.
LibraryChoice Unbound(const Source& source) {
    return LibraryChoice{DeviceLibrary::None(), {}, false, {}, source, {}, {}};
}

LibraryChoice LoadQuorvexLibrary(const Source& source) {
    LibraryChoice choice = Unbound(source);
    std::string path = source.path;
    if (path.empty()) {
        // An explicit path wins over the variable. Unset and empty variables both leave the path
        // empty, which leads to the search for kSystemLibrary.
        const char* fromEnvironment = std::getenv("TALBUS_QVXLINK");
        path = fromEnvironment != nullptr ? fromEnvironment : "";
    }
    DeviceLibrary::LoadResult loaded =
        path.empty() ? DeviceLibrary::LoadFromSystem(kSystemLibrary) : DeviceLibrary::Load(path);
    choice.library = std::move(loaded.library);
    choice.error = loaded.error;
    return choice;
}

// Finding no usable bus is not an error here: the library is bound all the same and the reason
// goes into `notice`. Callers that test only `error` therefore see a successful load.
LibraryChoice LoadLinuxBuses(const Source& source) {
    LibraryChoice choice = Unbound(source);
    choice.library = DeviceLibrary::FromFunctions(i2cdev::Functions(), "kernel I2C buses");
    choice.notice = i2cdev::NoBusReason();
    choice.naming = {i2cdev::BusEntryText,
                     "No I\u00B2C bus found.",
                     "I\u00B2C buses were found but none is selected. Do you want to "
                     "cancel the device selection?",
                     "I\u00B2C bus: ",
                     ProbedRangeOf(SourceKind::LinuxBuses).first,
                     ProbedRangeOf(SourceKind::LinuxBuses).last};
    return choice;
}

LibraryChoice LoadSimulatedBench(const Source& source) {
    LibraryChoice choice = Unbound(source);
    sim::Install(sim::DefaultBench());
    choice.library = DeviceLibrary::FromFunctions(sim::Functions(), "simulated bench");
    return choice;
}

// The bench is installed only after the file has loaded without error, so a bad file leaves the
// bench installed before it in place.
LibraryChoice LoadBenchFile(const Source& source) {
    LibraryChoice choice = Unbound(source);
    const sim::BenchResult bench = sim::LoadBenchFile(source.path);
    if (!bench.Ok()) {
        choice.error = bench.error;
        choice.fatalBench = true;
        return choice;
    }
    sim::Install(bench.bench);
    choice.library =
        DeviceLibrary::FromFunctions(sim::Functions(), "simulated bench " + source.path);
    return choice;
}

LibraryChoice LoadUsb(const Source& source) {
    LibraryChoice choice = Unbound(source);
    choice.library = DeviceLibrary::FromFunctions(usb::Functions(), "Quorvex over USB");
    choice.notice = usb::SearchNote();
    return choice;
}

constexpr const char* kUsbVendorOption = "--usb-vendor";
constexpr const char* kUsbVendorHelp =
    "the vendor ID of the adapters for --usb (default:\n"
    "$TALBUS_USB_VENDOR; none is assumed)";

// In each row exactly one of the flag and path members is set: TakeLibraryOption takes a null flag
// to mean that the option needs a value and then writes through the path member. The first row
// also serves BackendOf as its fallback. The row order decides which source SourceOf finds first,
// while the number after those members only orders the options in usage and help, so --sim with 0
// stands before --bench with 1.
const Backend kBackends[] = {
    {SourceKind::QuorvexLibrary, "Quorvex library", "Quorvex library", "quorvex", "--qvxlink",
     "PATH", nullptr, &LibraryOptions::qvxlinkPath, 3,
     "load the device library at PATH\n"
     "(default: $TALBUS_QVXLINK, else libqvxlink.so from the system)",
     SourceFile::Optional, "Source/libraryFile", "The library", "Open Device Library",
     "Shared libraries (*.so *.so.*);;All files (*)", LoadQuorvexLibrary},
    {SourceKind::LinuxBuses, "Linux I\u00B2C buses", "Linux I\u00B2C buses", "i2c-dev", "--i2c-dev",
     nullptr, &LibraryOptions::i2cDev, nullptr, 2,
     "use the I2C buses the kernel drives (/dev/i2c-N); the kernel\n"
     "fixes their speed, the speed choice cannot change it",
     SourceFile::None, nullptr, nullptr, nullptr, nullptr, LoadLinuxBuses},
    {SourceKind::SimulatedBench, "Simulated bench", "simulated bench", "sim", "--sim", nullptr,
     &LibraryOptions::sim, nullptr, 0, "use the built-in simulated bench", SourceFile::None,
     nullptr, nullptr, nullptr, nullptr, LoadSimulatedBench},
    {SourceKind::BenchFile, "Bench file...", "bench", "bench", "--bench", "FILE", nullptr,
     &LibraryOptions::benchFile, 1, "use the simulated bench described in FILE (JSON)",
     SourceFile::Required, "Source/benchFile", "The bench file", "Open Bench File",
     "Bench files (*.json);;All files (*)", LoadBenchFile},
    {SourceKind::Usb, "Quorvex over USB (experimental)", "Quorvex over USB (experimental)", "usb",
     "--usb", nullptr, &LibraryOptions::usb, nullptr, 4,
     "use Quorvex adapters straight over USB, without the maker's\n"
     "library (experimental: not yet tried on a real adapter)",
     SourceFile::None, nullptr, nullptr, nullptr, nullptr, LoadUsb},
};

// The backends in the order their options stand in the usage and help.
std::vector<const Backend*> ByOption() {
    std::vector<const Backend*> rows;
    for (const Backend& backend : kBackends) {
        rows.push_back(&backend);
    }
    std::sort(rows.begin(), rows.end(),
              [](const Backend* a, const Backend* b) { return a->optionOrder < b->optionOrder; });
    return rows;
}

// Gives "--bench FILE" for an option with a value and plain "--sim" for one without.
std::string Synopsis(const Backend& backend) {
    return std::string(backend.option) +
           (backend.optionValue != nullptr ? std::string(" ") + backend.optionValue : "");
}

}  // namespace

std::span<const Backend> Backends() {
    return kBackends;
}

const Backend& BackendOf(SourceKind kind) {
    for (const Backend& backend : kBackends) {
        if (backend.kind == kind) {
            return backend;
        }
    }
    // A kind without a row gets the first one, so callers always have a valid reference.
    return kBackends[0];
}

// Gives "[--sim | --bench FILE | --i2c-dev | --qvxlink PATH | --usb] [--usb-vendor ID]". The
// vendor option stands apart because it can go with any source.
std::string LibraryOptionsUsage() {
    std::string usage;
    for (const Backend* backend : ByOption()) {
        usage += (usage.empty() ? "[" : " | ") + Synopsis(*backend);
    }
    return usage + "] [" + kUsbVendorOption + " ID]";
}

std::string LibraryOptionsHelp() {
    std::string help;
    for (const Backend* backend : ByOption()) {
        help += HelpLines(Synopsis(*backend), backend->help);
    }
    return help + HelpLines(std::string(kUsbVendorOption) + " ID", kUsbVendorHelp);
}

// Returns true when args[i] is a library option, even if its value is missing or bad, so the
// caller must look at `error` as well. False means the argument belongs to someone else. After an
// option with a value, `i` rests on that value, and the caller's own step moves past it.
bool TakeLibraryOption(const std::vector<std::string>& args, size_t& i, LibraryOptions& options,
                       std::string& error) {
    const std::string& arg = args[i];
    if (arg == kUsbVendorOption) {
        const std::optional<uint16_t> vendor =
            i + 1 < args.size() ? usb::ParseVendor(args[i + 1]) : std::nullopt;
        if (!vendor) {
            error = std::string(kUsbVendorOption) + " needs a USB vendor ID, such as 0x1D50";
            return true;
        }
        ++i;
        // The vendor is set at once, not kept in `options`, and `given` is not raised, so this
        // option never conflicts with a choice of source.
        usb::SetVendor(vendor);
        return true;
    }
    for (const Backend& backend : kBackends) {
        if (arg != backend.option) {
            continue;
        }
        if (backend.flag != nullptr) {
            options.*backend.flag = true;
        } else if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = arg + " needs a file name";
            return true;
        } else {
            options.*backend.path = args[++i];
        }
        ++options.given;
        return true;
    }
    return false;
}

// Names all the source options, not just those given: "--sim, --bench, --i2c-dev, --qvxlink and
// --usb exclude each other".
std::string LibraryOptionsError(const LibraryOptions& options) {
    if (options.given <= 1) {
        return {};
    }
    const std::vector<const Backend*> rows = ByOption();
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        text += (i == 0                 ? ""
                 : i + 1 == rows.size() ? " and "
                                        : ", ") +
                std::string(rows[i]->option);
    }
    return text + " exclude each other";
}

const QvxFunctions& SimulatedFunctions() {
    return sim::Functions();
}

const QvxFunctions& I2cDevFunctions() {
    return i2cdev::Functions();
}

const char* SourceName(SourceKind kind) {
    return BackendOf(kind).name;
}

std::string SourceLabel(const Source& source) {
    const Backend& backend = BackendOf(source.kind);
    if (backend.file != SourceFile::Required) {
        return std::string("Source: ") + backend.label;
    }
    const size_t slash = source.path.rfind('/');
    return std::string("Source: ") + backend.label + " " +
           ShownName(slash == std::string::npos ? source.path : source.path.substr(slash + 1));
}

// A value option wins over a flag, as a file names more than a kind does.
Source SourceOf(const LibraryOptions& options) {
    for (const Backend& backend : kBackends) {
        if (backend.path != nullptr && !(options.*backend.path).empty()) {
            return {backend.kind, options.*backend.path};
        }
    }
    for (const Backend& backend : kBackends) {
        if (backend.flag != nullptr && options.*backend.flag) {
            return {backend.kind, {}};
        }
    }
    return {};
}

LibraryChoice LoadSource(const Source& source) {
    return BackendOf(source.kind).load(source);
}

LibraryChoice ChooseLibrary(const LibraryOptions& options) {
    LibraryChoice choice = LoadSource(SourceOf(options));
    if (options.given == 0 && !choice.error.empty()) {
        // Never the kernel's buses on its own: a PC's SMBus holds the memory
        // modules' SPD EEPROMs, and a script meant for an adapter must not
        // reach them. The user chooses.
        choice.error +=
            " Start with --i2c-dev to use the kernel's I2C buses or with --sim to use the "
            "simulated bench.";
    }
    return choice;
}

// Tries the remembered source, then the default one. If both fail it takes the kernel's buses when
// at least one can be opened, and otherwise the simulated bench. A null `remembered` skips the
// first step.
LibraryChoice ChooseStartSource(const Source* remembered) {
    std::string fallback;
    if (remembered != nullptr) {
        LibraryChoice choice = LoadSource(*remembered);
        if (choice.error.empty()) {
            return choice;
        }
        // A file chosen last that has gone is said, not passed over in silence.
        if (!remembered->path.empty()) {
            const char* noun = BackendOf(remembered->kind).fileNoun;
            fallback = std::string(noun != nullptr ? noun : "The file") +
                       " chosen last cannot be used: " + choice.error;
        }
    }
    LibraryChoice choice = LoadSource({});
    if (!choice.error.empty()) {
        choice = i2cdev::NoBusReason().empty() ? LoadSource({SourceKind::LinuxBuses, {}})
                                               : LoadSource({SourceKind::SimulatedBench, {}});
    }
    // Set even when the default source loaded well, so the user still learns that the remembered
    // file was not used.
    choice.fallback = fallback;
    return choice;
}

// The kernel's buses are probed from 0x08, which is 112 addresses, and the other sources from
// 0x03, which is 117. LoadLinuxBuses takes its range from here too, so the two cannot drift apart.
ProbedRange ProbedRangeOf(SourceKind kind) {
    if (kind == SourceKind::LinuxBuses) {
        return {i2cdev::kFirstProbed, i2cdev::kLastProbed};
    }
    return {0x03, 0x77};
}
