#include "launch/LibraryChoice.h"

#include <cstdlib>

#include "text/ShownText.h"

#include "i2cdev/I2cDevLibrary.h"
#include "sim/SimLibrary.h"

namespace {

constexpr QvxFunctions kSimFunctions = {
    sim::OpenAll,  sim::CloseAll,  sim::Read,   sim::Write,      sim::DeviceCount,
    sim::DeviceAt, sim::ProductId, sim::Serial, sim::SetTimeout, sim::Revision};

constexpr QvxFunctions kI2cDevFunctions = {
    i2cdev::OpenAll,  i2cdev::CloseAll,  i2cdev::Read,   i2cdev::Write,      i2cdev::DeviceCount,
    i2cdev::DeviceAt, i2cdev::ProductId, i2cdev::Serial, i2cdev::SetTimeout, i2cdev::Revision};

constexpr const char* kSystemLibrary = "libqvxlink.so";

}  // namespace

const char* const kLibraryOptionsUsage = "[--sim | --bench FILE | --i2c-dev | --qvxlink PATH]";
const char* const kLibraryOptionsHelp =
    "  --sim            use the built-in simulated bench\n"
    "  --bench FILE     use the simulated bench described in FILE (JSON)\n"
    "  --i2c-dev        use the I2C buses the kernel drives (/dev/i2c-N); the kernel\n"
    "                   fixes their speed, the speed choice cannot change it\n"
    "  --qvxlink PATH   load the device library at PATH\n"
    "                   (default: $TALBUS_QVXLINK, else libqvxlink.so from the system)\n";

bool TakeLibraryOption(const std::vector<std::string>& args, size_t& i, LibraryOptions& options,
                       std::string& error) {
    const std::string& arg = args[i];
    if (arg == "--sim" || arg == "--i2c-dev") {
        (arg == "--sim" ? options.sim : options.i2cDev) = true;
        ++options.given;
        return true;
    }
    if (arg != "--bench" && arg != "--qvxlink") {
        return false;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = arg + " needs a file name";
        return true;
    }
    (arg == "--bench" ? options.benchFile : options.qvxlinkPath) = args[++i];
    ++options.given;
    return true;
}

std::string LibraryOptionsError(const LibraryOptions& options) {
    return options.given > 1 ? "--sim, --bench, --i2c-dev and --qvxlink exclude each other" : "";
}

const QvxFunctions& SimulatedFunctions() {
    return kSimFunctions;
}

const QvxFunctions& I2cDevFunctions() {
    return kI2cDevFunctions;
}

const char* SourceName(SourceKind kind) {
    switch (kind) {
        case SourceKind::QuorvexLibrary:
            return "Quorvex library";
        case SourceKind::LinuxBuses:
            return "Linux I\u00B2C buses";
        case SourceKind::SimulatedBench:
            return "Simulated bench";
        case SourceKind::BenchFile:
            return "Bench file...";
    }
    return "";
}

std::string SourceLabel(const Source& source) {
    switch (source.kind) {
        case SourceKind::SimulatedBench:
            return "Source: simulated bench";
        case SourceKind::BenchFile: {
            const size_t slash = source.path.rfind('/');
            return "Source: bench " + ShownName(slash == std::string::npos
                                                    ? source.path
                                                    : source.path.substr(slash + 1));
        }
        default:
            return std::string("Source: ") + SourceName(source.kind);
    }
}

Source SourceOf(const LibraryOptions& options) {
    if (!options.qvxlinkPath.empty()) {
        return {SourceKind::QuorvexLibrary, options.qvxlinkPath};
    }
    if (!options.benchFile.empty()) {
        return {SourceKind::BenchFile, options.benchFile};
    }
    if (options.i2cDev) {
        return {SourceKind::LinuxBuses, {}};
    }
    if (options.sim) {
        return {SourceKind::SimulatedBench, {}};
    }
    return {};
}

LibraryChoice LoadSource(const Source& source) {
    LibraryChoice choice{DeviceLibrary::None(), {}, false, {}, source, {}};
    switch (source.kind) {
        case SourceKind::QuorvexLibrary: {
            std::string path = source.path;
            if (path.empty()) {
                const char* fromEnvironment = std::getenv("TALBUS_QVXLINK");
                path = fromEnvironment != nullptr ? fromEnvironment : "";
            }
            DeviceLibrary::LoadResult loaded = path.empty()
                                                   ? DeviceLibrary::LoadFromSystem(kSystemLibrary)
                                                   : DeviceLibrary::Load(path);
            choice.library = std::move(loaded.library);
            choice.error = loaded.error;
            break;
        }
        case SourceKind::LinuxBuses:
            choice.library = DeviceLibrary::FromFunctions(kI2cDevFunctions, "kernel I2C buses");
            choice.notice = i2cdev::NoBusReason();
            choice.naming = {i2cdev::BusEntryText,
                             "No I\u00B2C bus found.",
                             "I\u00B2C buses were found but none is selected. Do you want to "
                             "cancel the device selection?",
                             "I\u00B2C bus: ",
                             i2cdev::kFirstProbed,
                             i2cdev::kLastProbed};
            break;
        case SourceKind::SimulatedBench:
            sim::Install(sim::DefaultBench());
            choice.library = DeviceLibrary::FromFunctions(kSimFunctions, "simulated bench");
            break;
        case SourceKind::BenchFile: {
            const sim::BenchResult bench = sim::LoadBenchFile(source.path);
            if (!bench.Ok()) {
                choice.error = bench.error;
                choice.fatalBench = true;
                break;
            }
            sim::Install(bench.bench);
            choice.library =
                DeviceLibrary::FromFunctions(kSimFunctions, "simulated bench " + source.path);
            break;
        }
    }
    return choice;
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

LibraryChoice ChooseStartSource(const Source* remembered) {
    std::string fallback;
    if (remembered != nullptr) {
        LibraryChoice choice = LoadSource(*remembered);
        if (choice.error.empty()) {
            return choice;
        }
        // A file chosen last that has gone is said, not passed over in silence.
        if (!remembered->path.empty()) {
            fallback = std::string(remembered->kind == SourceKind::BenchFile ? "The bench file"
                                                                             : "The library") +
                       " chosen last cannot be used: " + choice.error;
        }
    }
    LibraryChoice choice = LoadSource({});
    if (!choice.error.empty()) {
        choice = i2cdev::NoBusReason().empty() ? LoadSource({SourceKind::LinuxBuses, {}})
                                               : LoadSource({SourceKind::SimulatedBench, {}});
    }
    choice.fallback = fallback;
    return choice;
}
