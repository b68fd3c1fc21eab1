#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The one way to the adapter: runs commands one at a time on a worker thread
// of its own, while the thread that started them (the serving thread: a
// window's event loop, a terminal's main) goes on. Whatever a command asks of
// its surroundings (a form, a message box) is queued for the serving thread
// and carried out there in order; the command's end is the last item it
// queues. So the adapter and the library are the worker's alone, and the
// serving thread learns a command is over only after all it asked for.
class CommandRunner {
public:
    using Task = std::function<void()>;

    // `wake` is called from the worker whenever there is something to serve;
    // it must get Serve() called on the serving thread soon (a queued call).
    // Without it the serving thread waits in ServeUntilDone() or Run().
    explicit CommandRunner(Task wake = {});
    // Without a worker: each command runs at once on the thread that starts
    // it, and what it asks of its surroundings is done in place. For a
    // terminal, whose thread has nothing else to do meanwhile; a window keeps
    // its worker so that it goes on painting.
    struct InPlace {};
    explicit CommandRunner(InPlace);
    // Stop(): the worker is joined before anything `wake` uses may go.
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Serving thread.
    // A command was started and its end has not been served yet.
    bool Busy() const { return busy; }
    // Runs `command` on the worker; `end` runs on the serving thread after
    // everything the command queued. Nothing when a command is running already.
    bool Start(Task command, Task end = {});
    // Start, then serve until the command's end has been served: for steps
    // whose caller needs their outcome before it goes on.
    bool Run(Task command);
    // Carries out what has been queued, the command's end included.
    void Serve();
    // Serves until the running command has ended.
    void ServeUntilDone();
    // Lets the running command end (serving it meanwhile) and joins the
    // worker; no command starts afterwards.
    void Stop();

    // Worker (or serving thread, where it runs at once): runs `call` on the
    // serving thread and returns when it has run.
    void Call(const Task& call);
    // Call, for an answer: what `ask` returns on the serving thread.
    template <typename Ask>
    auto Answer(const Ask& ask) -> decltype(ask()) {
        decltype(ask()) answer{};
        Call([&] { answer = ask(); });
        return answer;
    }
    // Worker: queues `note` for the serving thread without waiting.
    void Post(Task note);

private:
    struct Request {
        Task task;
        bool* done;  // null for a note nobody waits for
    };
    void WorkerLoop();
    void Queue(Request request);
    bool OnWorker() const { return std::this_thread::get_id() == worker.get_id(); }

    Task wake;
    bool busy = false;  // serving thread only: set by Start, cleared by the end item
    bool inPlace = false;
    bool stopped = false;  // in place: after Stop()

    mutable std::mutex mutex;
    std::condition_variable changed;
    Task command;  // handed to the worker
    bool stopping = false;
    std::deque<Request> requests;
    std::thread worker;
};
