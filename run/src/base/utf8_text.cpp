/*
 * Splits UTF-8 text in one forward pass into views of the caller's buffer, so the words stay valid
 * just as long as that text does.
 */
#include "run/base/utf8_text.hpp"

#include <cstdint>

#include "base/white_space.hpp"

namespace vardello::run {

std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (at < text.size()) {
        const Utf8Decoded d = utf8_decode_at(text, at);
        // A decode length of 0 still moves on by one byte, which counts as part of a word.
        const std::size_t length = d.length > 0 ? d.length : 1;
        const bool space = d.length > 0 && is_white_space(d.code_point);
        if (space && in_word) {
            words.push_back(text.substr(word_start, at - word_start));
            in_word = false;
        } else if (!space && !in_word) {
            word_start = at;
            in_word = true;
        }
        at += length;
    }
    if (in_word) words.push_back(text.substr(word_start));
    return words;
}

} // namespace vardello::run
