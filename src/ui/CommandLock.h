#pragma once

#include <map>

class QWidget;

// Locks a form's controls while a command or a save runs and restores each
// as it was afterwards. Labels keep their look and the log stays scrollable;
// everything the user could start or change something with is locked.
class CommandLock {
public:
    // `form`'s direct children but `keepEnabled` and the labels and frames.
    void Lock(QWidget* form, const QWidget* keepEnabled);
    void Unlock();

private:
    QWidget* locked = nullptr;
    std::map<QWidget*, bool> enabledBefore;
};
