#pragma once
// Bytes from outside (file names, HTTP answers) read as UTF-8 text, and split at Unicode white
// space (the engine's base has the white space rule and the trim).

#include <string>
#include <string_view>
#include <vector>

#include "base/lossy_utf8.hpp"

namespace vardello::run {

using vardello::lossy_utf8;

// The words of the text between runs of Unicode white space. The text must be well-formed UTF-8.
std::vector<std::string_view> split_unicode_space(std::string_view text);

} // namespace vardello::run
