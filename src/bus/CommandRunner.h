#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs bus commands one at a time on a worker thread of its own, while the
// thread that started them (the serving thread: a window's event loop, a
// terminal's main) goes on. Whatever a command asks of its surroundings
// (a form, a message box) is carried out on the serving thread, in order,
// the command waiting for it; so the adapter belongs to the worker while a
// command runs and to the serving thread between commands, handed over with
// each start and end.
class CommandRunner {
public:
    using Task = std::function<void()>;

    // `wake` is called from the worker whenever there is something to serve;
    // it must get Serve() called on the serving thread soon (a queued call).
    // Without it the serving thread waits in ServeUntilDone().
    explicit CommandRunner(Task wake = {});
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Serving thread.
    bool Busy() const { return busy; }
    // Runs `command` on the worker; `finished` runs on the serving thread once
    // it has ended. Nothing when a command is running already.
    bool Start(Task command, Task finished = {});
    // Carries out what the command has asked for; after its end, `finished`.
    void Serve();
    // Serves until the running command has ended.
    void ServeUntilDone();

    // Worker (or serving thread, where it runs at once): runs `call` on the
    // serving thread and returns when it has run.
    void Call(const Task& call);
    // Worker: queues `note` for the serving thread without waiting.
    void Post(Task note);

private:
    struct Request {
        Task task;
        bool* done;  // null for a note nobody waits for
    };
    void WorkerLoop();
    bool OnWorker() const { return std::this_thread::get_id() == worker.get_id(); }

    Task wake;
    bool busy = false;  // serving thread's view: a command was started and not yet finished
    Task finished;

    mutable std::mutex mutex;
    std::condition_variable changed;
    Task command;        // handed to the worker
    bool ended = false;  // the worker is done with the command
    bool stopping = false;
    std::deque<Request> requests;
    std::thread worker;
};
