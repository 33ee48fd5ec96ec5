/*
 * Writes unsigned integers in decimal with grouped digits. A 64-bit value goes straight through
 * std::to_string, while a product is built exactly in 32-bit limbs, turned into a digit string by
 * repeated division, and then grouped by the same helper.
 */
#include "base/thousands.hpp"

#include <algorithm>
#include <vector>

namespace vardello {

namespace {

std::string group_digits(const std::string& digits) {
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The test counts the digits still to come: in "1234" three remain at index 1, giving
        // "1,234". Requiring i > 0 keeps "123" from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

} // namespace

std::string format_thousands(std::uint64_t value) { return group_digits(std::to_string(value)); }

std::string format_thousands_product(std::span<const std::uint64_t> factors) {
    // 32-bit limbs, least significant first.
    std::vector<std::uint32_t> limbs{1};
    for (const std::uint64_t factor : factors) {
        unsigned __int128 carry = 0;
        for (std::uint32_t& limb : limbs) {
            const unsigned __int128 step = static_cast<unsigned __int128>(limb) * factor + carry;
            limb = static_cast<std::uint32_t>(step);
            carry = step >> 32;
        }
        // The carry can be wider than 32 bits, so it may add two limbs.
        for (; carry != 0; carry >>= 32) limbs.push_back(static_cast<std::uint32_t>(carry));
    }
    while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
    // Nine decimal digits at a time, by long division from the top limb down.
    std::string digits;
    while (!(limbs.size() == 1 && limbs[0] == 0)) {
        std::uint64_t remainder = 0;
        for (std::size_t i = limbs.size(); i-- > 0;) {
            const std::uint64_t current = (remainder << 32) | limbs[i];
            limbs[i] = static_cast<std::uint32_t>(current / 1000000000u);
            remainder = current % 1000000000u;
        }
        while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
        std::string chunk = std::to_string(remainder);
        // Inner zeros must survive: 1000000005 leaves remainder 5 and quotient 1, so "000000005"
        // goes in before "1".
        if (!(limbs.size() == 1 && limbs[0] == 0)) chunk.insert(0, 9 - chunk.size(), '0');
        digits.insert(0, chunk);
    }
    if (digits.empty()) digits = "0";
    return group_digits(digits);
}

} // namespace vardello
