#include "cli/Signals.h"

#include <signal.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t caught = 0;
std::atomic<bool>* stopFlag = nullptr;
std::atomic<const char*> removeOnExit{nullptr};

constexpr int kExitInterrupted = 128 + SIGINT;

void OnStopSignal(int signal) {
    if (caught != 0) {
        if (signal == SIGINT) {
            if (const char* path = removeOnExit.load()) {
                ::unlink(path);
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

void RemoveOnAbruptExit(const char* path) {
    removeOnExit.store(path);
}
