#pragma once

#include <array>
#include <string>

#include "bus/Messages.h"
#include "device/DeviceLibrary.h"
#include "device/Products.h"

constexpr int kMaxListedAdapters = 16;

// What the device selection needs from its dialog: the device list, the speed
// list, and ending the dialog.
class DeviceDialogPort {
public:
    virtual ~DeviceDialogPort() = default;
    virtual void ClearDevices() = 0;
    virtual void AddDevice(const std::string& text) = 0;
    virtual int DeviceCount() const = 0;
    virtual int DeviceSelection() const = 0;   // -1: none
    virtual void SelectDevice(int index) = 0;  // a position the list lacks selects none
    virtual std::string DeviceText(int index) const = 0;
    virtual int SpeedSelection() const = 0;
    virtual void SelectSpeed(int index) = 0;
    virtual void EndDialog(bool accepted) = 0;
};

// The outcome of one device selection, handed to connection management.
struct DeviceSelectionResult {
    bool accepted = false;
    DeviceHandle openHandle = nullptr;
    DeviceHandle selectedHandle = nullptr;
    std::string deviceText;
    int deviceIndex = -1;
};

// The device search and OK steps of the "Select Quorvex" dialog.
class DeviceDialogLogic {
public:
    DeviceDialogLogic(const QvxFunctions& library, DeviceDialogPort& dialog, MessagePort& messages,
                      int deviceIndex)
        : deviceIndex(deviceIndex), library(library), dialog(dialog), messages(messages) {}

    DeviceHandle openHandle = nullptr;
    DeviceHandle selectedHandle = nullptr;
    std::array<DeviceHandle, kMaxListedAdapters> listedHandles{};
    std::string deviceText;
    int deviceIndex;

    // Search, preselect deviceIndex and the default speed; before the dialog shows.
    void OnInitDialog();
    void OnBnClickedSearchAdapters();
    void OnBnClickedOk();
    void OnCancel();

    DeviceSelectionResult Result(bool accepted) const;

private:
    const QvxFunctions& library;
    DeviceDialogPort& dialog;
    MessagePort& messages;
};

// The entry text of an adapter in the device list, or "" for a product that is
// not listed.
std::string DeviceEntryText(uint32_t productId, const std::string& serial, uint32_t revision);
