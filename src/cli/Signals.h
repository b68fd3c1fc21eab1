#pragma once

#include <atomic>

// SIGINT and SIGTERM set `stop`; the first one is remembered, and a second
// SIGINT ends the program at once with status 130.
void CatchStopSignals(std::atomic<bool>& stop);

// The first stop signal caught, 0 for none.
int CaughtStopSignal();
