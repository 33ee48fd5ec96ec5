#pragma once
// A cursor over the bytes of an outside file: every read checks the bytes left first, so a short
// file fails with the reader's own sentence and nothing is allocated for bytes that aren't there.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

namespace vardello {

class ByteCursor {
public:
    // too_short: the sentence every read past the end fails with.
    ByteCursor(std::span<const std::uint8_t> bytes, std::string too_short)
        : bytes_(bytes), too_short_(std::move(too_short)) {}

    std::size_t position() const { return at_; }
    std::size_t left() const { return bytes_.size() - at_; }

    Result<std::uint8_t> u8() {
        auto piece = bytes(1);
        if (!piece) return std::unexpected(piece.error());
        return (*piece)[0];
    }
    // Little-endian.
    Result<std::uint16_t> u16() {
        auto piece = bytes(2);
        if (!piece) return std::unexpected(piece.error());
        return static_cast<std::uint16_t>((*piece)[0] | ((*piece)[1] << 8));
    }
    // n bytes, checked against what is left before anything is taken (n may be any size).
    Result<std::span<const std::uint8_t>> bytes(std::uint64_t n) {
        if (n > left()) return std::unexpected(EngineError::message(too_short_));
        auto piece = bytes_.subspan(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return piece;
    }
    // Up to and past a zero byte.
    Result<void> skip_zero_terminated() {
        for (;;) {
            auto byte = u8();
            if (!byte) return std::unexpected(byte.error());
            if (*byte == 0) return {};
        }
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::string too_short_;
};

} // namespace vardello
