/*
 * Searches for adapters, fills the dialog's device list and, on OK, sets up the chosen adapter and
 * keeps the outcome for Result. The search stores one handle for each listed entry in list order,
 * so the position selected in the dialog is also the index into listedHandles; OK therefore relies
 * on a search having filled both. Nothing here closes what openAll returned: Result hands
 * openHandle on even for a cancelled dialog, and releasing it is left to whoever takes the result.
 */
#include "connection/DeviceSelection.h"

#include <algorithm>
#include <cstdio>

#include "device/I2CAdapter.h"

namespace {

constexpr const char* kNoneFound = "No Quorvex-M or Quorvex-H found";
constexpr const char* kNoQuorvex = "No Quorvex found";
constexpr const char* kNotSelected =
    "Quorvex-M were found but not selected. Do you want to cancel the device selection?";
// One USB bus holds at most 127 devices: a larger count is not believed.
constexpr uint32_t kMaxAskedAdapters = 127;

}  // namespace

// The revision is shown in upper-case hex, so 26 reads "Rev.: 1A"; eight digits at most, which rev
// holds with room to spare.
std::string DeviceEntryText(uint32_t productId, const std::string& serial, uint32_t revision) {
    const Product* product = FindProduct(productId);
    if (product == nullptr || product->model == nullptr) {
        return {};
    }
    const char* model = product->model;
    char rev[16];
    std::snprintf(rev, sizeof rev, "%X", revision);
    return std::string(model) + " - " + serial + " (Rev.: " + rev + ")";
}

void DeviceDialogLogic::OnInitDialog() {
    OnBnClickedSearchAdapters();
    // Must follow the search, which fills the list and may itself set deviceIndex to 0.
    dialog.SelectDevice(deviceIndex);
    dialog.SelectSpeed(kDefaultSpeedPosition);
}

void DeviceDialogLogic::OnBnClickedSearchAdapters() {
    dialog.ClearDevices();
    // Emptied together with the list, so no position keeps a handle from an earlier search.
    listedHandles = {};
    int listed = 0;

    openHandle = library->openAll();
    if (openHandle == nullptr) {
        ShowNoneFound(kNoneFound);
        return;
    }
    const uint32_t count = library->deviceCount();
    if (count == 0) {
        ShowNoneFound(kNoQuorvex);
        return;
    }
    const uint32_t asked = std::min(count, kMaxAskedAdapters);
    // Library positions count from 1, list positions from 0.
    for (uint32_t k = 1; k <= asked; ++k) {
        const DeviceHandle h = library->deviceAt(k);
        if (h == nullptr) {
            continue;  // no adapter there, whatever the count said
        }
        uint16_t serial[kSerialBufferUnits] = {};
        library->serial(h, serial);
        const uint32_t id = library->productId(h);
        const uint32_t rev = library->revision(h);
        const std::string serialText = SerialToUtf8(serial, kSerialUnits);
        std::string text = DeviceEntryText(id, serialText, rev);
        // A source's own name only replaces a text that exists: a product without a model stays
        // off the list whatever entryText would call it.
        if (!text.empty() && naming.entryText) {
            text = naming.entryText(serialText);
        }
        // Past the sixteenth supported adapter the rest are not listed.
        if (text.empty() || listed == kMaxListedAdapters) {
            continue;
        }
        dialog.AddDevice(text);
        listedHandles[static_cast<size_t>(listed++)] = h;
    }
    if (listed == 0) {
        ShowNoneFound(kNoneFound);
    }
    // A lone adapter is preselected in place of the remembered position, which may lie past the
    // end of this list.
    if (listed == 1) {
        deviceIndex = 0;
    }
}

void DeviceDialogLogic::ShowNoneFound(const char* quorvexText) {
    messages.ShowMessage(naming.noneFound != nullptr ? naming.noneFound : quorvexText,
                         kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
}

void DeviceDialogLogic::OnBnClickedOk() {
    if (dialog.DeviceCount() == 0) {
        dialog.EndDialog(false);
        return;
    }
    const int p = dialog.DeviceSelection();
    // Also keeps p inside listedHandles. Answering No leaves the dialog open for another choice.
    if (p < 0 || p >= kMaxListedAdapters) {
        const char* question = naming.notSelected != nullptr ? naming.notSelected : kNotSelected;
        if (messages.ShowMessage(question, kErrorCaption, MessageIcon::Information,
                                 MessageButtons::YesNo) == MessageAnswer::Yes) {
            dialog.EndDialog(false);
        }
        return;
    }
    selectedHandle = listedHandles[static_cast<size_t>(p)];
    library->setTimeout(selectedHandle, kReadTimeoutMs);
    I2CAdapter::EnableI2C(*library, selectedHandle, SpeedCodeAt(dialog.SpeedSelection()));
    deviceIndex = p;
    deviceText = dialog.DeviceText(p);
    dialog.EndDialog(true);
}

void DeviceDialogLogic::OnCancel() {
    dialog.EndDialog(false);
}

DeviceSelectionResult DeviceDialogLogic::Result(bool accepted) const {
    return {accepted,   openHandle,  selectedHandle,
            deviceText, deviceIndex, naming.statusPrefix + deviceText};
}
