#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceSelection.h"

// A device dialog without a window: its lists held in memory. The command-line
// front end and the tests drive it.
class MemoryDeviceDialog : public DeviceDialogPort {
public:
    std::vector<std::string> devices;
    int deviceSelection = -1;
    int speedSelection = -1;
    std::optional<bool> ended;  // accepted or cancelled, once ended

    void ClearDevices() override {
        devices.clear();
        deviceSelection = -1;
    }
    void AddDevice(const std::string& text) override { devices.push_back(text); }
    int DeviceCount() const override { return static_cast<int>(devices.size()); }
    int DeviceSelection() const override { return deviceSelection; }
    void SelectDevice(int index) override {
        deviceSelection = index >= 0 && index < DeviceCount() ? index : -1;
    }
    std::string DeviceText(int index) const override {
        return index >= 0 && index < DeviceCount() ? devices[static_cast<size_t>(index)]
                                                   : std::string();
    }
    int SpeedSelection() const override { return speedSelection; }
    void SelectSpeed(int index) override {
        speedSelection = index >= 0 && index < kSpeedEntryCount ? index : -1;
    }
    void EndDialog(bool accepted) override { ended = accepted; }
};

// One device selection the way a user makes it, on an in-memory dialog: the
// search with its messages, then `choose` picks on the listed entries, then
// OK. When `choose` returns false the dialog is left without OK, cancelled.
using DeviceChooser = std::function<bool(MemoryDeviceDialog& dialog)>;
DeviceSelectionResult RunMemoryDeviceSelection(const QvxFunctions& library, MessagePort& messages,
                                               int deviceIndex, const DeviceChooser& choose,
                                               const DeviceNaming& naming = {});
