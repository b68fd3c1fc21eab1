/*
 * Stands in for the message port in tests: it keeps what was shown and returns an answer at once.
 * Scripted answers are used up front to back, one per call, before the defaults apply.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "bus/Messages.h"

// Records every message box and answers it as scripted (OK, or Yes by default).
class RecordingMessages : public MessagePort {
public:
    struct Shown {
        std::string text;
        std::string caption;
        MessageIcon icon;
        MessageButtons buttons;
    };
    std::vector<Shown> shown;
    std::deque<MessageAnswer> answers;

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override {
        shown.push_back({text, caption, icon, buttons});
        // With answers {No} and two questions, the first gets No and the second falls through to
        // Yes.
        if (!answers.empty()) {
            const MessageAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return AsksQuestion(buttons) ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Shown& s : shown) {
            texts.push_back(s.text);
        }
        return texts;
    }
};
