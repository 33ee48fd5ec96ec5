// "dither_piece" through the channel: the arguments' failures and the byte-count message with
// their exact texts, bodies of any float, the edges of the methods, maps and cell rule, and a
// koala conversion of ImageMagick's rose that comes back as its own colour indexes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "api/state/app.hpp"
#include "call_driver.hpp"
#include "colour/palette.hpp"
#include "external_tool.hpp"

namespace vardello::api {
namespace {

using testing::call;
using testing::CallResult;
using PieceJson = nlohmann::json;
using PieceBytes = std::vector<std::uint8_t>;

// The first table entry as rows of [r, g, b], the form the "palette" argument takes. It has 16
// rows: the argument test erases row 15 and is told of a length of 15. Tests that need a broken
// palette damage a copy.
PieceJson colodore_json() {
    PieceJson rows = PieceJson::array();
    for (const auto& rgb : palette_table()[0].rgb) rows.push_back({rgb[0], rgb[1], rgb[2]});
    return rows;
}

// The smallest set of arguments a request here works with. "allowed" of 0 leaves every colour
// open, so an answer may hold any index from 0 to 15. Tests add "map", "cells", "px" and the like
// by key.
PieceJson piece_args(std::uint64_t w, std::uint64_t h, const std::string& method) {
    return PieceJson{{"w", w}, {"h", h}, {"method", method}, {"palette", colodore_json()}, {"allowed", 0}};
}

// Appends the float's bits lowest byte first, whatever the byte order of the machine: 1.0f is
// 0x3F800000 and goes out as 00 00 80 3F. memcpy reads the bits without breaking the aliasing
// rules, and it carries NaN and the infinities over as they are.
void put_f32(PieceBytes& bytes, float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
}

// The body: colours, mask bytes and, when given, thresholds.
PieceBytes piece_body(const std::vector<std::array<float, 3>>& colours, const std::vector<std::uint8_t>& mask,
                      const std::vector<float>& thresholds = {}) {
    // The parts follow one another as whole blocks and aren't interleaved by pixel: 12 bytes of
    // colour a pixel, then 1 of mask, then 4 of threshold. That makes 13 bytes a pixel, or 17 with
    // thresholds, so an 8 x 8 piece takes 832 or 1,088 bytes.
    PieceBytes body;
    for (const auto& c : colours)
        for (const float v : c) put_f32(body, v);
    body.insert(body.end(), mask.begin(), mask.end());
    for (const float t : thresholds) put_f32(body, t);
    return body;
}

// A w x h piece of smoothly changing colours, every pixel a piece pixel, with thresholds of a 4 x 4
// Bayer map.
struct PieceFixture {
    std::size_t w = 0, h = 0;
    std::vector<std::array<float, 3>> colours;
    // Starts as 1 throughout. Tests overwrite entries: 1 is a piece pixel, 2 a context pixel, and
    // pixels of other values answer 255.
    std::vector<std::uint8_t> mask;
    // Filled for each piece, but sent only by body(true).
    std::vector<float> thresholds;

    PieceFixture(std::size_t width, std::size_t height) : w(width), h(height) {
        static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                // x stays below w, so fx and fy stay below 1. A width or height of 0 runs no inner
                // pass, so nothing is divided by zero.
                const float fx = static_cast<float>(x) / static_cast<float>(w);
                const float fy = static_cast<float>(y) / static_cast<float>(h);
                // Red runs from 0 to under 255, green from 40 to under 220, blue from 20 to under
                // 220. Pixel (4, 4) of an 8 x 8 piece has fx = fy = 0.5 and gets 127.5, 130 and
                // 70.
                colours.push_back({255.0f * fx, 40.0f + 180.0f * fy, 200.0f * (1.0f - fx) * fy + 20.0f});
                mask.push_back(1);
                // The half step centres each threshold in its sixteenth: rank 0 gives 1/32 and
                // rank 15 gives 31/32, so none reaches 0 or 1. The edges are tested on their own
                // in TheOrderedMaps.
                thresholds.push_back((static_cast<float>(kBayer[y % 4][x % 4]) + 0.5f) / 16.0f);
            }
    }
    // Pass true exactly when the method is "ordered": only that method needs the 4 extra bytes a
    // pixel.
    PieceBytes body(bool ordered) const { return piece_body(colours, mask, ordered ? thresholds : std::vector<float>{}); }
};

// Hands back the reply whether it failed or not, for the tests that read the error text.
CallResult dither(App& app, const PieceJson& args, const PieceBytes& body) { return call(app, "dither_piece", args, body); }

// The payload of a request that must answer.
PieceBytes dithered(App& app, const PieceJson& args, const PieceBytes& body) {
    // A failed request is recorded with EXPECT, since ASSERT can't be used in a function that
    // returns a value. The caller then goes on with whatever payload there is, so one failure here
    // may bring others after it.
    const CallResult r = dither(app, args, body);
    EXPECT_FALSE(r.failed()) << r.error() << " for " << args.dump();
    EXPECT_TRUE(r.json["ms"].is_number());
    return r.payload;
}

// GoogleTest builds a new fixture for each test, so no test sees the document another one left.
class DitherPieceCommand : public ::testing::Test {
protected:
    // Must stay above app: members are built in the order they are declared, and app takes its
    // path from this folder. They go in reverse order, so the folder outlives the app.
    vardello::testing::ScratchDir data;
    App app{data.path()};
};

// Each case breaks one thing in arguments that are otherwise good, so the message can only be
// about that one. The texts are compared whole.
TEST_F(DitherPieceCommand, BadArgumentsAnswerTheReadersMessage) {
    const PieceJson palette = colodore_json();
    PieceJson short_palette = palette;
    // Drops the last of the 16 rows, which leaves 15.
    short_palette.erase(15);
    PieceJson wide_channel = palette;
    // One more than a byte can hold.
    wide_channel[3][1] = 256;
    const PieceJson full = piece_args(2, 2, "nearest");
    // A copy of the good arguments with one key replaced, or added where the good ones don't have
    // it, as with "px", "amount" and "cells".
    auto with = [&](const char* key, PieceJson value) {
        PieceJson a = full;
        a[key] = std::move(value);
        return a;
    };
    PieceJson no_w = full;
    no_w.erase("w");
    // Stops after "allowed". The object form may leave out the four values behind it, but the
    // array form has to hold eleven, with null for what isn't given.
    PieceJson array7 = PieceJson::array({2, 2, "nearest", nullptr, nullptr, palette, 0});
    // One value too many: the first eleven are fine, so only the length is wrong.
    PieceJson array12 = PieceJson::array({2, 2, "nearest", nullptr, nullptr, palette, 0, nullptr, nullptr, nullptr,
                                          nullptr, nullptr});
    struct Case {
        PieceJson args;
        const char* error;
    };
    const Case cases[] = {
        {PieceJson(nullptr), "dither_piece: invalid type: null, expected struct Args"},
        {no_w, "dither_piece: missing field `w`"},
        {with("w", -1), "dither_piece: invalid value: integer `-1`, expected usize"},
        {with("method", 5), "dither_piece: invalid type: integer `5`, expected a string"},
        {with("palette", short_palette), "dither_piece: invalid length 15, expected an array of length 16"},
        {with("palette", wide_channel), "dither_piece: invalid value: integer `256`, expected u8"},
        {with("allowed", 65536), "dither_piece: invalid value: integer `65536`, expected u16"},
        {with("px", {1}), "dither_piece: invalid length 1, expected an array of length 2"},
        {with("amount", "x"), "dither_piece: invalid type: string \"x\", expected f32"},
        {with("cells", {{"cw", 4}, {"ch", 8}, {"free", 0}}), "dither_piece: missing field `n`"},
        {array7, "dither_piece: invalid length 7, expected struct Args with 11 elements"},
        {array12, "dither_piece: invalid length 12, expected fewer elements in array"},
    };
    // 68 bytes are enough for a 2 x 2 piece under either body size, so a failure can't come from
    // the byte count.
    const PieceBytes body(2 * 2 * 17, 1);
    for (const Case& c : cases) EXPECT_EQ(dither(app, c.args, body).error(), c.error) << c.args.dump();
    // No arguments at all read as null.
    EXPECT_EQ(call(app, "dither_piece").error(), "dither_piece: invalid type: null, expected struct Args");
}

// The same request is sent as an object and as an array, and both must answer the same bytes. The
// array's order is w, h, method, amount, px, palette, allowed, spread, levels, map, cells.
TEST_F(DitherPieceCommand, TheArrayFormTakesTheElevenValuesInOrder) {
    const PieceFixture piece(8, 4);
    const PieceJson object = piece_args(8, 4, "floyd");
    // The nulls stand where the object form has no key, and must read the same as a missing key.
    const PieceJson array = PieceJson::array({8, 4, "floyd", nullptr, nullptr, colodore_json(), 0, nullptr, nullptr,
                                              nullptr, nullptr});
    EXPECT_EQ(dithered(app, array, piece.body(false)), dithered(app, object, piece.body(false)));
    // Cells of 4 x 4 divide the 8 x 4 piece evenly, so the cell rule applies: two own colours in
    // each cell, and colour 0 free through bit 0.
    const PieceJson cells = {{"cw", 4}, {"ch", 4}, {"n", 2}, {"free", 1}};
    PieceJson object_all = object;
    // Now the six optional values are given too, so each of the eleven places holds a value of its
    // own.
    object_all.update({{"amount", 0.5}, {"px", {2, 1}}, {"spread", 0.3}, {"levels", 8}, {"map", "x"}, {"cells", cells}});
    const PieceJson array_all = PieceJson::array({8, 4, "floyd", 0.5, {2, 1}, colodore_json(), 0, 0.3, 8, "x", cells});
    EXPECT_EQ(dithered(app, array_all, piece.body(false)), dithered(app, object_all, piece.body(false)));
}

// The count needed is w x h x 13, or x 17 for "ordered": 3 x 2 needs 78 or 102. An empty piece
// fails even though it needs 0 bytes and has 100. Byte counts are grouped by commas and the sides
// aren't, and a single byte is written "1 byte".
TEST_F(DitherPieceCommand, AShortBodyOrAnEmptyPieceAnswersTheByteCount) {
    struct Case {
        std::uint64_t w, h;
        const char* method;
        std::size_t bytes;
        const char* error;
    };
    // The large cases pin the arithmetic. 2^32 x 2^32 x 13 is past 64 bits, and the largest sides
    // times 17 come to about 5.8 x 10^39, past 128 bits as well. "Ordered" with a capital isn't
    // the ordered method, so its count uses 13 bytes a pixel.
    const Case cases[] = {
        {3, 2, "nearest", 77, "dither_piece: 77 bytes for 3 x 2 (78 needed)"},
        {3, 2, "ordered", 78, "dither_piece: 78 bytes for 3 x 2 (102 needed)"},
        {0, 5, "nearest", 100, "dither_piece: 100 bytes for 0 x 5 (0 needed)"},
        {1, 1, "nearest", 1, "dither_piece: 1 byte for 1 x 1 (13 needed)"},
        {100, 10, "floyd", 12999, "dither_piece: 12,999 bytes for 100 x 10 (13,000 needed)"},
        {4294967296, 4294967296, "nearest", 0,
         "dither_piece: 0 bytes for 4294967296 x 4294967296 (239,807,672,958,224,171,008 needed)"},
        {18446744073709551615u, 18446744073709551615u, "ordered", 0,
         "dither_piece: 0 bytes for 18446744073709551615 x 18446744073709551615 "
         "(5,784,800,237,655,953,878,250,179,027,833,934,839,825 needed)"},
        // A product that wraps to a small number in 64 bits is still too large.
        {4294967296, 4294967297, "Ordered", 100,
         "dither_piece: 100 bytes for 4294967296 x 4294967297 (239,807,673,014,058,745,856 needed)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dither(app, piece_args(c.w, c.h, c.method), PieceBytes(c.bytes, 1)).error(), c.error) << c.error;
}

// A request over a bound is refused by its shape, once its body is whole, before any work: too
// many pixels, a cell too large, or a cost past the most; one just under the cost answers, and
// so does one that costs the most exactly. The bound's arithmetic on cheap shapes: a piece of one
// cell counts its search as 64 cells'.
TEST_F(DitherPieceCommand, ARequestOverTheBoundsIsRefusedByItsShape) {
    const std::string weights = " (a pixel counts 1,024 error-diffused, 384 ordered, 16 by nearest colour; under cells 64 "
                                "more, a cell 256, and each pass of its colour search 1 and 1 more for every 16 of its "
                                "pixels, or every 8 where it totals a set, all twice ordered)";
    // A square piece that is a single cell, with n own colours to choose and none free. The cost
    // of choosing colours grows with the side and with n while the body stays small.
    const auto one_cell = [](std::uint64_t side, std::uint64_t n) {
        PieceJson a = piece_args(side, side, "floyd");
        a["cells"] = {{"cw", side}, {"ch", side}, {"n", n}, {"free", 0}};
        return a;
    };
    // 65 x 64 is 4,160 pixels, 64 over the cell limit. The piece is far below its own limit, so
    // the cell is what gets refused.
    PieceJson wide_cell = piece_args(65, 64, "nearest");
    wide_cell["cells"] = {{"cw", 65}, {"ch", 64}, {"n", 1}, {"free", 0}};
    struct Case {
        PieceJson args;
        std::string error;
    };
    // The first case has 4,196,352 pixels, one row of 2,048 over the limit. The third has 1,537 x
    // 1,024 pixels at 1,024 each, which is 1,611,661,312 and one column over the most.
    const Case cases[] = {
        {piece_args(2049, 2048, "nearest"),
         "dither_piece: a piece of 2,049 \u00d7 2,048 pixels is larger than one may be (at most 4,194,304 pixels)"},
        {wide_cell, "dither_piece: cells of 65 \u00d7 64 pixels are larger than a cell may be (at most 4,096 pixels)"},
        {piece_args(1537, 1024, "atkinson"),
         "dither_piece: a piece of 1,537 \u00d7 1,024 pixels error-diffused is more work than one request may take: it "
         "counts 1,611,661,312, at most 1,610,612,736" + weights},
        {one_cell(43, 8),
         "dither_piece: a piece of 43 \u00d7 43 pixels error-diffused, whose cells each choose 8 of 16 colours in up to "
         "200,263 passes over the cell, is more work than one request may take: it counts 1,683,981,604, at most "
         "1,610,612,736" + weights},
    };
    for (const Case& c : cases) {
        // The byte count is checked before the bounds, so the body has to be whole or the
        // byte-count message would come instead. None of these cases is ordered, so 13 bytes a
        // pixel are enough.
        const std::uint64_t n = c.args["w"].get<std::uint64_t>() * c.args["h"].get<std::uint64_t>();
        EXPECT_EQ(dither(app, c.args, PieceBytes(n * 13, 1)).error(), c.error);
    }
    // Just under: the largest square cell of 8 own colours of 16, and a cell of 4,096 pixels.
    const PieceFixture under(42, 42);
    EXPECT_EQ(dithered(app, one_cell(42, 8), under.body(false)).size(), 42u * 42u);
    const PieceFixture largest(64, 64);
    // 64 x 64 is 4,096 pixels, the cell limit itself, which is still accepted.
    EXPECT_EQ(dithered(app, one_cell(64, 1), largest.body(false)).size(), 64u * 64u);
    // Exactly the most: 1,536 x 1,024 error-diffused, of no piece pixel (nothing to work out).
    const PieceBytes nothing = dithered(app, piece_args(1536, 1024, "atkinson"), PieceBytes(1536 * 1024 * 13, 0));
    EXPECT_EQ(nothing, PieceBytes(1536 * 1024, 255));
}

// The methods and maps every case of the body tests runs.
std::vector<PieceJson> every_method(std::uint64_t w, std::uint64_t h) {
    // Fourteen argument sets: nine methods without thresholds, then "ordered" with five maps. A
    // caller has to look at "method" to know which body to send.
    std::vector<PieceJson> out;
    for (const char* m : {"nearest", "floyd", "atkinson", "sierra", "sierra2", "sierralite", "jjn", "stucki", "burkes"})
        out.push_back(piece_args(w, h, m));
    for (const char* map : {"bayer2", "bayer4", "bayer8", "blue", "checker"}) {
        PieceJson a = piece_args(w, h, "ordered");
        a["map"] = map;
        out.push_back(a);
    }
    return out;
}

// Five values, two bodies, with and without cells, and fourteen argument sets make 280 requests.
// What colour comes out isn't pinned, only that each pixel gets one from the palette.
TEST_F(DitherPieceCommand, BodiesOfAnyFloatAnswerEveryPixel) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::size_t w = 8, h = 8, n = w * h;
    const std::vector<std::uint8_t> mask(n, 1);
    for (const float v : {nan, inf, -inf, -1e30f, 1e30f}) {
        // The whole body of the value, and the value in every third pixel of an ordinary piece.
        const std::vector<std::array<float, 3>> all(n, {v, v, v});
        std::vector<std::array<float, 3>> some = PieceFixture(w, h).colours;
        for (std::size_t i = 0; i < n; i += 3) some[i][i % 3] = v;
        for (const auto& colours : {all, some})
            for (const bool cells : {false, true})
                for (PieceJson args : every_method(w, h)) {
                    if (cells) args["cells"] = {{"cw", 4}, {"ch", 4}, {"n", 2}, {"free", 1}};
                    const bool ordered = args["method"] == "ordered";
                    // For "ordered" the thresholds are the odd value too, so that they are tried
                    // as well as the colours.
                    const PieceBytes body = piece_body(colours, mask, ordered ? std::vector<float>(n, v) : std::vector<float>{});
                    const PieceBytes out = dithered(app, args, body);
                    // The size is asserted before the loop, which would otherwise pass on an empty
                    // answer.
                    ASSERT_EQ(out.size(), n) << args.dump() << " on " << v;
                    // The mask is 1 throughout, so 255, the answer of pixels outside the piece,
                    // would be wrong here.
                    for (const std::uint8_t c : out) ASSERT_LT(c, 16) << args.dump() << " on " << v;
                }
    }
}

TEST_F(DitherPieceCommand, AnyPixelStepAnswersEveryPixel) {
    const PieceFixture piece(8, 8);
    // 4294967295 is the largest 32-bit value, tried on either side of the step. Only the size of
    // the answer is checked, as the step may change the colours.
    for (const PieceJson& px : {PieceJson{4294967295u, 0}, PieceJson{0, 4294967295u}, PieceJson{3, 7}})
        for (const bool cells : {false, true})
            for (PieceJson args : every_method(8, 8)) {
                args["px"] = px;
                if (cells) args["cells"] = {{"cw", 4}, {"ch", 4}, {"n", 2}, {"free", 1}};
                EXPECT_EQ(dithered(app, args, piece.body(args["method"] == "ordered")).size(), 64u) << args.dump();
            }
    // A step of 0 counts as 1.
    PieceJson zero = piece_args(8, 8, "atkinson");
    zero["px"] = {0, 0};
    EXPECT_EQ(dithered(app, zero, piece.body(false)), dithered(app, piece_args(8, 8, "atkinson"), piece.body(false)));
}

TEST_F(DitherPieceCommand, TheEdgesOfTheArguments) {
    const PieceFixture piece(12, 8);
    for (PieceJson args : every_method(12, 8)) {
        const bool ordered = args["method"] == "ordered";
        const PieceBytes body = piece.body(ordered);
        // The answer with "allowed" of 0 and no cells, which each variation below has to match.
        const PieceBytes base = dithered(app, args, body);
        // No colour allowed is every colour.
        args["allowed"] = 65535;
        // 65535 has all 16 bits set, one for each colour. The value stays in args for the checks
        // that follow, which is fine since it changes nothing.
        EXPECT_EQ(dithered(app, args, body), base) << args.dump();
        // A longer body is read as far as it needs.
        PieceBytes longer = body;
        // 29 is no whole number of pixels for either body size. For the methods without thresholds
        // the extra bytes must not be taken for some.
        longer.insert(longer.end(), 29, 0xFF);
        EXPECT_EQ(dithered(app, args, longer), base) << args.dump();
        // Cells that don't divide the piece are no cell rule.
        args["cells"] = {{"cw", 5}, {"ch", 4}, {"n", 1}, {"free", 0}};
        // The piece is 12 wide, and 5 doesn't divide 12. Had the rule applied, each cell would
        // have been held to a single colour.
        EXPECT_EQ(dithered(app, args, body), base) << args.dump();
        // A width of 0 has to be caught before anything is divided by it.
        args["cells"] = {{"cw", 0}, {"ch", 4}, {"n", 1}, {"free", 0}};
        EXPECT_EQ(dithered(app, args, body), base) << args.dump();
    }
    // Names the table doesn't hold dither as "nearest" from 13 bytes a pixel.
    const PieceBytes nearest = dithered(app, piece_args(12, 8, "nearest"), piece.body(false));
    // "bayer4" names a map and not a method, and "Floyd" differs from "floyd" by its capital
    // alone.
    for (const char* other : {"bayer4", "none", "Floyd", ""})
        EXPECT_EQ(dithered(app, piece_args(12, 8, other), piece.body(false)), nearest) << other;
}

TEST_F(DitherPieceCommand, OnlyPiecePixelsAnswerAColour) {
    PieceFixture piece(8, 8);
    // i % 4 of 0 and 1 both give mask 1, while 2 and 3 stay as they are, so half of the 64 pixels
    // belong to the piece.
    for (std::size_t i = 0; i < piece.mask.size(); ++i) piece.mask[i] = static_cast<std::uint8_t>(i % 4 == 0 ? 1 : i % 4);
    // Pixel 5 would have been 1. A value of 7 shows that a mask byte isn't simply read as zero or
    // not.
    piece.mask[5] = 7;
    for (PieceJson args : every_method(8, 8))
        for (const bool cells : {false, true}) {
            // args lives through both rounds, so the round without cells has to come first.
            if (cells) args["cells"] = {{"cw", 4}, {"ch", 8}, {"n", 3}, {"free", 1}};
            const PieceBytes out = dithered(app, args, piece.body(args["method"] == "ordered"));
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (piece.mask[i] == 1)
                    EXPECT_LT(out[i], 16) << i;
                else
                    EXPECT_EQ(out[i], 255) << i;
            }
        }
}

TEST_F(DitherPieceCommand, CellsWithoutOwnColoursHoldTheFreeOnes) {
    const PieceFixture piece(8, 8);
    for (PieceJson args : every_method(8, 8)) {
        const bool ordered = args["method"] == "ordered";
        // "free" has one bit for each colour: bits 5 and 7 make 160. With n of 0 a cell has no
        // colour of its own, so these two are the whole choice.
        args["cells"] = {{"cw", 4}, {"ch", 4}, {"n", 0}, {"free", (1 << 5) | (1 << 7)}};
        for (const std::uint8_t c : dithered(app, args, piece.body(ordered)))
            EXPECT_TRUE(c == 5 || c == 7) << args.dump() << ": " << int(c);
        // Nothing free either: colour 0 (the free colours are taken even when not allowed).
        args["cells"]["free"] = 0;
        for (const std::uint8_t c : dithered(app, args, piece.body(ordered))) EXPECT_EQ(c, 0) << args.dump();
    }
    // Only colour 2 is allowed and only colour 9 is free. The cells have no own colours, so 9
    // comes out though "allowed" leaves it out.
    PieceJson not_allowed = piece_args(8, 8, "nearest");
    not_allowed["allowed"] = 1 << 2;
    not_allowed["cells"] = {{"cw", 4}, {"ch", 4}, {"n", 0}, {"free", 1 << 9}};
    for (const std::uint8_t c : dithered(app, not_allowed, piece.body(false))) EXPECT_EQ(c, 9);
}

TEST_F(DitherPieceCommand, TheOrderedMaps) {
    const PieceFixture piece(16, 8);
    const PieceBytes body = piece.body(true);
    // bayer2 at strength 0 is the nearest allowed colour.
    PieceJson nearest = piece_args(16, 8, "nearest");
    // Bits 0 to 3 and 8 to 11, so half of the palette is closed and the two methods have to agree
    // on the colours left.
    nearest["allowed"] = 0x0F0F;
    PieceJson plain = nearest;
    plain.update({{"method", "ordered"}, {"map", "bayer2"}, {"amount", 0}});
    EXPECT_EQ(dithered(app, plain, body), dithered(app, nearest, piece.body(false)));

    // Pair maps: no levels is 16, 0 is 1, past 4096 is 4096; the levels count.
    auto checker = [&](std::optional<int> levels) {
        // Leaves "levels" out when there is none, so that the default is tested and not a null.
        PieceJson a = piece_args(16, 8, "ordered");
        a["map"] = "checker";
        if (levels) a["levels"] = *levels;
        return dithered(app, a, body);
    };
    EXPECT_EQ(checker(std::nullopt), checker(16));
    EXPECT_EQ(checker(0), checker(1));
    EXPECT_EQ(checker(5000), checker(4096));
    // Without this check the three above would also pass if "levels" were ignored.
    EXPECT_NE(checker(16), checker(1));

    // Grey between black and white: a plan of both, the lightest last. Thresholds of 1 and more
    // read the last entry, negative ones the first.
    const std::vector<std::array<float, 3>> grey(4, {128.0f, 128.0f, 128.0f});
    const std::vector<std::uint8_t> mask(4, 1);
    PieceJson bayer = piece_args(4, 1, "ordered");
    // 3 is bits 0 and 1, which leaves black and white.
    bayer.update({{"map", "bayer4"}, {"allowed", 3}});
    // The thresholds are read pixel by pixel: -0.5 takes the first entry (0), 1.0 and 7.0 the last
    // (1), and 0.0 the first again.
    EXPECT_EQ(dithered(app, bayer, piece_body(grey, mask, {-0.5f, 1.0f, 7.0f, 0.0f})), (PieceBytes{0, 1, 1, 0}));
}

TEST_F(DitherPieceCommand, ContextPixelsChangeNoPiecePixelWithoutCells) {
    PieceFixture with_context(12, 8);
    // Columns 0 to 2 and rows 6 and 7 become context, which leaves 9 x 6 = 54 piece pixels of 96.
    for (std::size_t i = 0; i < with_context.mask.size(); ++i)
        if (i % 12 < 3 || i / 12 >= 6) with_context.mask[i] = 2;
    // The copy keeps the same colours and thresholds, so the two requests differ in mask bytes 2
    // and 0 alone.
    PieceFixture without = with_context;
    for (std::uint8_t& m : without.mask)
        if (m == 2) m = 0;
    for (const PieceJson& args : every_method(12, 8)) {
        const bool ordered = args["method"] == "ordered";
        // The answers are compared whole, so the context pixels must also answer the same as
        // pixels outside the piece.
        EXPECT_EQ(dithered(app, args, with_context.body(ordered)), dithered(app, args, without.body(ordered))) << args.dump();
    }
}

// ---- the rose ----

struct KoalaPicture {
    std::size_t w = 0, h = 0;
    PieceBytes indexes;
    PieceJson palette;
    int background = 0;
};

// Runs the picture through the app's own channel, so what comes back is a real conversion. It
// needs ImageMagick: a caller checks for the tool first, as a missing one is a failure here and
// not a skip.
KoalaPicture koala_rose(App& app) {
    vardello::testing::ScratchDir folder;
    EXPECT_EQ(vardello::testing::run_in(folder, "convert rose: rose.png"), 0)
        << vardello::testing::read_text(folder.file("tool.log"));
    EXPECT_FALSE(call(app, "new", PieceJson{{"format", "koala"}}).failed());
    EXPECT_FALSE(call(app, "open_source_bytes", PieceJson{{"name", "rose"}},
                      vardello::testing::read_bytes(folder.file("rose.png")))
                     .failed());
    const CallResult render = call(app, "render");
    EXPECT_FALSE(render.failed()) << render.error();
    KoalaPicture out;
    out.w = render.json["w"].get<std::size_t>();
    out.h = render.json["h"].get<std::size_t>();
    // The payload starts with one index byte a pixel, and only those w x h bytes are taken.
    out.indexes.assign(render.payload.begin(), render.payload.begin() + static_cast<std::ptrdiff_t>(out.w * out.h));
    out.palette = render.json["palette"];
    out.background = render.json["bg"].get<int>();
    return out;
}

TEST_F(DitherPieceCommand, AKoalaPictureSentInItsColoursComesBackAsItself) {
    // Has to come before koala_rose, which would report the missing tool as a failure.
    if (!vardello::testing::find_tool("convert")) GTEST_SKIP() << vardello::testing::missing_tool_text("convert", "imagemagick");
    const KoalaPicture koala = koala_rose(app);
    ASSERT_EQ(koala.w * koala.h, 160u * 200u);
    std::vector<std::array<float, 3>> colours;
    // Each pixel is sent as exactly the palette colour of its index, so the nearest colour lies at
    // distance 0 and there is no error to diffuse.
    for (const std::uint8_t c : koala.indexes) {
        const PieceJson& rgb = koala.palette.at(c);
        colours.push_back({rgb[0].get<float>(), rgb[1].get<float>(), rgb[2].get<float>()});
    }
    const std::vector<std::uint8_t> mask(koala.indexes.size(), 1);
    std::vector<float> thresholds;
    // Sixteen steps from 1/32 to 31/32, mixed over the picture so that neighbours differ. Pixel
    // 161, in row 1, gives (1127 + 3) % 16 = 10, and so 0.65625.
    for (std::size_t i = 0; i < koala.indexes.size(); ++i) thresholds.push_back(static_cast<float>((i * 7 + i / koala.w * 3) % 16) / 16.0f + 1.0f / 32.0f);

    // The rule of the koala format: cells of 4 x 8 with three own colours and the background free.
    // The conversion already keeps to it, so choosing the cells' colours anew must not lose one.
    PieceJson args = {{"w", koala.w}, {"h", koala.h}, {"palette", koala.palette}, {"allowed", 65535}, {"px", {1, 1}},
                      {"cells", {{"cw", 4}, {"ch", 8}, {"n", 3}, {"free", 1 << koala.background}}}};
    for (const auto& [method, map] : {std::pair{"nearest", ""}, {"ordered", "bayer4"}, {"ordered", "checker"}, {"floyd", ""}}) {
        args["method"] = method;
        args["map"] = map;
        const bool ordered = std::string(method) == "ordered";
        const PieceBytes out = dithered(app, args, piece_body(colours, mask, ordered ? thresholds : std::vector<float>{}));
        EXPECT_EQ(out, koala.indexes) << method << " " << map;
    }
}

} // namespace
} // namespace vardello::api
