/*
 * Forwards each dialog call to the real dialog through the command runner. Calls without a result
 * are posted; those that return a value go through Answer, since the selection steps need the
 * value before they can go on.
 */
#include "connection/RelayedDeviceDialog.h"

#include "bus/CommandRunner.h"

void RelayedDeviceDialog::ClearDevices() {
    runner.Post([this] { target.ClearDevices(); });
}

void RelayedDeviceDialog::AddDevice(const std::string& text) {
    // The text is captured by value, because the caller's string may be gone by the time the
    // posted call runs.
    runner.Post([this, text] { target.AddDevice(text); });
}

int RelayedDeviceDialog::DeviceCount() const {
    return runner.Answer([this] { return target.DeviceCount(); });
}

int RelayedDeviceDialog::DeviceSelection() const {
    return runner.Answer([this] { return target.DeviceSelection(); });
}

void RelayedDeviceDialog::SelectDevice(int index) {
    runner.Post([this, index] { target.SelectDevice(index); });
}

std::string RelayedDeviceDialog::DeviceText(int index) const {
    return runner.Answer([this, index] { return target.DeviceText(index); });
}

int RelayedDeviceDialog::SpeedSelection() const {
    return runner.Answer([this] { return target.SpeedSelection(); });
}

void RelayedDeviceDialog::SelectSpeed(int index) {
    runner.Post([this, index] { target.SelectSpeed(index); });
}

void RelayedDeviceDialog::EndDialog(bool accepted) {
    runner.Post([this, accepted] { target.EndDialog(accepted); });
}
