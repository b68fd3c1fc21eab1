#include "bus/CommandRunner.h"

#include <utility>

CommandRunner::CommandRunner(Task wake) : wake(std::move(wake)) {
    worker = std::thread([this] { WorkerLoop(); });
}

CommandRunner::~CommandRunner() {
    ServeUntilDone();  // a command that still waits for its surroundings gets them
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    worker.join();
}

bool CommandRunner::Start(Task task, Task whenFinished) {
    if (busy) {
        return false;
    }
    busy = true;
    finished = std::move(whenFinished);
    {
        std::lock_guard<std::mutex> lock(mutex);
        command = std::move(task);
        ended = false;
    }
    changed.notify_all();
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
        task();
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        changed.notify_all();
        if (wake) {
            wake();
        }
    }
}

void CommandRunner::Call(const Task& call) {
    if (!OnWorker()) {
        call();
        return;
    }
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back({call, &done});
    }
    changed.notify_all();
    if (wake) {
        wake();
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&done] { return done; });
}

void CommandRunner::Post(Task note) {
    if (!OnWorker()) {
        note();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back({std::move(note), nullptr});
    }
    changed.notify_all();
    if (wake) {
        wake();
    }
}

void CommandRunner::Serve() {
    for (;;) {
        Request request;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (requests.empty()) {
                if (!busy || !ended) {
                    return;
                }
                ended = false;
                busy = false;
                break;
            }
            request = std::move(requests.front());
            requests.pop_front();
        }
        // A request may open a modal box whose event loop serves again: it
        // finds the queue as this one leaves it.
        request.task();
        if (request.done != nullptr) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                *request.done = true;
            }
            changed.notify_all();
        }
    }
    Task whenFinished = std::move(finished);
    finished = nullptr;
    if (whenFinished) {
        whenFinished();
    }
}

void CommandRunner::ServeUntilDone() {
    while (busy) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return !requests.empty() || ended; });
        }
        Serve();
    }
}
