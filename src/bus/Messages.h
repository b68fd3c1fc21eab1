#pragma once

#include <string>

enum class MessageIcon { None, Error, Information };
enum class MessageButtons { Ok, YesNo };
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
