/*
 * Each error's text is settled when it is made, so showing it later only copies it.
 */
#include "run/base/run_error.hpp"

#include "base/error.hpp"

namespace vardello::run {

RunError RunError::message(std::string text) { return {Kind::Message, std::move(text), 0}; }

RunError RunError::io(int os_errno) { return {Kind::Io, os_error_text(os_errno), os_errno}; }

// With errno 0, this never equals an io() error of nonzero errno, even with the same text.
RunError RunError::io_text(std::string text) { return {Kind::Io, std::move(text), 0}; }

std::string run_error_message(const RunError& error) { return error.text(); }

} // namespace vardello::run
