#include "sheet/sample_colours.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/parallel.hpp"
#include "quantize/nearest.hpp"

namespace vardello {

std::optional<ColourIndex> most_frequent_colour(const ColourCounts& present, const ColourCounts& values,
                                                std::size_t first, std::size_t end,
                                                std::span<const ColourIndex> excluded) {
    std::optional<ColourIndex> best;
    for (std::size_t c = first; c < end && c < 16; ++c) {
        if (present[c] == 0) continue;
        if (std::find(excluded.begin(), excluded.end(), static_cast<ColourIndex>(c)) != excluded.end()) continue;
        if (!best || values[c] > values[*best]) best = static_cast<ColourIndex>(c);
    }
    return best;
}

std::vector<std::uint8_t> classify_by_matches(const RgbImage& samples, const std::array<Lab, 4>& matches) {
    std::vector<std::uint8_t> out(samples.pixels.size());
    parallel::for_each_chunk(out.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Lab p = srgb_to_lab(samples.pixels[i]);
            float best = lab_distance2(p, matches[0]);
            if (std::isnan(best)) best = std::numeric_limits<float>::infinity();
            std::uint8_t code = 0;
            for (std::uint8_t k = 1; k < 4; ++k) {
                const float d = lab_distance2(p, matches[k]);
                if (best > d) {
                    best = d;
                    code = k;
                }
            }
            out[i] = code;
        }
    });
    return out;
}

std::vector<std::uint8_t> nearest_allowed_colours(const RgbImage& samples, const std::array<Lab, 16>& palette,
                                                  std::uint16_t allowed) {
    std::vector<std::uint8_t> out(samples.pixels.size());
    const PaletteChannels channels = palette_channels(palette);
    parallel::for_each_chunk(out.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            out[i] = nearest_allowed_colour(srgb_to_lab(samples.pixels[i]), allowed, channels);
    });
    return out;
}

} // namespace vardello
