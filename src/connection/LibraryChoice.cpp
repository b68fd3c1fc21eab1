/*
 * Decides which device library the program runs on, in a fixed order: a shared object named by
 * path, a bench file, the built-in bench, then the system's library. The first source that applies
 * settles it; a failure there is returned as an error and does not fall through to the next.
 */
#include "connection/LibraryChoice.h"

#include <cstdlib>

#include "sim/SimLibrary.h"

namespace {

// Filled by position, so the order must match the members of QvxFunctions.
constexpr QvxFunctions kSimFunctions = {
    sim::OpenAll,  sim::CloseAll,  sim::Read,   sim::Write,      sim::DeviceCount,
    sim::DeviceAt, sim::ProductId, sim::Serial, sim::SetTimeout, sim::Revision};

constexpr const char* kSystemLibrary = "libqvxlink.so";

}  // namespace

const QvxFunctions& SimulatedFunctions() {
    return kSimFunctions;
}

LibraryChoice ChooseLibrary(const LibraryOptions& options) {
    std::string path = options.qvxlinkPath;
    // The environment counts only when no option names a source: --sim or --bench overrides
    // TALBUS_QVXLINK.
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
        // The bench goes in before the table that works on it is handed out.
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
