#pragma once
// Bytes from outside (file names, HTTP answers) read as UTF-8 text, and split at Unicode white
// space (the engine's base has the white space rule and the trim).

#include <string>
#include <string_view>
#include <vector>

namespace vardello::run {

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one U+FFFD (the
// replacement practice Unicode recommends, so a cut multi-byte sequence costs one mark).
std::string lossy_utf8(std::string_view bytes);

// The words of the text between runs of Unicode white space. The text must be well-formed UTF-8.
std::vector<std::string_view> split_unicode_space(std::string_view text);

} // namespace vardello::run
