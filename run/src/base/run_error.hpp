#pragma once
// The runners' error: a sentence of their own, shown unchanged, or an operating-system I/O error
// shown by the system's text.

#include <cstdint>
#include <expected>
#include <string>

namespace vardello::run {

class RunError {
public:
    enum class Kind : std::uint8_t { Message, Io };

    static RunError message(std::string text);
    // "{system message} (os error {errno})".
    static RunError io(int os_errno);
    // An I/O failure that no errno names, such as a stream ending early ("failed to fill whole
    // buffer").
    static RunError io_text(std::string text);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    // The errno of an operating-system error, 0 for every other error.
    int os_errno() const { return os_errno_; }

    bool operator==(const RunError&) const = default;

private:
    RunError(Kind kind, std::string text, int os_errno)
        : kind_(kind), text_(std::move(text)), os_errno_(os_errno) {}
    Kind kind_;
    std::string text_;
    int os_errno_;
};

template <class T>
using RunResult = std::expected<T, RunError>;

// The error as the user reads it: a message unchanged, an I/O error by its system text.
std::string run_error_message(const RunError& error);

} // namespace vardello::run
