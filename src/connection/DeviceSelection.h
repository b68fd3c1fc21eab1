#pragma once

#include <array>
#include <functional>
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
    std::string statusText;  // what the form's status line says once connected; "": Quorvex's
};

// How a source names its adapters to the user: by default the Quorvex models
// ("QVX-H - W2 (Rev.: 5)"); the kernel's buses by their own names.
struct DeviceNaming {
    // The entry of the adapter with this serial; unset: model, serial and revision.
    std::function<std::string(const std::string& serial)> entryText;
    // The search's one message when it lists nothing; null: the Quorvex texts.
    const char* noneFound = nullptr;
    // The question when OK finds nothing selected; null: the Quorvex text.
    const char* notSelected = nullptr;
    const char* statusPrefix = "Quorvex: ";
    // The 7-bit addresses a scan really probes on the bus.
    int firstProbed = 1;
    int lastProbed = 127;
};

// The device search and OK steps of the "Select Quorvex" dialog.
class DeviceDialogLogic {
public:
    DeviceDialogLogic(const QvxFunctions& library, DeviceDialogPort& dialog, MessagePort& messages,
                      int deviceIndex)
        : deviceIndex(deviceIndex), library(&library), dialog(dialog), messages(messages) {}

    DeviceHandle openHandle = nullptr;
    DeviceHandle selectedHandle = nullptr;
    std::array<DeviceHandle, kMaxListedAdapters> listedHandles{};
    std::string deviceText;
    int deviceIndex;
    DeviceNaming naming;

    // Search, preselect deviceIndex and the default speed; before the dialog shows.
    void OnInitDialog();
    void OnBnClickedSearchAdapters();
    void OnBnClickedOk();
    void OnCancel();

    DeviceSelectionResult Result(bool accepted) const;
    // Another source's library: the next search lists its adapters.
    void SetLibrary(const QvxFunctions& functions) { library = &functions; }

private:
    void ShowNoneFound(const char* quorvexText);

    const QvxFunctions* library;
    DeviceDialogPort& dialog;
    MessagePort& messages;
};

// The entry text of an adapter in the device list, or "" for a product that is
// not listed.
std::string DeviceEntryText(uint32_t productId, const std::string& serial, uint32_t revision);
