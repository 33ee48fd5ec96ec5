#pragma once
// The command boundary's sentences for failures, and the two path operations they use: the name
// a text gives a file, and whether two paths are one file.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vardello::api {

// The engine error's display text: how every command turns an engine failure into its reply.
std::string error_message(const EngineError& error);
// The operating system's text of an I/O failure: "{system message} (os error {errno})".
std::string io_error_message(int os_errno);

// "Couldn't open {name}: {reason}." for a project (or recovery copy) that didn't open. The
// reason: access denied; for a JSON error, when the file, read again (regular files up to 512 MiB
// only), parses as an object with a top-level "vardello", "a text in it is too long to be read
// ({})" for a text past the reader's bound and "it was saved by an older or different version of
// Vardello ({})" for any other, else "it isn't a Vardello project, or it is damaged ({})";
// otherwise the error's text. Full stops at the end of the reason are dropped.
std::string open_failure_text(const std::string& path, std::string_view name, const EngineError& error);

// "Couldn't save {name}: {reason}." for a project or an export that wasn't written: access
// denied, a folder that is gone, or the error's own text, without full stops at its end.
std::string file_save_error(const std::string& path, const EngineError& error);

// "{name} isn't there any more (moved or deleted?)." when the path still can't be queried; when
// it has come back, "Couldn't read {name}: not found".
std::string missing_file_text(const std::string& path);

// The last component of the path ("a/b/" and "a/b/." name b), ill-formed UTF-8 replaced; none
// when it has none ("a/..", "/", ".").
std::optional<std::string> path_file_name(std::string_view path);
// The last component, or the whole path (ill-formed UTF-8 replaced) when it has none, as messages
// quote it: a real file's name is whole, a longer text is cut (`quoted_text`).
std::string file_display_name(std::string_view path);

// Whether both paths resolve (links followed) to the same canonical absolute path; where one
// can't be resolved (its canonical form is longer than PATH_MAX), whether both name the same
// file (device and inode, links followed). A file that isn't there matches nothing.
bool same_file(const std::string& a, const std::string& b);

} // namespace vardello::api
