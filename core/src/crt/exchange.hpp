#pragma once
// The CRT signal exchange without the command layer: the request's arguments ("vic", "options",
// "border") read with the record engine, and the reply (its JSON description and the payload
// of half floats) made from the shown picture and the conversion's pieces. The command takes
// the document lock, asks the document for these pieces and calls crt_signal_reply.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crt/driver.hpp"
#include "crt/signal_options.hpp"
#include "crt/vic_frame.hpp"
#include "image/image.hpp"
#include "json/record.hpp"
#include "colour/palette.hpp"
#include "settings/settings.hpp"

namespace vardello::json {
template <> struct Enum<crt::VicChip> { static constexpr std::span<const std::string_view> keys{crt::kVicChipKeys}; };
template <> struct Enum<crt::SignalConnection> {
    static constexpr std::span<const std::string_view> keys{crt::kSignalConnectionKeys};
};
template <> struct Enum<crt::SignalDecoder> {
    static constexpr std::span<const std::string_view> keys{crt::kSignalDecoderKeys};
};
template <> struct Enum<crt::SignalChroma> {
    static constexpr std::span<const std::string_view> keys{crt::kSignalChromaKeys};
};
// Members connection, decoder, chroma, delayLine, phaseError, saturation, brightness, contrast
// (the array form's order); read as they come, not clamped.
template <> struct Record<crt::SignalOptions> {
    static const RecordDescription<crt::SignalOptions>& description();
};
} // namespace vardello::json

namespace vardello::crt {

// At most this many values in the array form of "options".
inline constexpr std::size_t kSignalOptionValues = 8;

struct SignalRequest {
    VicChip vic = VicChip::mos6569;
    SignalOptions options; // clamped
    std::uint8_t border = 0;

    bool operator==(const SignalRequest&) const = default;
};

// Reads "vic", then "options", then "border" of the arguments (anything but an object leaves all
// three missing). The first failure is "{key}: {reader's message}".
std::expected<SignalRequest, std::string> read_signal_request(const nlohmann::json& arguments);

struct SignalReply {
    nlohmann::json description; // keys sorted by name
    std::vector<std::uint8_t> payload;
};

// Prepares the shown picture for the mode, builds the chip's frame with the border (modulo 16),
// places the picture, runs the simulation and describes the result; `ms` covers the frame build
// to the end of the reply's assembly.
SignalReply crt_signal_reply(const SignalRequest& request, const IndexImage& shown, const nlohmann::json& report,
                             Mode mode, OptionalColour background, const Rgb16& palette);

// The reply's JSON description of a simulated signal.
nlohmann::json signal_description(const CrtSignal& signal, double ms);

} // namespace vardello::crt
