/*
 * Passes commands to a worker thread and their requests back to the serving thread, with one mutex
 * and one condition variable for both directions. Start hands over `command`, WorkerLoop takes it,
 * Call and Post queue requests, and Serve carries them out. Without a worker, Call and Post run
 * their argument directly.
 */
#include "bus/CommandRunner.h"

#include <utility>

CommandRunner::CommandRunner(Task wake) : wake(std::move(wake)) {
    worker = std::thread([this] { WorkerLoop(); });
}

CommandRunner::CommandRunner(InPlace) : inPlace(true) {}

CommandRunner::~CommandRunner() {
    Stop();
}

void CommandRunner::Stop() {
    stopped = true;
    // Must precede the join: a worker blocked in Call would otherwise never return to see
    // `stopping`.
    ServeUntilDone();  // a command that still waits for its surroundings gets them
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

bool CommandRunner::Start(Task task, Task end) {
    if (inPlace) {
        if (busy || stopped) {
            return false;
        }
        busy = true;
        task();
        busy = false;
        if (end) {
            end();
        }
        return true;
    }
    // After Stop the worker is joined and no longer joinable, which is what refuses later commands
    // here.
    if (busy || !worker.joinable()) {
        return false;
    }
    busy = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        command = [this, task = std::move(task), end = std::move(end)]() mutable {
            task();
            // Posted by the worker after the task, so it queues behind all the task asked for.
            // `busy` is cleared before `end` runs, so `end` may start the next command.
            Post([this, end = std::move(end)] {
                busy = false;
                if (end) {
                    end();
                }
            });
        };
    }
    changed.notify_all();
    return true;
}

bool CommandRunner::Run(Task task) {
    if (!Start(std::move(task))) {
        return false;
    }
    ServeUntilDone();
    return true;
}

void CommandRunner::WorkerLoop() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stopping || command; });
            if (stopping) {
                return;
            }
            task = std::move(command);
            command = nullptr;
        }
        // Runs without the lock, because the task's own Call and Post take the same mutex.
        task();
    }
}

void CommandRunner::Queue(Request request) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(std::move(request));
    }
    changed.notify_all();
    if (wake) {
        wake();
    }
}

void CommandRunner::Call(const Task& call) {
    if (!OnWorker()) {
        call();
        return;
    }
    bool done = false;
    // `done` lives on this stack frame; the wait below keeps it alive until Serve has set it.
    Queue({call, &done});
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&done] { return done; });
}

void CommandRunner::Post(Task note) {
    if (!OnWorker()) {
        note();
        return;
    }
    Queue({std::move(note), nullptr});
}

void CommandRunner::Serve() {
    for (;;) {
        Request request;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (requests.empty()) {
                return;
            }
            request = std::move(requests.front());
            requests.pop_front();
        }
        // A request may open a modal box whose event loop serves again: it
        // finds the queue as this one leaves it.
        request.task();
        if (request.done != nullptr) {
            {
                // Setting the flag under the mutex keeps the waiter from missing it between its
                // check and its sleep.
                std::lock_guard<std::mutex> lock(mutex);
                *request.done = true;
            }
            changed.notify_all();
        }
    }
}

void CommandRunner::ServeUntilDone() {
    while (busy) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waiting for requests is enough, since the end of the command is itself a request and
            // clears `busy`.
            changed.wait(lock, [this] { return !requests.empty(); });
        }
        Serve();
    }
}
