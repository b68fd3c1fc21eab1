#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/qvxlink.h"
#include "sim/SimBench.h"

namespace sim {

class Adapter;

// The simulated device library works on one process-wide bench, as a real
// library works on the adapters that are plugged in. Installing a bench drops
// the previous one with all its handles.
void Install(const Bench& bench);

// The ten operations of the simulated library, callable in process, with the
// signatures of the device library interface.
QvxHandle OpenAll();
uint32_t CloseAll(QvxHandle first);
uint32_t Read(QvxHandle h, uint32_t pipe, uint8_t* buffer, uint32_t length);
uint32_t Write(QvxHandle h, uint32_t pipe, const uint8_t* report, uint32_t length);
uint32_t DeviceCount();
QvxHandle DeviceAt(uint32_t n);
uint32_t ProductId(QvxHandle h);
uint32_t Serial(QvxHandle h, uint16_t* buffer);
uint32_t SetTimeout(QvxHandle h, uint32_t milliseconds);
uint32_t Revision(QvxHandle h);

// The adapter behind a handle of the installed bench, or null: lets tests look
// at what the firmware did.
const Adapter* AdapterOf(QvxHandle handle);
const Adapter* AdapterAt(size_t index);

}  // namespace sim
