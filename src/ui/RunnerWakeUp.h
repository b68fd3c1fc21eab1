#pragma once

#include <functional>

class QObject;
class QSocketNotifier;

// How a runner's worker wakes the window's thread: an eventfd watched by the
// event loop, so nothing the worker allocates crosses over; only the runner's
// own queue hands things across. Destroy it only after the worker is joined.
class RunnerWakeUp {
public:
    // `serve` runs on the window's thread after each wake-up.
    RunnerWakeUp(std::function<void()> serve, QObject* parent);
    ~RunnerWakeUp();
    RunnerWakeUp(const RunnerWakeUp&) = delete;
    RunnerWakeUp& operator=(const RunnerWakeUp&) = delete;

    // Any thread.
    void Wake();

private:
    int fd;
    QSocketNotifier* notifier;
};
