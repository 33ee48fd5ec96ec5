#pragma once
// The engine's error value and the one exception type for broken internal contracts.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>

namespace vardello {

// What a fallible engine operation returns instead of its value. Every text is a complete
// sentence for the user; nothing on the way up rewrites it.
class EngineError {
public:
    enum class Kind : std::uint8_t { Message, Image, Io, Json };

    // A sentence of the engine's own.
    static EngineError message(std::string text);
    // A picture decoder's own description; shown as "couldn't read the picture: {description}".
    static EngineError image(std::string description);
    // An operating-system error, from its errno: "{system message} (os error {errno})".
    static EngineError io(int os_errno);
    // An I/O error whose text is already formed.
    static EngineError io_text(std::string text);
    // A JSON reader's message, with the position when the reader knows one.
    static EngineError json(std::string message, std::optional<std::size_t> line = std::nullopt,
                            std::optional<std::size_t> column = std::nullopt);

    Kind kind() const { return kind_; }
    // The held text: the message, the decoder's description, the OS text or the JSON message.
    const std::string& detail() const { return text_; }
    std::optional<std::size_t> line() const { return line_; }
    std::optional<std::size_t> column() const { return column_; }
    // The errno of an I/O error made from one; none for a formed text or another kind.
    std::optional<int> os_errno() const { return os_errno_; }
    // An I/O error of ENOENT.
    bool is_not_found() const;
    // An I/O error of EACCES or EPERM.
    bool is_permission_denied() const;

    bool operator==(const EngineError&) const = default;

private:
    EngineError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
    std::optional<std::size_t> line_;
    std::optional<std::size_t> column_;
    std::optional<int> os_errno_;
};

// The user's text of an error.
std::string engine_error_display(const EngineError& error);

template <class T>
using Result = std::expected<T, EngineError>;

// "{system message} (os error {errno})".
std::string os_error_text(int os_errno);

// A broken internal contract. The command boundary turns it into
// "internal error in {command}: {message}"; nothing in the engine aborts instead.
class InternalError : public std::logic_error {
public:
    explicit InternalError(const std::string& message) : std::logic_error(message) {}
};

[[noreturn]] void internal_error(const std::string& message);

// Checks an internal contract; throws InternalError with the message when it does not hold.
inline void ensure(bool condition, const char* message) {
    if (!condition) internal_error(message);
}

} // namespace vardello
