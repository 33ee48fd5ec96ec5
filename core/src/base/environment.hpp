#pragma once
// Environment variables that name folders.

#include <optional>
#include <string>

namespace vardello {

// The variable's value when it is set to an absolute path; a relative or empty value counts as
// unset, so no folder is ever looked for relative to the working folder.
std::optional<std::string> absolute_path_variable(const char* name);

} // namespace vardello
