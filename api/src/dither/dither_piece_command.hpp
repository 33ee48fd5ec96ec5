#pragma once
// "dither_piece": a rectangle of true-colour pixels (a pasted picture or an image stamp being
// placed) turned into palette colours as the engine would, under the picture's cell rule when one
// is sent. Stateless: it reads no document and takes no lock; everything comes with the request.
//
// Arguments: `DitherPieceArgs`. Body, N = w x h pixels row by row: 3N float32 little-endian sRGB
// values (0-255 scale), N mask bytes (1 piece pixel, 2 context pixel, 0 neither), and for
// "ordered" N float32 thresholds; longer bodies are accepted. Reply: {"ms": the command's time in
// milliseconds, null if not finite} and N bytes, the colour index of each piece pixel and 255 for
// every other pixel.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

CommandReply dither_piece_command(App& app, std::string_view name, const json::Json& args,
                                  std::span<const std::uint8_t> body);

// "{length} bytes for {w} x {h} ({needed} needed)", the counts grouped by thousands ("1 byte"
// alone singular) and `needed` exact, however large w x h x bytes_per_pixel is.
std::string piece_body_size_text(std::uint64_t length, std::uint64_t w, std::uint64_t h,
                                 std::uint64_t bytes_per_pixel);

} // namespace vardello::api
