#pragma once

#include <cstdint>
#include <string>

#include "connection/DeviceSelection.h"

class I2CAdapter;

constexpr uint32_t kFrameClosingMessage = 0x8064;  // WM_APP + 100
constexpr uintptr_t kCloseRequest = 16;
extern const char* const kStatusNone;

// What connection management needs from the form.
class ConnectionForm {
public:
    virtual ~ConnectionForm() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void EnableAllControls(bool enable) = 0;
    virtual void RunBusScan() = 0;
    // Runs one modal device selection that preselects deviceIndex.
    virtual DeviceSelectionResult RunDeviceSelection(int deviceIndex) = 0;
};

// Connect, Disconnect and the release of the adapter when the window closes.
// The steps that call the library (ReleaseAdapters, OnFrameClosing, and the
// device selection's own) are for the runner's worker; the rest for the
// serving thread between commands.
class Connection {
public:
    Connection(I2CAdapter& adapter, ConnectionForm& form) : adapter(adapter), form(form) {}

    bool connectEnabled = false;
    bool disconnectEnabled = false;
    DeviceHandle openHandle = nullptr;
    DeviceHandle connectedHandle = nullptr;
    int deviceIndex = -1;
    std::string deviceText;  // the connected adapter's device list entry

    // The form's first update: every control disabled, only Connect offered.
    void OnInitialUpdate();
    void OnConnect();
    // ReleaseAdapters, then OnReleased; nothing without open adapters.
    void OnDisconnect();
    bool HoldsAdapters() const { return openHandle != nullptr; }
    // Switches the connected adapter out of I2C mode and closes what was opened.
    void ReleaseAdapters();
    // The form after a release: no adapter, only Connect offered.
    void OnReleased();
    intptr_t OnFrameClosing(uintptr_t wParam, intptr_t lParam);
    bool OnUpdateConnect() const { return connectEnabled; }
    bool OnUpdateDisconnect() const { return disconnectEnabled; }
    bool IsConnected() const { return connectedHandle != nullptr; }
    // What the user is told once the connected adapter is gone.
    std::string GoneText() const { return "The adapter " + deviceText + " is gone."; }

private:
    I2CAdapter& adapter;
    ConnectionForm& form;
};
