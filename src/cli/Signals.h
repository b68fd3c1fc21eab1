#pragma once

#include <atomic>

// SIGINT, SIGTERM and SIGHUP set `stop`; the first one is remembered, and a
// second SIGINT ends the program at once with status 130. SIGPIPE is ignored:
// a closed output pipe shows as a write error and ends the session in order.
void CatchStopSignals(std::atomic<bool>& stop);

// The first stop signal caught, 0 for none.
int CaughtStopSignal();

// A file that must not outlive the program, even when a second SIGINT ends it
// at once; nullptr for none. The text must stay alive while registered.
void RemoveOnAbruptExit(const char* path);
