/*
 * Stands in for the USB port so that the library's calls end in simulated firmware held in memory.
 * Add builds a device from a bench adapter, List shows those still plugged in, and Open finds one
 * by its node and returns an object whose Move passes packets to the firmware. An opened device
 * refers to its entry in devices, so a test can change the claim result or unplug it while the
 * library has it open.
 */
#pragma once

// An in-memory USB for the USB device library: each device runs the simulated
// adapter's firmware behind endpoints of the product's pipes, and can be
// unplugged or made to refuse its interface.
#include <memory>
#include <string>
#include <vector>

#include "sim/SimBench.h"
#include "sim/SimFirmware.h"
#include "usb/UsbPort.h"

class UsbStandIn : public usb::Port {
public:
    struct Plugged {
        usb::DeviceInfo info;
        std::u16string serial;
        std::shared_ptr<sim::Adapter> firmware;
        // Shared, so that copies of this struct see the same unplugging.
        std::shared_ptr<bool> unplugged = std::make_shared<bool>(false);
        usb::Status claim = usb::Status::Ok;  // what claiming its interface gives
        int moves = 0;
        int unplugAfterMoves = -1;  // unplugged once this many packets moved
    };

    // An adapter of the bench as a USB device of `vendor`: one interface,
    // its I2C pipe and the control pipe 2 both ways, of `type`.
    Plugged& Add(const sim::AdapterConfig& config, double timeScale, uint16_t vendor,
                 usb::Transfer type = usb::Transfer::Interrupt, uint16_t packetSize = 64) {
        Plugged device;
        device.info.vendor = vendor;
        device.info.product = static_cast<uint16_t>(config.productId);
        device.info.release = static_cast<uint16_t>(config.revision);
        device.info.serialIndex = 3;
        // The node is the key that Open searches by; numbering from 100 by position keeps it
        // distinct.
        device.info.node = "/dev/bus/usb/001/" + std::to_string(100 + devices.size());
        usb::Interface interface;
        for (uint8_t pipe : {uint8_t{1}, uint8_t{2}}) {
            interface.endpoints.push_back({pipe, type, packetSize});
            // Bit 0x80 of an endpoint address marks the IN direction, so pipe 2 has endpoints 0x02
            // and 0x82.
            interface.endpoints.push_back({static_cast<uint8_t>(0x80 | pipe), type, packetSize});
        }
        device.info.interfaces.push_back(interface);
        device.serial = std::u16string(config.serial.begin(), config.serial.end());
        device.firmware = std::make_shared<sim::Adapter>(config, timeScale);
        devices.push_back(device);
        // The reference is valid until the next Add, which may move the vector's elements. The
        // same holds for opened devices.
        return devices.back();
    }

    std::vector<usb::DeviceInfo> List() override {
        std::vector<usb::DeviceInfo> listed;
        for (const Plugged& device : devices) {
            if (!*device.unplugged) {
                listed.push_back(device.info);
            }
        }
        return listed;
    }

    std::unique_ptr<usb::Device> Open(const usb::DeviceInfo& info, usb::Status& status) override {
        for (Plugged& device : devices) {
            if (device.info.node == info.node && !*device.unplugged) {
                status = usb::Status::Ok;
                return std::make_unique<Opened>(device);
            }
        }
        status = usb::Status::NoDevice;
        return nullptr;
    }

    std::vector<Plugged> devices;

private:
    class Opened : public usb::Device {
    public:
        // The firmware is open for as long as this object lives; the destructor closes it.
        explicit Opened(Plugged& device) : device(device) { device.firmware->Open(); }
        ~Opened() override { device.firmware->Close(); }
        usb::Status Claim(uint8_t) override { return device.claim; }
        void Release(uint8_t) override {}
        std::optional<std::u16string> String(uint8_t index) override {
            return index == device.info.serialIndex ? std::optional(device.serial) : std::nullopt;
        }
        usb::Status Move(const usb::Endpoint& endpoint, uint8_t* data, int length, int& moved,
                         unsigned timeoutMs) override {
            moved = 0;
            // The count is compared before it is raised: with a limit of 400, calls 1 to 400 pass
            // and call 401 unplugs the device and fails itself. The default -1 does not match, as
            // counting starts at 0.
            if (device.moves++ == device.unplugAfterMoves) {
                *device.unplugged = true;
            }
            if (*device.unplugged) {
                return usb::Status::NoDevice;
            }
            device.firmware->SetTimeout(timeoutMs);
            const uint32_t done =
                endpoint.In()
                    ? device.firmware->Read(endpoint.Number(), data, static_cast<uint32_t>(length))
                    : device.firmware->Write(endpoint.Number(), data,
                                             static_cast<uint32_t>(length));
            moved = static_cast<int>(done);
            // The firmware reports just a byte count, so nothing moved is passed on as a time-out.
            return done == 0 ? usb::Status::Timeout : usb::Status::Ok;
        }

    private:
        Plugged& device;
    };
};
