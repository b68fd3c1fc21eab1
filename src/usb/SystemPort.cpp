// The USB as libusb-1.0 gives it. libusb (and the libudev it loads) is
// opened only when the USB is first asked for: every other source starts
// without it.
#include <dlfcn.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "usb/UsbPort.h"

namespace usb {

namespace {

// clang-format off
#define TALBUS_LIBUSB_CALLS(X) \
    X(init) \
    X(exit) \
    X(get_device_list) \
    X(free_device_list) \
    X(get_device_descriptor) \
    X(get_active_config_descriptor) \
    X(get_config_descriptor) \
    X(free_config_descriptor) \
    X(get_bus_number) \
    X(get_device_address) \
    X(open) \
    X(close) \
    X(set_auto_detach_kernel_driver) \
    X(claim_interface) \
    X(release_interface) \
    X(control_transfer) \
    X(bulk_transfer) \
    X(interrupt_transfer)
// clang-format on

// libusb's calls as the loaded library gives them.
struct LibUsb {
// Each member gets the exact type of the function declared in libusb's header. decltype only names
// the function and never calls it, so the program needs no link to the library.
#define TALBUS_LIBUSB_MEMBER(name) decltype(&libusb_##name) name = nullptr;
    TALBUS_LIBUSB_CALLS(TALBUS_LIBUSB_MEMBER)
#undef TALBUS_LIBUSB_MEMBER
};

constexpr const char* kLibUsbName = "libusb-1.0.so.0";

// The loaded libusb, or null with why in `error`; loaded once, kept loaded.
const LibUsb* LoadLibUsb(std::string* error = nullptr) {
    // Has to stand before the loaded pointer, whose initialiser writes into it. It is kept, so
    // later callers get the same reason although the load is not tried again.
    static std::string failure;
    static const LibUsb* const loaded = []() -> const LibUsb* {
        // RTLD_NOW resolves the library's symbols here, so a broken installation fails at loading
        // and not in the middle of a later call. The module is never closed, which keeps the bound
        // pointers valid.
        void* module = ::dlopen(kLibUsbName, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = ::dlerror();
            failure = why != nullptr ? why : kLibUsbName;
            return nullptr;
        }
        static LibUsb calls;
        bool complete = true;
// One missing function makes the whole library count as not loaded, so no caller has to test a
// single pointer. The complete flag keeps the first missing name from being overwritten by later
// ones.
#define TALBUS_LIBUSB_BIND(name)                                                           \
    calls.name = reinterpret_cast<decltype(calls.name)>(::dlsym(module, "libusb_" #name)); \
    if (calls.name == nullptr && complete) {                                               \
        complete = false;                                                                  \
        failure = std::string(kLibUsbName) + " lacks libusb_" #name;                       \
    }
        TALBUS_LIBUSB_CALLS(TALBUS_LIBUSB_BIND)
#undef TALBUS_LIBUSB_BIND
        return complete ? &calls : nullptr;
    }();
    if (error != nullptr) {
        *error = failure;
    }
    return loaded;
}

// Only reached once the port holds a context, so libusb is loaded.
const LibUsb& Usb() {
    return *LoadLibUsb();
}

// Keeps apart the codes that callers act on or explain; all others, such as a stalled endpoint,
// become Other.
Status StatusOf(int code) {
    switch (code) {
        case LIBUSB_SUCCESS:
            return Status::Ok;
        case LIBUSB_ERROR_TIMEOUT:
            return Status::Timeout;
        case LIBUSB_ERROR_NO_DEVICE:
            return Status::NoDevice;
        case LIBUSB_ERROR_ACCESS:
            return Status::Access;
        case LIBUSB_ERROR_BUSY:
            return Status::Busy;
        case LIBUSB_ERROR_OVERFLOW:
            return Status::Overflow;
        default:
            return Status::Other;
    }
}

// The type is in the low two bits, the rest is masked off: 0x0D gives 1, isochronous. Of the four
// possible values only interrupt is left for the default.
Transfer TransferOf(uint8_t attributes) {
    switch (attributes & LIBUSB_TRANSFER_TYPE_MASK) {
        case LIBUSB_TRANSFER_TYPE_CONTROL:
            return Transfer::Control;
        case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS:
            return Transfer::Isochronous;
        case LIBUSB_TRANSFER_TYPE_BULK:
            return Transfer::Bulk;
        default:
            return Transfer::Interrupt;
    }
}

// Bus 1, device 7 gives /dev/bus/usb/001/007. Open compares this text to find a listed device
// again; a device plugged in anew gets a new address and no longer matches the old entry.
std::string NodeOf(libusb_device* device) {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", Usb().get_bus_number(device),
                  Usb().get_device_address(device));
    return node;
}

// libusb, ended once the port and every handle opened through it are gone,
// whichever of them static destruction ends last.
struct Context {
    libusb_context* context = nullptr;
    ~Context() {
        if (context != nullptr) {
            Usb().exit(context);
        }
    }
};

// Takes over an opened handle and closes it in its destructor, so the caller must not close it
// too.
class SystemDevice : public Device {
public:
    SystemDevice(libusb_device_handle* handle, std::shared_ptr<Context> usb)
        : handle(handle), usb(std::move(usb)) {
        // The kernel's driver steps aside only while an interface is claimed.
        Usb().set_auto_detach_kernel_driver(handle, 1);
    }
    ~SystemDevice() override { Usb().close(handle); }

    Status Claim(uint8_t interface) override {
        return StatusOf(Usb().claim_interface(handle, interface));
    }
    void Release(uint8_t interface) override { Usb().release_interface(handle, interface); }

    // Asks first for string 0, the list of languages, and then for the wanted string in the first
    // of them. A device that gives no list is asked in US English.
    std::optional<std::u16string> String(uint8_t index) override {
        unsigned char raw[256];
        uint16_t language = 0x0409;
        unsigned char languages[4];
        if (StringDescriptor(0, 0, languages, sizeof languages) >= 4) {
            // Two bytes of length and type come before the first language, low byte first: 04 03
            // 07 04 gives 0x0407.
            language = static_cast<uint16_t>(languages[2] | languages[3] << 8);
        }
        const int got = StringDescriptor(index, language, raw, sizeof raw);
        // A failed transfer returns a negative number, so this covers errors as well as answers
        // too short or of another type.
        if (got < 2 || raw[1] != LIBUSB_DT_STRING) {
            return std::nullopt;
        }
        std::u16string units;
        // Bounded by both the bytes received and the length the descriptor claims, so neither a
        // short answer nor a wrong length byte leads past valid data. 8 bytes give three units; an
        // odd last byte is dropped.
        for (int i = 2; i + 1 < std::min<int>(got, raw[0]); i += 2) {
            units += static_cast<char16_t>(raw[i] | raw[i + 1] << 8);
        }
        return units;
    }

    // The top bit of the endpoint's address sets the direction: 0x81 reads into data, 0x01 writes
    // from it. The count is cleared first, so a failed call leaves no old value; on a timeout
    // libusb may still report a part that was moved.
    Status Move(const Endpoint& endpoint, uint8_t* data, int length, int& moved,
                unsigned timeoutMs) override {
        moved = 0;
        const int code =
            endpoint.type == Transfer::Bulk
                ? Usb().bulk_transfer(handle, endpoint.address, data, length, &moved, timeoutMs)
                : Usb().interrupt_transfer(handle, endpoint.address, data, length, &moved,
                                           timeoutMs);
        return StatusOf(code);
    }

private:
    // libusb's own is inline over a symbol the program does not link.
    int StringDescriptor(uint8_t index, uint16_t language, unsigned char* data, int length) {
        constexpr unsigned kStringTimeoutMs = 1000;
        // The request's value holds the descriptor type in the high byte and the index in the low
        // one: string 2 is 0x0302. The result is the number of bytes received, or a negative
        // libusb error.
        return Usb().control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                      static_cast<uint16_t>(LIBUSB_DT_STRING << 8 | index),
                                      language, data, static_cast<uint16_t>(length),
                                      kStringTimeoutMs);
    }

    libusb_device_handle* handle;
    std::shared_ptr<Context> usb;  // after the handle: it closes first
};

class SystemUsb : public Port {
public:
    // Tells only of a library that cannot be loaded; an empty answer does not promise that a
    // context can be started.
    std::string Unavailable() override {
        std::string why;
        return LoadLibUsb(&why) == nullptr ? "libusb-1.0 cannot be loaded (" + why + ")"
                                           : std::string();
    }

    std::vector<DeviceInfo> List() override {
        std::vector<DeviceInfo> found;
        if (!Ready()) {
            return found;
        }
        libusb_device** devices = nullptr;
        // An error gives a negative count and leaves the list null, so the loop and the freeing
        // below are both skipped.
        const ssize_t count = Usb().get_device_list(context, &devices);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (Usb().get_device_descriptor(devices[i], &descriptor) != 0) {
                continue;
            }
            DeviceInfo info;
            info.vendor = descriptor.idVendor;
            info.product = descriptor.idProduct;
            info.release = descriptor.bcdDevice;
            info.serialIndex = descriptor.iSerialNumber;
            info.node = NodeOf(devices[i]);
            libusb_config_descriptor* config = nullptr;
            // Falls back to the first configuration when the active one cannot be had, as with an
            // unconfigured device. If both fail, the device is still listed, without interfaces.
            if (Usb().get_active_config_descriptor(devices[i], &config) == 0 ||
                Usb().get_config_descriptor(devices[i], 0, &config) == 0) {
                for (uint8_t k = 0; k < config->bNumInterfaces; ++k) {
                    if (config->interface[k].num_altsetting < 1) {
                        continue;
                    }
                    // Only alternate setting 0 is described, the one in force unless another is
                    // selected, which nothing here does. The test above ensures that it exists.
                    const libusb_interface_descriptor& alt = config->interface[k].altsetting[0];
                    Interface interface;
                    interface.number = alt.bInterfaceNumber;
                    for (uint8_t e = 0; e < alt.bNumEndpoints; ++e) {
                        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                        // Only bits 0 to 10 are the packet size; the bits above count extra
                        // transactions at high speed: 0x1400 means packets of 1024 bytes.
                        interface.endpoints.push_back(
                            {ep.bEndpointAddress, TransferOf(ep.bmAttributes),
                             static_cast<uint16_t>(ep.wMaxPacketSize & 0x7FF)});
                    }
                    info.interfaces.push_back(std::move(interface));
                }
                Usb().free_config_descriptor(config);
            }
            found.push_back(std::move(info));
        }
        if (devices != nullptr) {
            // The 1 also drops the list's reference to each device. The results hold only copied
            // values, so nothing points into the freed list.
            Usb().free_device_list(devices, 1);
        }
        return found;
    }

    // Lists the devices again, since a DeviceInfo keeps no libusb pointer. The status stays
    // NoDevice if no node matches, is Other if libusb could not be started, and otherwise is what
    // opening gave.
    std::unique_ptr<Device> Open(const DeviceInfo& info, Status& status) override {
        status = Status::NoDevice;
        if (!Ready()) {
            status = Status::Other;
            return nullptr;
        }
        libusb_device** devices = nullptr;
        const ssize_t count = Usb().get_device_list(context, &devices);
        std::unique_ptr<Device> opened;
        for (ssize_t i = 0; i < count && opened == nullptr; ++i) {
            if (NodeOf(devices[i]) != info.node) {
                continue;
            }
            libusb_device_handle* handle = nullptr;
            status = StatusOf(Usb().open(devices[i], &handle));
            if (status == Status::Ok) {
                opened = std::make_unique<SystemDevice>(handle, usb);
            }
        }
        if (devices != nullptr) {
            // An opened handle holds its own reference to the device, so freeing the list does not
            // disturb it.
            Usb().free_device_list(devices, 1);
        }
        return opened;
    }

private:
    // Starts libusb on the first call. A failure is remembered and not tried again, and init is
    // not reached when loading failed.
    bool Ready() {
        if (usb == nullptr && !failed) {
            auto made = std::make_shared<Context>();
            failed = LoadLibUsb() == nullptr || Usb().init(&made->context) != 0;
            if (!failed) {
                usb = std::move(made);
                // Read through usb, because made is empty after the move.
                context = usb->context;
            }
        }
        return context != nullptr;
    }

    std::shared_ptr<Context> usb;
    libusb_context* context = nullptr;
    bool failed = false;
};

}  // namespace

Port& SystemPort() {
    static SystemUsb port;
    return port;
}

// The phrases have no capital or full stop, as callers set them into a sentence: "cannot open it:
// permission denied".
const char* StatusText(Status status) {
    switch (status) {
        case Status::Ok:
            return "no error";
        case Status::Timeout:
            return "timed out";
        case Status::NoDevice:
            return "no such device (unplugged?)";
        case Status::Access:
            return "permission denied";
        case Status::Busy:
            return "in use by another program or driver";
        case Status::Overflow:
            return "the device sent more than was asked for";
        default:
            return "the USB refused it";
    }
}

}  // namespace usb
