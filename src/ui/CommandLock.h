#pragma once

#include <QPointer>
#include <QWidget>
#include <map>

// Locks a form's controls while a command or a save runs and restores each
// as it was afterwards. Labels keep their look and the log stays scrollable;
// everything the user could start or change something with is locked. The
// keyboard focus comes back to where it was (Return in the write data sends,
// and the user types on).
class CommandLock {
public:
    // `form`'s direct children but `keepEnabled` and the labels and frames.
    void Lock(QWidget* form, const QWidget* keepEnabled);
    void Unlock();

private:
    QWidget* locked = nullptr;
    std::map<QWidget*, bool> enabledBefore;
    QPointer<QWidget> focusBefore;
};
