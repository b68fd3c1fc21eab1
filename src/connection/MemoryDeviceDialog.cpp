/*
 * Runs one complete device selection on an in-memory dialog, with a callback in the user's place.
 */
#include "connection/MemoryDeviceDialog.h"

DeviceSelectionResult RunMemoryDeviceSelection(const QvxFunctions& library, MessagePort& messages,
                                               int deviceIndex, const DeviceChooser& choose,
                                               const DeviceNaming& naming) {
    MemoryDeviceDialog dialog;
    DeviceDialogLogic logic(library, dialog, messages, deviceIndex);
    logic.naming = naming;
    logic.OnInitDialog();
    if (!choose(dialog)) {
        return logic.Result(false);
    }
    logic.OnBnClickedOk();
    // OK may leave the dialog open, with nothing selected; that counts as not accepted.
    return logic.Result(dialog.ended.value_or(false));
}
