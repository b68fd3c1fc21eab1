/*
 * Turns the first stop signal into a flag for the caller, and a later SIGINT into an immediate
 * exit that first unlinks the registered files. The handler and ordinary code share a fixed table
 * of path pointers, whose slots are claimed and cleared by atomic exchange, without locks.
 * CatchStopSignals has to run first.
 */
#include "cli/Signals.h"

#include <signal.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t caught = 0;
std::atomic<bool>* stopFlag = nullptr;
// Every output file still being written: its temporary file.
std::atomic<const char*> removeOnExit[kAbruptExitFiles];

constexpr int kExitInterrupted = 128 + SIGINT;

void OnStopSignal(int signal) {
    if (caught != 0) {
        if (signal == SIGINT) {
            // _exit runs no destructors, so the files have to be unlinked here.
            for (std::atomic<const char*>& slot : removeOnExit) {
                if (const char* path = slot.load()) {
                    ::unlink(path);
                }
            }
            _exit(kExitInterrupted);
        }
        return;
    }
    caught = signal;
    stopFlag->store(true);
}

}  // namespace

void CatchStopSignals(std::atomic<bool>& stop) {
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
    static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");
    // Set before the handlers are installed, since OnStopSignal dereferences it unchecked.
    stopFlag = &stop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int CaughtStopSignal() {
    return caught;
}

bool RemoveOnAbruptExit(const char* path) {
    for (std::atomic<const char*>& slot : removeOnExit) {
        // Reset for each slot, as a failed exchange overwrites it with the pointer found there.
        const char* empty = nullptr;
        if (path != nullptr && path[0] != '\0' && slot.compare_exchange_strong(empty, path)) {
            return true;
        }
    }
    return false;
}

// Compares pointers, not text: an equal path at another address stays listed.
void KeepOnAbruptExit(const char* path) {
    for (std::atomic<const char*>& slot : removeOnExit) {
        const char* held = path;
        slot.compare_exchange_strong(held, nullptr);
    }
}
