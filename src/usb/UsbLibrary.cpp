/*
 * Provides the adapter functions over a USB port: it picks the devices with the chosen vendor ID
 * and a known product ID, claims the interface that carries their I2C pipe, and moves reports
 * through it. Callers reach it through the table that Functions returns. OpenAll fills one shared
 * list of adapters, and the handles it and DeviceAt give are pointers to that list's entries,
 * valid only until CloseAll, UsePort or another OpenAll empties it. SearchNote and ProbeListing
 * run the same checks to explain in words which devices can be used. The shared state has no lock,
 * so calls must not overlap.
 */
#include "usb/UsbLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device/Products.h"
#include "text/Numbers.h"
#include "text/ShownText.h"
#include "usb/UsbPort.h"

namespace usb {

namespace {

constexpr size_t kMaxSerial = QVX_SERIAL_UNITS - 1;
constexpr unsigned kDefaultTimeoutMs = 1000;
constexpr const char* kRuleHint = "a udev rule gives access (the template " TALBUS_UDEV_TEMPLATE
                                  "; see PERMISSIONS in talbus-cli(1))";

constexpr const char* kNoVendor =
    "Quorvex over USB: no vendor ID named (none is assumed); name it with --usb-vendor 0xVVVV "
    "or TALBUS_USB_VENDOR; talbus-cli --usb-probe lists the devices that might be adapters";

constexpr const char* kVendorVariable = "TALBUS_USB_VENDOR";

// Why no vendor ID is known: none named, or one named that is no number.
std::string NoVendorText() {
    const char* given = std::getenv(kVendorVariable);
    // An empty variable counts as one that is not set.
    if (given != nullptr && *given != '\0') {
        return std::string("Quorvex over USB: ") + kVendorVariable + " '" + ShownText(given) +
               "' is no vendor ID: write it in hex, such as 0x1D50";
    }
    return kNoVendor;
}

// The mask keeps the text at four digits, which fits the buffer. Callers that want an endpoint
// address cut off the first four characters: 0x81 becomes "0x0081" and then "81".
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

// An opened adapter: its device, the interface claimed, what it told.
class Adapter {
public:
    // Build it only once the interface is claimed, as the destructor releases it. The report size
    // is read through this->info because the parameter of the same name has been moved from by
    // then; the member is declared first and so is already set.
    Adapter(DeviceInfo info, std::unique_ptr<Device> device, const Interface& claimed)
        : info(std::move(info)),
          device(std::move(device)),
          claimed(claimed),
          reportSize(ReportSizeOf(this->info.product)) {}
    ~Adapter() { device->Release(claimed.number); }

    // The top bit of an endpoint address marks the direction to the host: pipe 1 is read at 0x81
    // and written at 0x01.
    uint32_t Read(uint32_t pipe, uint8_t* buffer, uint32_t length) {
        return Move(static_cast<uint8_t>(0x80 | pipe), buffer, length);
    }
    uint32_t Write(uint32_t pipe, const uint8_t* report, uint32_t length) {
        // libusb takes a writable buffer for both directions; an OUT transfer
        // only reads it.
        return Move(static_cast<uint8_t>(pipe), const_cast<uint8_t*>(report), length);
    }

    Device& Usb() { return *device; }
    bool Gone() const { return gone; }

    DeviceInfo info;
    std::u16string serial;
    unsigned timeoutMs = kDefaultTimeoutMs;

private:
    // Returns the bytes moved, or 0 for every refusal and failure, so a caller cannot tell a
    // timeout from a wrong pipe. The length must be exactly the product's report size. A timeout
    // gives 0 even if some bytes were moved.
    uint32_t Move(uint8_t address, uint8_t* data, uint32_t length) {
        const auto endpoint = std::find_if(claimed.endpoints.begin(), claimed.endpoints.end(),
                                           [&](const Endpoint& e) { return e.address == address; });
        // A report is one transfer of at most a packet: a high-speed bulk
        // endpoint's 512-byte packets carry a 64-byte report as a short one.
        if (gone || data == nullptr || endpoint == claimed.endpoints.end() ||
            length != static_cast<uint32_t>(reportSize) || length > endpoint->packetSize) {
            return 0;
        }
        int moved = 0;
        const Status status =
            device->Move(*endpoint, data, static_cast<int>(length), moved, timeoutMs);
        if (status == Status::NoDevice) {
            gone = true;  // every later call fails at once
        }
        return status == Status::Ok && moved >= 0 ? static_cast<uint32_t>(moved) : 0;
    }

    std::unique_ptr<Device> device;
    Interface claimed;
    int reportSize;
    bool gone = false;
};

struct State {
    Port* port = nullptr;  // null: the system's
    std::optional<uint16_t> vendor;
    // Tells a vendor set to nothing from one never set: only in the second case is the environment
    // asked.
    bool vendorSet = false;
    std::vector<std::unique_ptr<Adapter>> adapters;
    // Why the last OpenAll found no adapter; emptied when OpenAll starts, so it stays empty after
    // a success.
    std::string reason;
};

State& Current() {
    static State state;
    return state;
}

// The other functions look a handle up here before using it and take null to mean that it is not
// open.
Adapter* Find(QvxHandle handle) {
    return FindHandle(Current().adapters, handle);
}

// The interface holding the product's I2C pipe both ways, with its packet
// size the report size; nothing when the device has none (why in `why`).
std::optional<Interface> UsableInterface(const DeviceInfo& info, std::string& why) {
    const int pipe = I2CPipeOf(info.product);
    const int size = ReportSizeOf(info.product);
    for (const Interface& interface : info.interfaces) {
        const auto has = [&](uint8_t address) {
            return std::find_if(interface.endpoints.begin(), interface.endpoints.end(),
                                [&](const Endpoint& e) { return e.address == address; });
        };
        const auto out = has(static_cast<uint8_t>(pipe));
        const auto in = has(static_cast<uint8_t>(0x80 | pipe));
        // Both directions have to be on the same interface, since only one is claimed: pipe 1
        // needs 0x01 and 0x81 together.
        if (out == interface.endpoints.end() || in == interface.endpoints.end()) {
            continue;
        }
        // Larger packets are accepted: 512 bytes carry a 64-byte report, 32 bytes do not. The
        // first interface with both endpoints decides, and later ones are not tried.
        if (out->packetSize < size || in->packetSize < size) {
            why = "the packets of pipe " + std::to_string(pipe) + " (" +
                  std::to_string(std::min(out->packetSize, in->packetSize)) +
                  " bytes) cannot carry the " + std::to_string(size) + "-byte reports";
            return std::nullopt;
        }
        return interface;
    }
    why = "no interface has endpoints " + Hex4(static_cast<unsigned>(pipe)).substr(4) +
          " OUT and " + Hex4(0x80u | static_cast<unsigned>(pipe)).substr(4) + " IN (pipe " +
          std::to_string(pipe) + ")";
    return std::nullopt;
}

// Destroying an adapter releases its interface and then its device, and makes every handle given
// out so far invalid.
void CloseEverything() {
    Current().adapters.clear();
}

// A candidate device opened and its interface claimed; nothing, with why,
// when it will not be used.
std::unique_ptr<Adapter> Take(const DeviceInfo& info, std::string& why) {
    // Checked from the listed data alone, so a device without a fitting interface is never opened.
    const std::optional<Interface> interface = UsableInterface(info, why);
    if (!interface) {
        return nullptr;
    }
    Status status = Status::Ok;
    std::unique_ptr<Device> device = CurrentPort().Open(info, status);
    if (device == nullptr) {
        why = std::string("cannot open it: ") + StatusText(status) +
              (status == Status::Access ? std::string("; ") + kRuleHint : "");
        return nullptr;
    }
    status = device->Claim(interface->number);
    if (status != Status::Ok) {
        why = "cannot claim its interface " + std::to_string(interface->number) + ": " +
              (status == Status::Busy ? std::string("held by another program or driver")
                                      : std::string(StatusText(status))) +
              (status == Status::Access ? std::string("; ") + kRuleHint : "");
        // Returning drops the device. No Adapter exists yet, so an interface that was not claimed
        // is not released either.
        return nullptr;
    }
    return std::make_unique<Adapter>(info, std::move(device), *interface);
}

bool Candidate(const DeviceInfo& info, uint16_t vendor) {
    return info.vendor == vendor && FindProduct(info.product) != nullptr;
}

// Opens every usable candidate and returns the first; the others are reached through DeviceAt. It
// fails only when none could be opened.
QvxHandle OpenAll() {
    State& state = Current();
    // Comes before the search because an interface still claimed by an adapter here would be busy
    // when claimed again.
    CloseEverything();
    state.reason.clear();
    const std::optional<uint16_t> vendor = Vendor();
    if (!vendor) {
        state.reason = NoVendorText();
        return nullptr;
    }
    std::vector<std::string> refused;
    for (const DeviceInfo& info : CurrentPort().List()) {
        if (!Candidate(info, *vendor)) {
            continue;
        }
        std::string why;
        std::unique_ptr<Adapter> adapter = Take(info, why);
        if (adapter == nullptr) {
            refused.push_back(info.node + ": " + why);
            continue;
        }
        // Index 0 means that the device has no serial string. A missing or unreadable serial
        // becomes an empty one and does not keep the adapter from being used.
        const std::optional<std::u16string> serial =
            info.serialIndex != 0 ? adapter->Usb().String(info.serialIndex) : std::nullopt;
        adapter->serial = serial.value_or(u"").substr(0, kMaxSerial);
        state.adapters.push_back(std::move(adapter));
    }
    if (state.adapters.empty()) {
        state.reason = "Quorvex over USB: no adapter with vendor ID " + Hex4(*vendor) +
                       " and a Quorvex product ID";
        // Each refused candidate gets its own line. When at least one adapter opened, these lines
        // are dropped; SearchNote can still tell of them.
        for (const std::string& line : refused) {
            state.reason += "\n" + line;
        }
        return nullptr;
    }
    return state.adapters.front().get();
}

// Any open handle will do, and all adapters are closed, not just the one passed. Null or an
// unknown handle closes nothing and returns 0.
uint32_t CloseAll(QvxHandle first) {
    if (first == nullptr || Find(first) == nullptr) {
        return 0;
    }
    CloseEverything();
    return 1;
}

uint32_t DeviceCount() {
    return static_cast<uint32_t>(Current().adapters.size());
}

// Counted from 1, as the interface counts them.
QvxHandle DeviceAt(uint32_t n) {
    // The test for 1 also keeps 0 from wrapping to a huge index; DeviceAt(1) is the handle that
    // OpenAll returned.
    return n >= 1 && n <= Current().adapters.size() ? Current().adapters[n - 1].get() : nullptr;
}

// Answers 0 once a transfer has found the device gone, whereas Serial and Revision go on answering
// from stored values.
uint32_t ProductId(QvxHandle h) {
    const Adapter* adapter = Find(h);
    return adapter != nullptr && !adapter->Gone() ? adapter->info.product : 0;
}

uint32_t Serial(QvxHandle h, uint16_t* buffer) {
    const Adapter* adapter = Find(h);
    return CopySerial(adapter != nullptr ? adapter->serial : std::u16string(), buffer);
}

uint32_t SetTimeout(QvxHandle h, uint32_t milliseconds) {
    Adapter* adapter = Find(h);
    if (adapter == nullptr) {
        return 0;
    }
    // Applies from the next transfer on. Through the system's port 0 means no time limit, as
    // libusb defines it.
    adapter->timeoutMs = milliseconds;
    return 1;
}

uint32_t Revision(QvxHandle h) {
    const Adapter* adapter = Find(h);
    return adapter != nullptr ? adapter->info.release : 0;
}

}  // namespace

Port& CurrentPort() {
    return Current().port != nullptr ? *Current().port : SystemPort();
}

// The adapters are closed first because their devices came from the old port. The new port is not
// owned and has to outlive its use here; null goes back to the system's.
void UsePort(Port* port) {
    CloseEverything();
    Current().port = port;
}

// Affects later searches only; adapters already open stay open. Setting no value also switches off
// the environment variable.
void SetVendor(std::optional<uint16_t> vendor) {
    Current().vendor = vendor;
    Current().vendorSet = true;
}

std::optional<uint16_t> Vendor() {
    if (Current().vendorSet) {
        return Current().vendor;
    }
    // Read anew on each call, so a change to the environment counts at the next search.
    const char* given = std::getenv(kVendorVariable);
    return given != nullptr ? ParseVendor(given) : std::nullopt;
}

std::optional<uint16_t> ParseVendor(const std::string& text) {
    const std::optional<unsigned> value = HexNumber(text, 4);
    return value ? std::optional<uint16_t>(static_cast<uint16_t>(*value)) : std::nullopt;
}

// Returns an empty text when an adapter is usable and no candidate was refused.
std::string SearchNote() {
    const std::optional<uint16_t> vendor = Vendor();
    if (!vendor) {
        return NoVendorText();
    }
    // Every candidate that will not be used is named with why; an adapter
    // already open is in use here, not refused.
    std::string refused;
    bool usable = !Current().adapters.empty();
    for (const DeviceInfo& info : CurrentPort().List()) {
        // Compared by node, since each listing builds new DeviceInfo values.
        const bool open = std::any_of(Current().adapters.begin(), Current().adapters.end(),
                                      [&](const auto& a) { return a->info.node == info.node; });
        if (!Candidate(info, *vendor) || open) {
            continue;
        }
        std::string why;
        // Really opens and claims the device to find out, and lets go of it at once: the temporary
        // adapter is destroyed at the end of the condition.
        if (Take(info, why) != nullptr) {
            usable = true;
        } else {
            refused += "\n" + info.node + ": " + why;
        }
    }
    if (usable) {
        return refused.empty() ? std::string() : "Quorvex over USB: not used:" + refused;
    }
    // Asked only when nothing is usable: a library that cannot be loaded gives an empty list, and
    // its reason says more than that no adapter was found.
    if (const std::string unavailable = CurrentPort().Unavailable(); !unavailable.empty()) {
        return "Quorvex over USB: " + unavailable;
    }
    return "Quorvex over USB: no adapter with vendor ID " + Hex4(*vendor) +
           " and a Quorvex product ID can be used" + refused;
}

std::string NoAdapterReason() {
    return Current().reason;
}

// Goes by product ID alone, so it also works with no vendor named and shows the user which vendor
// ID to name.
std::string ProbeListing() {
    std::string text;
    const std::optional<uint16_t> vendor = Vendor();
    for (const DeviceInfo& info : CurrentPort().List()) {
        const Product* product = FindProduct(info.product);
        if (product == nullptr) {
            continue;
        }
        text += "USB " + Hex4(info.vendor) + ":" + Hex4(info.product) + " (" +
                (product->model != nullptr ? product->model : "unnamed product") + ", release " +
                Hex4(info.release) + ") at " + info.node + "\n";
        for (const Interface& interface : info.interfaces) {
            text += "  interface " + std::to_string(interface.number) + ":";
            for (const Endpoint& e : interface.endpoints) {
                // Indexed by the value of Transfer, so the order of the names has to follow that
                // type.
                static const char* const kTypes[] = {"control", "isochronous", "bulk", "interrupt"};
                text += " endpoint " + Hex4(e.address).substr(4) + (e.In() ? " IN " : " OUT ") +
                        kTypes[static_cast<int>(e.type)] + " " + std::to_string(e.packetSize) +
                        " bytes;";
            }
            // Drops the semicolon after the last endpoint; an interface without endpoints ends in
            // its colon.
            if (!text.empty() && text.back() == ';') {
                text.pop_back();
            }
            text += "\n";
        }
        std::string why;
        const std::optional<Interface> usable = UsableInterface(info, why);
        const bool open = std::any_of(Current().adapters.begin(), Current().adapters.end(),
                                      [&](const auto& a) { return a->info.node == info.node; });
        // An adapter already open here is not tried, because its own claim would make it look
        // busy; it goes to the next branch and is reported as usable.
        if (usable && !open && Take(info, why) == nullptr) {
            text += "  Talbus would not use it: " + why;
        } else if (usable) {
            const int pipe = I2CPipeOf(info.product);
            text += "  Talbus would use interface " + std::to_string(usable->number) + ", pipe " +
                    std::to_string(pipe) +
                    " for the I2C reports and pipe 2 for "
                    "control, reports of " +
                    std::to_string(ReportSizeOf(info.product)) + " bytes";
        } else {
            text += "  Talbus would not use it: " + why;
        }
        if (!vendor) {
            const char* given = std::getenv(kVendorVariable);
            text += given != nullptr && *given != '\0'
                        ? std::string("; ") + kVendorVariable + " '" + ShownText(given) +
                              "' is no vendor ID: name it with --usb-vendor " + Hex4(info.vendor)
                        : "; name its vendor with --usb-vendor " + Hex4(info.vendor);
        } else if (*vendor != info.vendor) {
            text += "; its vendor ID is not " + Hex4(*vendor) + ", the one named";
        }
        text += "\n";
    }
    return text.empty() ? "No USB device has the product ID of a Quorvex adapter.\n" : text;
}

const QvxFunctions& Functions() {
    // The entries are matched by position, so their order has to be that of the members of
    // QvxFunctions. Being static, the table stays valid for callers that keep the reference.
    static constexpr QvxFunctions kFunctions = {
        OpenAll,     CloseAll, ReadThrough<Find>, WriteThrough<Find>,
        DeviceCount, DeviceAt, ProductId,         Serial,
        SetTimeout,  Revision};
    return kFunctions;
}

}  // namespace usb
