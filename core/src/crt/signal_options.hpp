#pragma once
// How the signal is carried and decoded: the options of a CRT signal request.

#include <array>
#include <cstdint>
#include <string_view>

namespace vardello::crt {

enum class SignalConnection : std::uint8_t { composite, yc, rgb };
inline constexpr std::array<std::string_view, 3> kSignalConnectionKeys = {"composite", "yc", "rgb"};
enum class SignalDecoder : std::uint8_t { notch, comb };
inline constexpr std::array<std::string_view, 2> kSignalDecoderKeys = {"notch", "comb"};
enum class SignalChroma : std::uint8_t { tv, iq };
inline constexpr std::array<std::string_view, 2> kSignalChromaKeys = {"tv", "iq"};

struct SignalOptions {
    SignalConnection connection = SignalConnection::composite;
    SignalDecoder decoder = SignalDecoder::notch;
    SignalChroma chroma = SignalChroma::tv;
    bool delay_line = true;
    float phase_error = 0.0f; // degrees
    float saturation = 1.0f;  // factor on chroma
    float brightness = 0.0f;  // added to luma
    float contrast = 1.0f;    // factor on luma and chroma

    bool operator==(const SignalOptions&) const = default;
};

// The four numbers in their ranges; a value that is not finite takes its default instead.
SignalOptions clamp_signal_options(SignalOptions options);

} // namespace vardello::crt
