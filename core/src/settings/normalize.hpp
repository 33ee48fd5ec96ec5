#pragma once
// Settings normalisation: turns any settings record a user, preset or file supplies into the
// effective settings every later stage reads. Never fails, never rejects: out-of-range values
// are clamped, replaced by their defaults or dropped. Pure and idempotent.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/image.hpp"
#include "settings/settings.hpp"

namespace vardello {

class NormalizedSettings;

// A copy of the settings with the size fitted to the mode, the mixed band and the clock made
// consistent, every float finite and in range, the matte written as "#rrggbb", every colour
// index a real colour and every pin id unique and non-zero.
NormalizedSettings normalize_settings(const Settings& settings);

// Settings that went through normalize_settings, read-only, with the matte colour read once.
// Only the normaliser makes one, so code that takes this type never normalises again; the
// document and the command layer make it where settings come in.
class NormalizedSettings {
public:
    // The default settings, normalised.
    NormalizedSettings();

    const Settings& get() const noexcept { return settings_; }
    const Settings& operator*() const noexcept { return settings_; }
    const Settings* operator->() const noexcept { return &settings_; }

    // The matte colour, on the 0-255 scale.
    const std::array<std::uint8_t, 3>& matte() const noexcept { return matte_; }
    Rgb matte_rgb() const noexcept {
        return Rgb{static_cast<float>(matte_[0]), static_cast<float>(matte_[1]), static_cast<float>(matte_[2])};
    }

    // The same settings at another quality: the normaliser leaves the quality as it is, so the
    // copy is normalised too.
    NormalizedSettings with_quality(Quality quality) const;

    bool operator==(const NormalizedSettings& other) const { return settings_ == other.settings_; }

private:
    friend NormalizedSettings normalize_settings(const Settings& settings);
    NormalizedSettings(Settings settings, const std::array<std::uint8_t, 3>& matte)
        : settings_(std::move(settings)), matte_(matte) {}

    Settings settings_;
    std::array<std::uint8_t, 3> matte_{};
};

// The mixed band (y0, y1) fitted to a picture of h lines: y0 at most h, y1 not below y0 (y0 when
// the asked y1 is below it) and at most h, both on block rows unless they are clamped to h.
void normalize_mixed_band(Mixed& mixed, std::uint64_t h);

// Gives every pin a unique non-zero id. The first pin holding a non-zero id keeps it; zeros and
// later duplicates get the largest id + 1, + 2, ... in list order, or, once that would pass the
// largest 32-bit id, the smallest id that no pin holds.
void assign_pin_ids(std::vector<Pin>& pins);

} // namespace vardello
