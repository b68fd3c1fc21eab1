#pragma once

#include "connection/DeviceSelection.h"

class CommandRunner;

// A device dialog as the selection steps on the runner's worker see it: each
// call carried out on the serving thread, where the dialog lives, in order.
class RelayedDeviceDialog : public DeviceDialogPort {
public:
    RelayedDeviceDialog(DeviceDialogPort& target, CommandRunner& runner)
        : target(target), runner(runner) {}

    void ClearDevices() override;
    void AddDevice(const std::string& text) override;
    int DeviceCount() const override;
    int DeviceSelection() const override;
    void SelectDevice(int index) override;
    std::string DeviceText(int index) const override;
    int SpeedSelection() const override;
    void SelectSpeed(int index) override;
    void EndDialog(bool accepted) override;

private:
    DeviceDialogPort& target;
    CommandRunner& runner;
};
