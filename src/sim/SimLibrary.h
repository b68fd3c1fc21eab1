#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/QvxFunctions.h"
#include "sim/SimBench.h"

namespace sim {

class Adapter;

// The simulated device library works on one process-wide bench, as a real
// library works on the adapters that are plugged in. Installing a bench drops
// the previous one with all its handles.
void Install(const Bench& bench);

// The ten operations of the simulated library, callable in process, with the
// signatures of the device library interface.
const QvxFunctions& Functions();

// The adapter behind a handle of the installed bench, or null: lets tests look
// at what the firmware did.
const Adapter* AdapterOf(QvxHandle handle);
const Adapter* AdapterAt(size_t index);

}  // namespace sim
