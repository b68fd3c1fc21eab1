/*
 * Turns a write to an eventfd counter into a call of `serve` by the event loop; several wakes may
 * merge into one call.
 */
#include "ui/RunnerWakeUp.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

RunnerWakeUp::RunnerWakeUp(std::function<void()> serve, QObject* parent)
    : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      notifier(new QSocketNotifier(fd, QSocketNotifier::Read, parent)) {
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [this, serve = std::move(serve)] {
                         uint64_t count = 0;
                         // Reading sets the counter to zero before `serve` runs, so a wake during
                         // `serve` makes the descriptor readable again and is not lost.
                         const ssize_t got = ::read(fd, &count, sizeof count);
                         (void)got;
                         serve();
                     });
}

RunnerWakeUp::~RunnerWakeUp() {
    // The notifier goes first, so that it never watches a closed descriptor.
    delete notifier;
    ::close(fd);
}

void RunnerWakeUp::Wake() {
    const uint64_t one = 1;
    const ssize_t written = ::write(fd, &one, sizeof one);
    (void)written;
}
