#pragma once
// The conversion settings record: what mode, size, framing, tone, palette, dither and per-mode
// options a picture is converted with. A plain value: copies share nothing. Equality compares
// field by field, floats by IEEE equality (0.0 equals -0.0, a NaN equals nothing), which is
// exactly what the defaulted comparisons below do.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/colour_index.hpp"

namespace vardello {

// Enumerations hold their variant's position in one byte; the key tables list the variants'
// texts in that order.

enum class Mode : std::uint8_t {
    hires, koala, hiresspr, koalaspr, hiresfli, koalafli, afli, fli, ecm, hireschars, mcchars,
    ecmchars, sprites, hires16, mixed, chunky160, chunky80, hires240, koalascpu,
};
inline constexpr std::size_t kModeCount = 19;
inline constexpr std::array<std::string_view, kModeCount> kModeKeys = {
    "hires", "koala", "hiresspr", "koalaspr", "hiresfli", "koalafli", "afli", "fli", "ecm",
    "hireschars", "mcchars", "ecmchars", "sprites", "hires16", "mixed", "chunky160", "chunky80",
    "hires240", "koalascpu",
};

enum class Quality : std::uint8_t { fast, best };
inline constexpr std::array<std::string_view, 2> kQualityKeys = {"fast", "best"};

// The MHz of the raced 16-colour modes.
enum class Clock : std::uint8_t { mhz64, mhz48 };
inline constexpr std::array<std::string_view, 2> kClockKeys = {"64", "48"};

enum class FrameMode : std::uint8_t { fill, fit };
inline constexpr std::array<std::string_view, 2> kFrameModeKeys = {"fill", "fit"};

enum class Aspect : std::uint8_t { square, pal, ntsc };
inline constexpr std::array<std::string_view, 3> kAspectKeys = {"square", "pal", "ntsc"};

enum class Filter : std::uint8_t { lanczos, box, bilinear, nearest, majority, lanczosclean };
inline constexpr std::array<std::string_view, 6> kFilterKeys = {
    "lanczos", "box", "bilinear", "nearest", "majority", "lanczosclean"};

enum class DitherMethod : std::uint8_t {
    none, bayer2, bayer4, bayer8, blue, pair2, pair4, floyd, atkinson, sierra, jjn, stucki, burkes,
    sierra3, sierra2,
};
inline constexpr std::array<std::string_view, 15> kDitherMethodKeys = {
    "none", "bayer2", "bayer4", "bayer8", "blue", "pair2", "pair4", "floyd", "atkinson", "sierra",
    "jjn", "stucki", "burkes", "sierra3", "sierra2"};

enum class DitherWide : std::uint8_t { diagonal, classic, rows };
inline constexpr std::array<std::string_view, 3> kDitherWideKeys = {"diagonal", "classic", "rows"};

// Block width x height of the chunky bands, in the mode's pixels.
enum class Chunky : std::uint8_t { c2x1, c2x2, c4x4 };
inline constexpr std::array<std::string_view, 3> kChunkyKeys = {"2x1", "2x2", "4x4"};

enum class EcmShape : std::uint8_t { auto_, alpha, dark, light };
inline constexpr std::array<std::string_view, 4> kEcmShapeKeys = {"auto", "alpha", "dark", "light"};

enum class EcmMode : std::uint8_t { ecm, charset };
inline constexpr std::array<std::string_view, 2> kEcmModeKeys = {"ecm", "charset"};

enum class SpriteKinds : std::uint8_t { both, hires, mc };
inline constexpr std::array<std::string_view, 3> kSpriteKindsKeys = {"both", "hires", "mc"};

enum class PinKind : std::uint8_t { auto_, hires, mc };
inline constexpr std::array<std::string_view, 3> kPinKindKeys = {"auto", "hires", "mc"};

enum class Vic : std::uint8_t { c64, c64c };
inline constexpr std::array<std::string_view, 2> kVicKeys = {"c64", "c64c"};

struct FrameSettings {
    FrameMode mode = FrameMode::fill;
    double zoom = 1.0;
    std::array<double, 2> pan = {0.5, 0.5};
    // Free placement (left, top, right, bottom) in units of the working picture's size.
    std::optional<std::array<double, 4>> place;
    double rotate = 0.0;
    bool flip_h = false;
    bool flip_v = false;
    Aspect aspect = Aspect::square;
    Filter filter = Filter::lanczos;
    std::string matte = "#000000";

    bool operator==(const FrameSettings&) const = default;
};

struct Tone {
    float brightness = 0.0f;
    float contrast = 1.0f;
    float gamma = 1.0f;
    float saturation = 1.0f;
    float hue = 0.0f;
    float sharpen = 0.0f;
    float black = 0.0f;

    bool operator==(const Tone&) const = default;
};

struct Palette {
    std::array<std::array<std::uint8_t, 3>, 16> rgb{};

    bool operator==(const Palette&) const = default;
};

struct Dither {
    DitherMethod method = DitherMethod::pair2;
    float strength = 1.0f;
    float spread = 0.15f;
    bool serpentine = true;
    DitherWide wide = DitherWide::diagonal;

    bool operator==(const Dither&) const = default;
};

struct Edges {
    float protect = 0.0f;
    std::uint32_t grow = 0;

    bool operator==(const Edges&) const = default;
};

struct Cells {
    OptionalColour bg;
    OptionalColour reserve;

    bool operator==(const Cells&) const = default;
};

struct Mixed {
    std::uint64_t y0 = 64;
    std::uint64_t y1 = 128;
    Chunky chunky = Chunky::c2x2;

    bool operator==(const Mixed&) const = default;
};

struct Ecm {
    EcmShape shape = EcmShape::auto_;
    float cut = 0.5f;
    std::uint64_t limit = 64;
    bool reduce = true;
    bool clean = true;
    EcmMode mode = EcmMode::ecm;
    std::uint64_t reserved = 0;

    bool operator==(const Ecm&) const = default;
};

struct Chars {
    std::array<OptionalColour, 4> colors{};
    bool per_char = false;
    std::uint64_t limit = 256;
    bool reduce = true;
    std::uint64_t reserved = 0;

    bool operator==(const Chars&) const = default;
};

struct SpriteSheet {
    std::array<ColourIndex, 4> colors = {4, 0, 12, 1};
    std::uint8_t clear = 0;
    std::array<std::string, 4> matches = {"#ff00ff", "#000000", "#808080", "#ffffff"};
    std::vector<ColourIndex> owns = std::vector<ColourIndex>(8, 12);
    bool auto_ = true;

    bool operator==(const SpriteSheet&) const = default;
};

struct Pin {
    std::int32_t x = 0;
    std::int32_t y = 0;
    PinKind kind = PinKind::auto_;
    OptionalColour own;
    std::uint32_t id = 0;

    bool operator==(const Pin&) const = default;
};

struct Avoid {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const Avoid&) const = default;
};

struct KoalaSprites {
    std::uint64_t auto_ = 64;
    SpriteKinds kinds = SpriteKinds::both;
    OptionalColour d025;
    OptionalColour d026;
    float blend = 0.5f;
    std::vector<Pin> pins;
    std::vector<Avoid> avoid;

    bool operator==(const KoalaSprites&) const = default;
};

struct Fli {
    OptionalColour d025;
    OptionalColour d026;

    bool operator==(const Fli&) const = default;
};

struct Scpu {
    Vic vic = Vic::c64;

    bool operator==(const Scpu&) const = default;
};

// Members in declaration order, which is also the order of the JSON keys when written.
struct Settings {
    Mode format = Mode::koala;
    std::uint64_t w = 160;
    std::uint64_t h = 200;
    FrameSettings frame;
    Tone tone;
    std::string palette = "colodore";
    std::optional<Palette> custom_palette;
    std::array<bool, 16> allowed = {true, true, true, true, true, true, true, true,
                                    true, true, true, true, true, true, true, true};
    Dither dither;
    Edges edges;
    Cells cells;
    Mixed mixed;
    Ecm ecm;
    Chars chars;
    SpriteSheet sprites;
    KoalaSprites ks;
    Fli fli;
    Scpu scpu;
    Quality quality = Quality::fast;
    Clock clock = Clock::mhz64;
    std::optional<Clock> clock_choice;

    bool operator==(const Settings&) const = default;
};

Settings settings_default();
SpriteSheet sprite_sheet_default();

// Equality by the record rules: field by field, floats by IEEE equality, texts and lists by
// length and element by element (order matters), optionals equal when both are absent or both
// hold equal values. The document and the state snapshot use it to tell whether settings changed.
bool settings_eq(const Settings& a, const Settings& b);
bool frame_settings_eq(const FrameSettings& a, const FrameSettings& b);
bool sprite_sheet_eq(const SpriteSheet& a, const SpriteSheet& b);
bool tone_eq(const Tone& a, const Tone& b);

// Deep copies: the copy owns its own texts and lists.
Settings settings_clone(const Settings& settings);
SpriteSheet sprite_sheet_clone(const SpriteSheet& sheet);

} // namespace vardello
