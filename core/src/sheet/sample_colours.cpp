/*
 * Makes the colour decision for each sample and ranks colours by count. The two classifiers split
 * the samples into chunks that run in parallel, each writing only its own range of the output, so
 * they share no writable state. The keyed one also remembers recent answers within a chunk.
 */
#include "sheet/sample_colours.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/parallel.hpp"
#include "quantize/nearest.hpp"

namespace vardello {
namespace {

// A keyed sheet's samples are whole numbers and neighbours often agree: each chunk keeps its
// recent answers by the sample's exact bits, so a repeat costs no Lab conversion. Exact: an
// answer depends on the sample alone.
constexpr std::size_t kMemoChunk = 16384;

// A table of 1024 slots with one entry each: a new sample overwrites whatever its slot held. A
// collision costs a repeated computation but cannot give a wrong answer, because the full key is
// compared.
class SampleMemo {
public:
    template <class F>
    std::uint8_t get(const Rgb& rgb, F&& compute) {
        const std::array<std::uint32_t, 3> key = {std::bit_cast<std::uint32_t>(rgb[0]), std::bit_cast<std::uint32_t>(rgb[1]),
                                                  std::bit_cast<std::uint32_t>(rgb[2])};
        const std::uint32_t hash = (key[0] * 0x9E3779B1u) ^ (key[1] * 0x85EBCA77u) ^ (key[2] * 0xC2B2AE3Du);
        Entry& e = entries_[hash >> (32 - kBits)];
        // The used flag is needed because an untouched entry has an all-zero key, the same bits as
        // a black sample of 0.0, 0.0, 0.0, which would otherwise get value 0 unasked.
        if (e.used && e.key == key) return e.value;
        e = Entry{key, compute(rgb), true};
        return e.value;
    }

private:
    static constexpr unsigned kBits = 10;
    struct Entry {
        std::array<std::uint32_t, 3> key{};
        std::uint8_t value = 0;
        bool used = false;
    };
    std::array<Entry, std::size_t{1} << kBits> entries_{};
};

} // namespace

std::optional<ColourIndex> most_frequent_colour(const ColourCounts& present, const ColourCounts& values,
                                                std::size_t first, std::size_t end,
                                                std::span<const ColourIndex> excluded) {
    std::optional<ColourIndex> best;
    for (std::size_t c = first; c < end && c < 16; ++c) {
        if (present[c] == 0) continue;
        if (std::find(excluded.begin(), excluded.end(), static_cast<ColourIndex>(c)) != excluded.end()) continue;
        // Colours rise and the comparison is strict, so an equal count later on does not displace
        // the lower colour.
        if (!best || values[c] > values[*best]) best = static_cast<ColourIndex>(c);
    }
    return best;
}

std::vector<std::uint8_t> classify_by_matches(const RgbImage& samples, const std::array<Lab, 4>& matches) {
    std::vector<std::uint8_t> out(samples.pixels.size());
    const auto classify = [&](const Rgb& rgb) {
        const Lab p = srgb_to_lab(rgb);
        float best = lab_distance2(p, matches[0]);
        // Every comparison with NaN is false, so a NaN left here would hold class 0 against all
        // later distances. As infinity it loses to any finite one.
        if (std::isnan(best)) best = std::numeric_limits<float>::infinity();
        std::uint8_t code = 0;
        for (std::uint8_t k = 1; k < 4; ++k) {
            const float d = lab_distance2(p, matches[k]);
            if (best > d) {
                best = d;
                code = k;
            }
        }
        return code;
    };
    parallel::for_each_chunk(out.size(), kMemoChunk, [&](std::size_t begin, std::size_t end) {
        // One memo a chunk keeps it private to the thread at work, so it needs no lock.
        SampleMemo memo;
        for (std::size_t i = begin; i < end; ++i) out[i] = memo.get(samples.pixels[i], classify);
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
