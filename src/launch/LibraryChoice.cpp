#include "launch/LibraryChoice.h"

#include <cstdlib>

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

LibraryChoice ChooseLibrary(const LibraryOptions& options) {
    std::string path = options.qvxlinkPath;
    if (path.empty() && !options.sim && options.benchFile.empty() && !options.i2cDev) {
        const char* fromEnvironment = std::getenv("TALBUS_QVXLINK");
        if (fromEnvironment != nullptr) {
            path = fromEnvironment;
        }
    }
    if (!path.empty()) {
        DeviceLibrary::LoadResult loaded = DeviceLibrary::Load(path);
        return {std::move(loaded.library), loaded.error, false, {}};
    }
    if (!options.benchFile.empty()) {
        const sim::BenchResult bench = sim::LoadBenchFile(options.benchFile);
        if (!bench.Ok()) {
            return {DeviceLibrary::None(), bench.error, true, {}};
        }
        sim::Install(bench.bench);
        return {DeviceLibrary::FromFunctions(kSimFunctions, "simulated bench " + options.benchFile),
                {},
                false,
                {}};
    }
    if (options.i2cDev) {
        return {DeviceLibrary::FromFunctions(kI2cDevFunctions, "kernel I2C buses"),
                {},
                false,
                i2cdev::NoBusReason()};
    }
    if (options.sim) {
        sim::Install(sim::DefaultBench());
        return {DeviceLibrary::FromFunctions(kSimFunctions, "simulated bench"), {}, false, {}};
    }
    DeviceLibrary::LoadResult loaded = DeviceLibrary::LoadFromSystem(kSystemLibrary);
    if (!loaded.Ok()) {
        loaded.error += " Start with --sim to use the simulated bench.";
    }
    return {std::move(loaded.library), loaded.error, false, {}};
}
