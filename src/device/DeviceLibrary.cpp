/*
 * Binds the table of device operations to a shared object or to functions linked into the program,
 * and turns serials into text that can be shown. Load and LoadFromSystem only settle the file
 * name; Open does the loading, the symbol lookup and the error texts. A DeviceLibrary starts out
 * with the null table, so one that was never bound can still be called and simply finds no
 * adapter.
 */
#include "device/DeviceLibrary.h"

#include <dlfcn.h>

#include <cstdio>

#include <utility>

#include "text/ShownText.h"

namespace {

QvxHandle NoOpenAll() {
    return nullptr;
}
uint32_t NoCloseAll(QvxHandle) {
    return 0;
}
uint32_t NoRead(QvxHandle, uint32_t, uint8_t*, uint32_t) {
    return 0;
}
uint32_t NoWrite(QvxHandle, uint32_t, const uint8_t*, uint32_t) {
    return 0;
}
uint32_t NoDeviceCount() {
    return 0;
}
QvxHandle NoDeviceAt(uint32_t) {
    return nullptr;
}
uint32_t NoProductId(QvxHandle) {
    return 0;
}
// Terminates the buffer, so that decoding it gives an empty serial.
uint32_t NoSerial(QvxHandle, uint16_t* buffer) {
    if (buffer != nullptr) {
        buffer[0] = 0;
    }
    return 0;
}
uint32_t NoSetTimeout(QvxHandle, uint32_t) {
    return 0;
}
uint32_t NoRevision(QvxHandle) {
    return 0;
}

constexpr QvxFunctions kNullFunctions = {NoOpenAll,     NoCloseAll, NoRead,      NoWrite,
                                         NoDeviceCount, NoDeviceAt, NoProductId, NoSerial,
                                         NoSetTimeout,  NoRevision};

// Leaves target as it was when the symbol is missing, so an optional operation keeps the null
// table's entry.
template <typename Fn>
bool Resolve(void* module, const char* symbol, Fn& target) {
    void* address = dlsym(module, symbol);
    if (address == nullptr) {
        return false;
    }
    target = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

const QvxFunctions& NullQvxFunctions() {
    return kNullFunctions;
}

// Functions resolved from the object must not be called after this, so a table taken from a
// DeviceLibrary must not be used beyond its life.
void DeviceLibrary::Closer::operator()(void* handle) const {
    if (handle != nullptr) {
        dlclose(handle);
    }
}

DeviceLibrary::LoadResult DeviceLibrary::Load(const std::string& path) {
    if (path.empty()) {
        return {None(), "Cannot load device library: no file name given."};
    }
    // dlopen searches the library path for a bare name; "libx.so" becomes "./libx.so" to prevent
    // that. Messages keep the spelling that was given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    return Open(file, path);
}

DeviceLibrary::LoadResult DeviceLibrary::LoadFromSystem(const std::string& name) {
    return Open(name, name);
}

DeviceLibrary::LoadResult DeviceLibrary::Open(const std::string& file,
                                              const std::string& shownName) {
    // Clears an older error, so that the reason read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the object's symbols from serving libraries loaded later.
    void* raw = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (raw == nullptr) {
        const char* why = dlerror();
        // The loader's reason repeats the path, which may hold anything.
        std::string reason = why != nullptr ? ShownName(why) : "unknown error";
        if (reason.back() != '.') {
            reason += '.';  // a sentence of its own, whatever follows it
        }
        return {None(), "Cannot load device library '" + ShownName(shownName) + "': " + reason};
    }
    DeviceLibrary library;
    // Owned from here on, so the return for a missing symbol closes the object too.
    library.module.reset(raw);
    QvxFunctions& f = library.functions;
    struct Symbol {
        const char* name;
        bool resolved;
    };
    const Symbol symbols[] = {
        {"qvx_open_all", Resolve(raw, "qvx_open_all", f.openAll)},
        {"qvx_close_all", Resolve(raw, "qvx_close_all", f.closeAll)},
        {"qvx_read", Resolve(raw, "qvx_read", f.read)},
        {"qvx_write", Resolve(raw, "qvx_write", f.write)},
        {"qvx_device_count", Resolve(raw, "qvx_device_count", f.deviceCount)},
        {"qvx_device_at", Resolve(raw, "qvx_device_at", f.deviceAt)},
        {"qvx_product_id", Resolve(raw, "qvx_product_id", f.productId)},
        {"qvx_serial", Resolve(raw, "qvx_serial", f.serial)},
        {"qvx_set_timeout", Resolve(raw, "qvx_set_timeout", f.setTimeout)},
        {"qvx_revision", Resolve(raw, "qvx_revision", f.revision)},
    };
    // Looked up, never required: the adapters' own library has no such calls.
    Resolve(raw, "qvx_write_no_stop", f.writeNoStop);
    Resolve(raw, "qvx_transfer", f.transfer);
    Resolve(raw, "qvx_smbus", f.smbus);
    Resolve(raw, "qvx_functions", f.functions);
    // The first missing symbol in table order is the one named.
    for (const Symbol& symbol : symbols) {
        if (!symbol.resolved) {
            return {None(), "Device library '" + ShownName(shownName) + "' lacks the symbol '" +
                                symbol.name + "'."};
        }
    }
    library.description = ShownName(shownName);
    return {std::move(library), {}};
}

DeviceLibrary DeviceLibrary::FromFunctions(const QvxFunctions& functions, std::string description) {
    DeviceLibrary library;
    library.functions = functions;
    library.description = std::move(description);
    return library;
}

DeviceLibrary DeviceLibrary::None() {
    DeviceLibrary library;
    library.description = "none";
    return library;
}

// Stops at the NUL or after `units`, whichever comes first, so an unterminated buffer is not read
// past its limit.
std::string SerialToUtf8(const uint16_t* buffer, int units) {
    std::string out;
    for (int i = 0; i < units && buffer[i] != 0; ++i) {
        const uint32_t unit = buffer[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. A high half in the last unit has no partner within the limit and is
        // passed on alone.
        if (high && i + 1 < units && buffer[i + 1] >= 0xDC00 && buffer[i + 1] <= 0xDFFF) {
            AppendShown(out, 0x10000 + ((unit - 0xD800) << 10) + (buffer[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendShown(out, unit);
        }
    }
    return out;
}
