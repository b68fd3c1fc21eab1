/*
 * Moves between idle and connected, keeping the handles, the form and the connect and disconnect
 * flags in step. An accepted selection fills the state, attaches the adapter and starts a bus
 * scan. Disconnecting releases the handles in the library first, then clears the state that held
 * them.
 */
#include "connection/Connection.h"

#include "device/I2CAdapter.h"

const char* const kStatusNone = "Quorvex: None";

void Connection::OnInitialUpdate() {
    form.EnableAllControls(false);
    connectEnabled = true;
    disconnectEnabled = false;
}

void Connection::OnConnect() {
    const DeviceSelectionResult result = form.RunDeviceSelection(deviceIndex);
    if (result.accepted) {
        connectedHandle = result.selectedHandle;
        adapter.Attach(result.selectedHandle);
        deviceIndex = result.deviceIndex;
        deviceText = result.deviceText;
        // Without a status text, a device text "QVX-H" shows as "Quorvex: QVX-H".
        form.SetStatusText(result.statusText.empty() ? "Quorvex: " + result.deviceText
                                                     : result.statusText);
        form.EnableAllControls(true);
        form.RunBusScan();
        connectEnabled = false;
        disconnectEnabled = true;
    }
    // Taken over even when the selection was not accepted, so that OnDisconnect or OnFrameClosing
    // can still close it.
    openHandle = result.openHandle;
}

void Connection::OnDisconnect() {
    if (openHandle == nullptr) {
        return;
    }
    ReleaseAdapters();
    OnReleased();
}

void Connection::ReleaseAdapters() {
    // Has to come before closeAll, which closes the handle used here.
    I2CAdapter::DisableI2C(adapter.Library(), connectedHandle);
    adapter.Library().closeAll(openHandle);
}

void Connection::OnReleased() {
    openHandle = nullptr;
    connectedHandle = nullptr;
    // The adapter must not keep a handle that the library has closed.
    adapter.Attach(nullptr);
    deviceIndex = -1;
    deviceText.clear();
    form.SetStatusText(kStatusNone);
    form.EnableAllControls(false);
    connectEnabled = true;
    disconnectEnabled = false;
}

// Only kCloseRequest releases anything; the result is 0 either way.
intptr_t Connection::OnFrameClosing(uintptr_t wParam, intptr_t) {
    if (wParam != kCloseRequest) {
        return 0;
    }
    if (connectedHandle != nullptr) {
        I2CAdapter::DisableI2C(adapter.Library(), connectedHandle);
    }
    // A search opens the adapters even when no connection follows.
    if (openHandle != nullptr) {
        adapter.Library().closeAll(openHandle);
    }
    return 0;
}
