#pragma once

#include <string>

enum class MessageIcon { None, Error, Information, Warning };
// WriteCancel: a destructive question, "Write" answering Yes and "Cancel" (the
// default, so Return does not say yes) No.
enum class MessageButtons { Ok, YesNo, WriteCancel };
enum class MessageAnswer { Ok, Yes, No };

// A modal message box, as the front end shows it. Nothing in the core blocks on
// a window: the port decides how the message reaches the user.
class MessagePort {
public:
    virtual ~MessagePort() = default;
    virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                      MessageIcon icon, MessageButtons buttons) = 0;
};

inline constexpr const char* kErrorCaption = "Error";

// Whether the buttons ask a question (and so answer Yes or No).
inline bool AsksQuestion(MessageButtons buttons) {
    return buttons != MessageButtons::Ok;
}
