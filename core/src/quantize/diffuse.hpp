#pragma once
// Error diffusion: the published kernels and their stretching for non-square pixels, the
// close-colour masks that keep flat areas to the colours near them, the per-pixel choice and the
// diffusion itself. Errors are measured in linear light (general path) or in Lab (square path);
// a pixel's error-laden colour is first clamped into the Lab box of the colours it may take.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "colour/lab.hpp"
#include "image/image.hpp"
#include "quantize/nearest.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct KernelTap {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    float weight = 0.0f;

    bool operator==(const KernelTap&) const = default;
};

struct DiffusionKernel {
    // Borrowed from tables that live for the whole process.
    std::span<const KernelTap> taps;
    // Blue-noise jitter of the choice between a pixel's two nearest colours (non-square steps).
    float jitter = 0.0f;
    // Wide pixels: the wide blue-noise map, and the strict error to every neighbour.
    bool wide = false;
};

// The method's published kernel (Floyd-Steinberg for a non-diffusion method), stretched for a
// non-square step so that each tap's weight follows the on-screen distance.
// Stretched kernels are built once per (method, steps) and kept for the process.
DiffusionKernel diffusion_kernel_cached(DitherMethod method, unsigned step_x, unsigned step_y);

// The same for steps that come from outside (a request): past kKernelCacheEntries kept kernels,
// steps not kept yet are stretched into `own_taps`, which the kernel then borrows, so requests
// can't grow the cache without bound.
inline constexpr std::size_t kKernelCacheEntries = 32;
DiffusionKernel diffusion_kernel_cached(DitherMethod method, unsigned step_x, unsigned step_y,
                                        std::vector<KernelTap>& own_taps);

// Per pixel: the palette colours within Lab distance 2.3 of a pixel in a flat 9 x 9 area, else 0.
// Pixels whose `exclude` byte is 1 are left out of every window (empty span: none). `lab`: the
// pixels in CIELAB (srgb_to_lab of each) when the caller has them, else empty.
std::vector<ColourSet> close_colour_masks(const RgbImage& pixels, const LabPalette& palette,
                                          std::span<const std::uint8_t> exclude, std::span<const Lab> lab = {});

// Working-space triple: linear RGB 0-1, or Lab as L, a, b.
using WorkingValue = std::array<float, 3>;

struct DiffusionResult {
    std::vector<std::uint8_t> indexes;
    // Each pixel's own colour plus the error it had received when it was coloured.
    std::vector<WorkingValue> values;
};

// Lab bounding box of a colour set's palette colours.
struct ColourBox {
    float min_l = 0.0f, max_l = 0.0f;
    float min_a = 0.0f, max_a = 0.0f;
    float min_b = 0.0f, max_b = 0.0f;
};

ColourBox colour_box(ColourSet set, const LabPalette& palette);

struct DiffusionPick {
    std::uint8_t colour = 0;
    WorkingValue strict{};
    WorkingValue loose{};
};

Lab clamp_to_box(const Lab& v, const ColourBox& box);
Lab clamp_to_box_loose(const Lab& v, const ColourBox& box);

// `pair` is a colour set of at most two colours; `own` is the pixel's colour before any error,
// in the working space.
DiffusionPick diffusion_pick_colour(const LabPalette& palette,
                                    const std::array<WorkingValue, 16>& working_palette, bool linear,
                                    const WorkingValue& value, const ColourBox& box, ColourSet set,
                                    float jitter, ColourSet pair, const WorkingValue& own);

// `close` holds one set per pixel (empty span or all 0: no restriction). A pixel whose set is
// empty takes colour 0 and passes no error on. `lab`: the pixels in CIELAB (srgb_to_lab of each)
// when the caller has them, else empty.
DiffusionResult error_diffuse(const RgbImage& pixels, const LabPalette& palette,
                              std::span<const ColourSet> allowed, std::span<const std::uint8_t> protect,
                              const DiffusionKernel& kernel, bool serpentine, bool linear,
                              std::span<const ColourSet> close, float strength, std::span<const Lab> lab = {});

DiffusionResult diffuse_dither(const RgbImage& pixels, const LabPalette& palette,
                               std::span<const ColourSet> allowed, std::span<const std::uint8_t> protect,
                               const DiffusionKernel& kernel, bool serpentine, bool linear,
                               float strength);

} // namespace vardello
