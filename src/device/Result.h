#pragma once

#include <optional>
#include <string>
#include <utility>

// What can fail with a reason: a value, or the one clear text that says why
// there is none.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : held(std::move(value)) {}
    static Result Failure(std::string why) {
        Result result;
        result.error = why.empty() ? std::string("failed") : std::move(why);
        return result;
    }

    bool Ok() const { return held.has_value(); }
    explicit operator bool() const { return Ok(); }
    // Only when Ok().
    T& operator*() { return *held; }
    const T& operator*() const { return *held; }
    T* operator->() { return &*held; }
    const T* operator->() const { return &*held; }
    // The value, moved out; only when Ok().
    T Take() { return std::move(*held); }
    // Empty when Ok().
    const std::string& Error() const { return error; }

private:
    Result() = default;
    std::optional<T> held;
    std::string error;
};

// What can fail with a reason and gives nothing else.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    static Result Failure(std::string why) {
        Result result;
        result.error = why.empty() ? std::string("failed") : std::move(why);
        return result;
    }
    bool Ok() const { return error.empty(); }
    explicit operator bool() const { return Ok(); }
    const std::string& Error() const { return error; }

private:
    std::string error;
};
