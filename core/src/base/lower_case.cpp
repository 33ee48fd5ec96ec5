/*
 * Lowers text in two passes: a measuring conversion that detects ill-formed UTF-8, then the real
 * one through an ICU string.
 */
#include "base/lower_case.hpp"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace vardello {

std::optional<std::string> full_lower_case(std::string_view text) {
    if (text.size() > 0x7FFFFFFF) return std::nullopt;
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    // Converting into no buffer measures the text and reports ill-formed input.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &error);
    // Measuring without a buffer normally sets an overflow error, so only these two codes count as
    // failure.
    if (error == U_INVALID_CHAR_FOUND || error == U_ILLEGAL_CHAR_FOUND) return std::nullopt;
    // fromUTF8 replaces ill-formed bytes with U+FFFD instead of failing, hence the check before
    // it.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace vardello
