/*
 * Copies a variable out of the process environment, judging a path absolute by its first byte
 * alone.
 */
#include "base/environment.hpp"

#include <cstdlib>

namespace vardello {

std::optional<std::string> absolute_path_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

} // namespace vardello
