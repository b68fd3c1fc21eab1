#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

// Locks a form's controls while a command or a save runs and restores each
// as it was afterwards. Labels keep their look and the log stays scrollable;
// everything the user could start or change something with is locked. The
// control with the keyboard focus keeps it: it stays enabled but takes no
// input meanwhile, so that nothing moves the focus (a screen reader would
// speak every control it passes) and the user types on afterwards.
class CommandLock {
public:
    // `form`'s direct children but `keepEnabled` and the labels and frames.
    void Lock(QWidget* form, const QWidget* keepEnabled);
    void Unlock();

private:
    QWidget* locked = nullptr;
    std::map<QWidget*, bool> enabledBefore;
    QPointer<QWidget> focusBefore;
    QPointer<QWidget> kept;  // the focused control's child of the form, left enabled
    std::unique_ptr<QObject> inputBlock;
};
