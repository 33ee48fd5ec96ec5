/*
 * Checks names against the length limit and words the refusal.
 */
#include "base/given_name.hpp"

#include <fmt/format.h>

#include "base/quoted_text.hpp"
#include "base/white_space.hpp"

namespace vardello {

bool given_name_too_long(std::string_view name) {
    const std::string_view text = trim_white_space(name);
    // The count stops after 200 characters, so an offset short of the end means that more text
    // follows.
    return first_characters(text, kLongestGivenName) < text.size();
}

std::string given_name_too_long_text(std::string_view thing) {
    return fmt::format("A {}'s name can have at most {} characters.", thing, kLongestGivenName);
}

} // namespace vardello
