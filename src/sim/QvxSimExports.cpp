// The simulated device library as a loadable shared object: the ten operations
// under their ABI names, on the bench named by QVXSIM_BENCH or the default one.
#include <cstdio>
#include <cstdlib>

#include "device/qvxlink.h"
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

extern "C" {

QvxHandle qvx_open_all(void) {
    return (EnsureBench(), sim::OpenAll());
}
uint32_t qvx_close_all(QvxHandle first) {
    return (EnsureBench(), sim::CloseAll(first));
}
uint32_t qvx_read(QvxHandle h, uint32_t pipe, uint8_t* buffer, uint32_t length) {
    return (EnsureBench(), sim::Read(h, pipe, buffer, length));
}
uint32_t qvx_write(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length) {
    return (EnsureBench(), sim::Write(h, pipe, report, length));
}
uint32_t qvx_device_count(void) {
    return (EnsureBench(), sim::DeviceCount());
}
QvxHandle qvx_device_at(uint32_t n) {
    return (EnsureBench(), sim::DeviceAt(n));
}
uint32_t qvx_product_id(QvxHandle h) {
    return (EnsureBench(), sim::ProductId(h));
}
uint32_t qvx_serial(QvxHandle h, uint16_t* buffer) {
    return (EnsureBench(), sim::Serial(h, buffer));
}
uint32_t qvx_set_timeout(QvxHandle h, uint32_t milliseconds) {
    return (EnsureBench(), sim::SetTimeout(h, milliseconds));
}
uint32_t qvx_revision(QvxHandle h) {
    return (EnsureBench(), sim::Revision(h));
}

}  // extern "C"
