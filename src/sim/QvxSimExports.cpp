// The simulated device library as a loadable shared object, on the bench named
// by QVXSIM_BENCH or the default one.
#include <cstdio>
#include <cstdlib>

#include "device/QvxFunctions.h"
#include "sim/SimLibrary.h"

namespace {

void EnsureBench() {
    static const bool installed = [] {
        const char* path = std::getenv("QVXSIM_BENCH");
        if (path == nullptr || *path == '\0') {
            sim::Install(sim::DefaultBench());
            return true;
        }
        const sim::BenchResult result = sim::LoadBenchFile(path);
        if (!result.Ok()) {
            // Nothing starts half-configured: a bad bench has no adapters.
            std::fprintf(stderr, "libqvxsim: %s\n", result.error.c_str());
            sim::Install(sim::Bench{});
            return false;
        }
        sim::Install(result.bench);
        return true;
    }();
    (void)installed;
}

}  // namespace

const QvxFunctions& ExportedFunctions() {
    EnsureBench();
    return sim::Functions();
}
