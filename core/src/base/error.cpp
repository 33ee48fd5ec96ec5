/*
 * Builds error values through named factories, each fixing the kind and filling only the fields
 * that kind uses, and turns them into text for the user. The kind governs how the rest is read:
 * the two predicates and the display function test it before the other fields. Broken internal
 * contracts take a separate path and are thrown.
 */
#include "base/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vardello {

EngineError EngineError::message(std::string text) { return {Kind::Message, std::move(text)}; }

EngineError EngineError::image(std::string description) { return {Kind::Image, std::move(description)}; }

EngineError EngineError::io(int os_errno) {
    EngineError e{Kind::Io, os_error_text(os_errno)};
    // Kept beside the text so that the predicates can compare numbers; an error from io_text has
    // none, so both answer false for it.
    e.os_errno_ = os_errno;
    return e;
}

bool EngineError::is_not_found() const { return kind_ == Kind::Io && os_errno_ == ENOENT; }

bool EngineError::is_permission_denied() const {
    return kind_ == Kind::Io && (os_errno_ == EACCES || os_errno_ == EPERM);
}

EngineError EngineError::io_text(std::string text) { return {Kind::Io, std::move(text)}; }

EngineError EngineError::json(std::string message, std::optional<std::size_t> line,
                              std::optional<std::size_t> column) {
    EngineError e{Kind::Json, std::move(message)};
    e.line_ = line;
    e.column_ = column;
    return e;
}

std::string engine_error_display(const EngineError& error) {
    switch (error.kind()) {
    case EngineError::Kind::Message:
    case EngineError::Kind::Io:
        return error.detail();
    case EngineError::Kind::Image:
        return "couldn't read the picture: " + error.detail();
    case EngineError::Kind::Json:
        // A position is shown only when both parts are known; a line without a column is left out.
        if (error.line() && error.column())
            return fmt::format("{} at line {} column {}", error.detail(), *error.line(), *error.column());
        return error.detail();
    }
    return error.detail();
}

std::string os_error_text(int os_errno) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(os_errno, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, os_errno);
}

void internal_error(const std::string& message) { throw InternalError(message); }

} // namespace vardello
