#pragma once

#include <atomic>
#include <string>

// SIGINT, SIGTERM and SIGHUP set `stop`; the first one is remembered, and a
// second SIGINT ends the program at once with status 130. SIGPIPE is ignored:
// a closed output pipe shows as a write error and ends the session in order.
void CatchStopSignals(std::atomic<bool>& stop);

// The first stop signal caught, 0 for none.
int CaughtStopSignal();

// Files that must not outlive the program, even when a second SIGINT ends it
// at once (the temporary files of outputs being written): up to this many at
// a time. The text must stay alive while registered; false when no room is
// left or there is no path.
constexpr int kAbruptExitFiles = 64;
bool RemoveOnAbruptExit(const char* path);
// Takes a file off that list, once it is in place or gone.
void KeepOnAbruptExit(const char* path);

// Runs `step`, which ends a listed temporary file's life (puts it in place or
// removes it, and may free the text of its path), with the file still on the
// list until the step is done: an abrupt exit in between leaves nothing.
template <typename Step>
void EndTemporary(const std::string& path, Step&& step) {
    const std::string held = path;  // outlives the text `step` may free
    const bool listed = RemoveOnAbruptExit(held.c_str());
    KeepOnAbruptExit(path.c_str());
    step();
    if (listed) {
        KeepOnAbruptExit(held.c_str());
    }
}
