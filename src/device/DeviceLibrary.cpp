#include "device/DeviceLibrary.h"

#include <dlfcn.h>

#include <cstdio>

#include <utility>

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

template <typename Fn>
bool Resolve(void* module, const char* symbol, Fn& target) {
    void* address = dlsym(module, symbol);
    if (address == nullptr) {
        return false;
    }
    target = reinterpret_cast<Fn>(address);
    return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

const QvxFunctions& NullQvxFunctions() {
    return kNullFunctions;
}

void DeviceLibrary::Closer::operator()(void* handle) const {
    if (handle != nullptr) {
        dlclose(handle);
    }
}

DeviceLibrary::LoadResult DeviceLibrary::Load(const std::string& path) {
    if (path.empty()) {
        return {None(), "Cannot load device library: no file name given."};
    }
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    return Open(file, path);
}

DeviceLibrary::LoadResult DeviceLibrary::LoadFromSystem(const std::string& name) {
    return Open(name, name);
}

DeviceLibrary::LoadResult DeviceLibrary::Open(const std::string& file,
                                              const std::string& shownName) {
    dlerror();
    void* raw = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (raw == nullptr) {
        const char* why = dlerror();
        std::string reason = why != nullptr ? why : "unknown error";
        if (reason.back() != '.') {
            reason += '.';  // a sentence of its own, whatever follows it
        }
        return {None(), "Cannot load device library '" + shownName + "': " + reason};
    }
    DeviceLibrary library;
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
    for (const Symbol& symbol : symbols) {
        if (!symbol.resolved) {
            return {None(),
                    "Device library '" + shownName + "' lacks the symbol '" + symbol.name + "'."};
        }
    }
    library.description = shownName;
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

std::string SerialToUtf8(const uint16_t* buffer, int units) {
    std::string out;
    char escape[16];
    const auto escaped = [&](const char* format, uint32_t value) {
        std::snprintf(escape, sizeof escape, format, value);
        out += escape;
    };
    for (int i = 0; i < units && buffer[i] != 0; ++i) {
        const uint32_t unit = buffer[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < units && buffer[i + 1] >= 0xDC00 && buffer[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (buffer[i + 1] - 0xDC00));
            ++i;
        } else if (unit < 0x20 || unit == 0x7F) {
            escaped("\\x%02X", unit);
        } else if ((unit >= 0x80 && unit <= 0x9F) || (unit >= 0xD800 && unit <= 0xDFFF) ||
                   (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069)) {
            escaped("\\u{%04X}", unit);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}
