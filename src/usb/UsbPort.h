#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace usb {

// How an endpoint moves its packets.
enum class Transfer { Control, Isochronous, Bulk, Interrupt };

struct Endpoint {
    uint8_t address = 0;  // bit 7 set: IN
    Transfer type = Transfer::Interrupt;
    uint16_t packetSize = 0;

    bool In() const { return (address & 0x80) != 0; }
    uint8_t Number() const { return address & 0x0F; }
};

struct Interface {
    uint8_t number = 0;
    std::vector<Endpoint> endpoints;
};

// A USB device as its descriptors describe it, before it is opened.
struct DeviceInfo {
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t release = 0;     // bcdDevice
    uint8_t serialIndex = 0;  // 0: no serial string
    std::string node;         // /dev/bus/usb/001/007
    std::vector<Interface> interfaces;
};

enum class Status { Ok, Timeout, NoDevice, Access, Busy, Overflow, Other };

// An open device: the one way to its pipes.
class Device {
public:
    virtual ~Device() = default;
    // Claims the interface, the kernel's driver detached while it is held.
    virtual Status Claim(uint8_t interface) = 0;
    virtual void Release(uint8_t interface) = 0;
    // The string descriptor's UTF-16 units as they come; nothing on failure.
    virtual std::optional<std::u16string> String(uint8_t index) = 0;
    // One transfer on the endpoint, of its own type; `moved` gets the bytes
    // moved.
    virtual Status Move(const Endpoint& endpoint, uint8_t* data, int length, int& moved,
                        unsigned timeoutMs) = 0;
};

// The one way to the USB: every request of the USB device library passes
// here, and tests put an in-memory device in its place.
class Port {
public:
    virtual ~Port() = default;
    virtual std::vector<DeviceInfo> List() = 0;
    // The open device, or null with why in `status`.
    virtual std::unique_ptr<Device> Open(const DeviceInfo& info, Status& status) = 0;
    // Why the USB cannot be reached at all (its library missing); "" when it can.
    virtual std::string Unavailable() { return {}; }
};

// The system's USB through libusb-1.0.
Port& SystemPort();

// The port the library uses from now on; null gives the system's back. The
// library's open devices are closed first.
void UsePort(Port* port);
Port& CurrentPort();

// "permission denied" and the like.
const char* StatusText(Status status);

}  // namespace usb
