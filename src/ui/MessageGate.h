#pragma once

#include "bus/Messages.h"

// The command's message boxes pass through here: once the window is closing
// (a close or a stop signal is pending) none is shown, so nothing waits for a
// user who has asked to leave. A question is then answered No.
class MessageGate : public MessagePort {
public:
    explicit MessageGate(MessagePort& target) : target(&target) {}
    void SetTarget(MessagePort& port) { target = &port; }
    void Close() { closing = true; }
    bool Closing() const { return closing; }

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override {
        if (closing) {
            return AsksQuestion(buttons) ? MessageAnswer::No : MessageAnswer::Ok;
        }
        return target->ShowMessage(text, caption, icon, buttons);
    }

private:
    MessagePort* target;
    bool closing = false;
};
