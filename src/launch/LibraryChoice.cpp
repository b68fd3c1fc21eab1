#include "launch/LibraryChoice.h"

#include <cstdlib>

#include "sim/SimLibrary.h"

namespace {

constexpr QvxFunctions kSimFunctions = {
    sim::OpenAll,  sim::CloseAll,  sim::Read,   sim::Write,      sim::DeviceCount,
    sim::DeviceAt, sim::ProductId, sim::Serial, sim::SetTimeout, sim::Revision};

constexpr const char* kSystemLibrary = "libqvxlink.so";

}  // namespace

const char* const kLibraryOptionsUsage = "[--sim | --bench FILE | --qvxlink PATH]";
const char* const kLibraryOptionsHelp =
    "  --sim            use the built-in simulated bench\n"
    "  --bench FILE     use the simulated bench described in FILE (JSON)\n"
    "  --qvxlink PATH   load the device library at PATH\n"
    "                   (default: $TALBUS_QVXLINK, else libqvxlink.so from the system)\n";

bool TakeLibraryOption(const std::vector<std::string>& args, size_t& i, LibraryOptions& options,
                       std::string& error) {
    const std::string& arg = args[i];
    if (arg == "--sim") {
        options.sim = true;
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
    return options.given > 1 ? "--sim, --bench and --qvxlink exclude each other" : "";
}

const QvxFunctions& SimulatedFunctions() {
    return kSimFunctions;
}

LibraryChoice ChooseLibrary(const LibraryOptions& options) {
    std::string path = options.qvxlinkPath;
    if (path.empty() && !options.sim && options.benchFile.empty()) {
        const char* fromEnvironment = std::getenv("TALBUS_QVXLINK");
        if (fromEnvironment != nullptr) {
            path = fromEnvironment;
        }
    }
    if (!path.empty()) {
        DeviceLibrary::LoadResult loaded = DeviceLibrary::Load(path);
        return {std::move(loaded.library), loaded.error, false};
    }
    if (!options.benchFile.empty()) {
        const sim::BenchResult bench = sim::LoadBenchFile(options.benchFile);
        if (!bench.Ok()) {
            return {DeviceLibrary::None(), bench.error, true};
        }
        sim::Install(bench.bench);
        return {DeviceLibrary::FromFunctions(kSimFunctions, "simulated bench " + options.benchFile),
                {},
                false};
    }
    if (options.sim) {
        sim::Install(sim::DefaultBench());
        return {DeviceLibrary::FromFunctions(kSimFunctions, "simulated bench"), {}, false};
    }
    DeviceLibrary::LoadResult loaded = DeviceLibrary::LoadFromSystem(kSystemLibrary);
    if (!loaded.Ok()) {
        loaded.error += " Start with --sim to use the simulated bench.";
    }
    return {std::move(loaded.library), loaded.error, false};
}
