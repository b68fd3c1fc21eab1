#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/QvxFunctions.h"

namespace i2cdev {

// The 7-bit addresses probed, as i2cdetect does without -a: below are the
// bus's reserved and high-speed addresses, above the 10-bit prefixes.
constexpr uint8_t kFirstProbed = 0x08;
constexpr uint8_t kLastProbed = 0x77;

// The device library over the kernel's i2c-dev interface: every bus it can
// open is a Quorvex-H. The ten operations, callable in process, with the
// signatures of the device library interface.
const QvxFunctions& Functions();

// The buses to offer: the paths in TALBUS_I2C_BUSES (comma-separated), else
// every /dev/i2c-N in ascending N; then those asked for by name.
std::vector<std::string> BusPaths();

// A bus a program names by its path: offered from now on, even where no
// listing shows it.
void OfferAlso(const std::string& path);

// How the device list names an open bus: its device name and the name the
// kernel gives its adapter, "i2c-7 (CP2112 SMBus Bridge)", or the device
// name alone when the kernel gives none.
std::string BusEntryText(const std::string& serial);

// Why no bus can be listed, in a sentence or two for the user; "" when at
// least one bus can be opened.
std::string NoBusReason();

}  // namespace i2cdev
