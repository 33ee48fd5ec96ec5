/*
 * Makes, compares and refits saved selections. Names are cleaned and compared apart from the
 * masks. selection_from_mask runs the shape check and then stores the mask as bytes of 0 or 1, a
 * form that selections_identical compares directly and selection_mask_at resamples for a picture
 * of another size or pixel shape.
 */
#include "savedsel/selection.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "base/lower_case.hpp"
#include "base/white_space.hpp"

namespace vardello {

Result<std::string> normalize_selection_name(std::string_view name) {
    std::string_view text = trim_white_space(name);
    // The first 60 scalar values (at most 4 bytes each); an ill-formed byte counts as one.
    int32_t at = 0;
    // Capping the byte length first bounds the scan and keeps the value well within 32 bits.
    // Stepping by whole characters means the cut doesn't split a well-formed one.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), 4 * kSelectionNameLength));
    for (std::size_t n = 0; n < kSelectionNameLength && at < length; ++n) U8_FWD_1(text.data(), at, length);
    text = text.substr(0, static_cast<std::size_t>(at));
    // Testing before the last trim is enough, because the text already starts with something other
    // than white space. That trim matters when the cut lands after a space: 59 letters, a space
    // and another word end up as the 59 letters.
    if (text.empty()) return std::unexpected(EngineError::message("A selection needs a name."));
    return std::string(trim_trailing_white_space(text));
}

bool selection_names_equal(std::string_view a, std::string_view b) {
    a = trim_white_space(a);
    b = trim_white_space(b);
    // Besides saving the case mapping, this lets identical names match even when full_lower_case
    // gives no result. Names that differ don't match if either mapping fails.
    if (a == b) return true;
    const std::optional<std::string> la = full_lower_case(a);
    const std::optional<std::string> lb = full_lower_case(b);
    return la && lb && *la == *lb;
}

Result<void> selection_shape_check(std::uint64_t w, std::uint64_t h, std::uint64_t fx, std::uint64_t fy) {
    if (w < 1 || w > kSelectionMaxSide || h < 1 || h > kSelectionMaxSide) {
        return std::unexpected(EngineError::message(fmt::format("the selection's size {} \u00d7 {} isn't a picture's", w, h)));
    }
    if (fx < 1 || fx > kSelectionMaxFactor || fy < 1 || fy > kSelectionMaxFactor) {
        return std::unexpected(
            EngineError::message(fmt::format("the selection's pixels ({} \u00d7 {}) aren't a picture's", fx, fy)));
    }
    return {};
}

Result<SavedSelection> selection_from_mask(std::string name, std::uint64_t w, std::uint64_t h, std::uint64_t fx,
                                           std::uint64_t fy, std::span<const std::uint8_t> mask) {
    // The shape has to pass first: with both sides at most 1024, w * h stays at or below 1,048,576
    // and can't wrap in the length test that follows.
    if (auto shape = selection_shape_check(w, h, fx, fy); !shape) return std::unexpected(shape.error());
    if (mask.size() != w * h) {
        return std::unexpected(
            EngineError::message(fmt::format("the selection has {} pixels, not {} \u00d7 {}", mask.size(), w, h)));
    }
    std::vector<std::uint8_t> bits(mask.size());
    // Reducing non-zero bytes to 1 makes equal selections equal byte for byte, whatever values the
    // caller used for selected pixels.
    for (std::size_t i = 0; i < mask.size(); ++i) bits[i] = mask[i] != 0 ? 1 : 0;
    return SavedSelection{std::move(name), std::make_shared<const std::vector<std::uint8_t>>(std::move(bits)), w, h,
                          {fx, fy}};
}

bool selections_identical(const SavedSelection& a, const SavedSelection& b) {
    if (a.name != b.name || a.w != b.w || a.h != b.h || a.px != b.px) return false;
    // A shared mask is settled without reading its bytes, and two null masks count as equal. If
    // just one is null, the result is false.
    if (a.mask == b.mask) return true;
    return a.mask && b.mask && *a.mask == *b.mask;
}

std::vector<std::uint8_t> selection_mask_at(const SavedSelection& s, std::uint64_t w, std::uint64_t h,
                                            std::uint64_t fx, std::uint64_t fy) {
    ensure(s.mask != nullptr && s.mask->size() == s.w * s.h, "saved selection without its mask");
    ensure(s.px[0] > 0 && s.px[1] > 0 && fx > 0 && fy > 0, "pixel factor 0");
    if (w == s.w && h == s.h && fx == s.px[0] && fy == s.px[1]) return *s.mask;
    std::vector<std::uint8_t> out(w * h, 0);
    const std::vector<std::uint8_t>& mask = *s.mask;
    // Positions times factors are worked out in 128 bits: a requested factor may be as large as
    // a 64-bit number, and a wrapped product would land inside the saved picture.
    using Wide = unsigned __int128;
    for (std::uint64_t y = 0; y < h; ++y) {
        // Multiplying before dividing keeps the fraction until the final rounding down. For a
        // selection saved at factor 2 and asked for at factor 1, row 101 reads saved row 101 * 1 /
        // 2 = 50. Rows and columns past the saved size keep the 0 that `out` was filled with.
        const Wide r = Wide{y} * fy / s.px[1];
        if (r >= s.h) continue;
        const auto row = static_cast<std::uint64_t>(r);
        for (std::uint64_t x = 0; x < w; ++x) {
            const Wide c = Wide{x} * fx / s.px[0];
            if (c < s.w) out[y * w + x] = mask[row * s.w + static_cast<std::uint64_t>(c)];
        }
    }
    return out;
}

} // namespace vardello
