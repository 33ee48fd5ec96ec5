#!/usr/bin/env python3
"""Checks the JSON writers' float texts against Python's own shortest digits.

Each input line is "d <16 hex digits> <text>" (a 64-bit float by its bits) or
"f <8 hex digits> <text>" (a 32-bit float). The text must be exactly the shortest
digit string that reads back to the same value at that width (for doubles the digits
of Python's repr), laid out plain for decimal exponents -5..15 (doubles) or -6..12
(floats), else as d.ddde+X / d.ddde-X. Prints the first failures; exit status 1 if any.
"""
import struct
import sys
from decimal import Decimal
from fractions import Fraction

F32_MAX_BITS = 0x7F7FFFFF


def f32_value(bits):
    return struct.unpack(">f", bits.to_bytes(4, "big"))[0]


def rounds_to_f32(q, bits):
    """Whether the exact rational q rounds (to nearest, ties to even) to the 32-bit float."""
    magnitude_bits = bits & 0x7FFFFFFF
    m = abs(q)
    v = Fraction(abs(f32_value(bits)))
    if magnitude_bits == 0:
        lower_mid = Fraction(0)
        upper_mid = Fraction(abs(f32_value(1))) / 2
        return m <= upper_mid
    lower = Fraction(abs(f32_value(magnitude_bits - 1)))
    upper = Fraction(2) ** 128 if magnitude_bits == F32_MAX_BITS else Fraction(abs(f32_value(magnitude_bits + 1)))
    lower_mid = (lower + v) / 2
    upper_mid = (v + upper) / 2
    if lower_mid < m < upper_mid:
        return True
    return (m == lower_mid or m == upper_mid) and magnitude_bits % 2 == 0


def layout(negative, digits, exponent, lowest, highest):
    sign = "-" if negative else ""
    if lowest <= exponent <= highest:
        point = exponent + 1
        if point <= 0:
            body = "0." + "0" * (-point) + digits
        elif point >= len(digits):
            body = digits + "0" * (point - len(digits)) + ".0"
        else:
            body = digits[:point] + "." + digits[point:]
    else:
        body = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        body += ("e-" if exponent < 0 else "e+") + str(abs(exponent))
    return sign + body


def digits_of(decimal_text):
    d = Decimal(decimal_text).normalize()
    sign, digit_tuple, exp = d.as_tuple()
    digits = "".join(str(x) for x in digit_tuple)
    return digits, exp + len(digits) - 1


def expected_f64(bits):
    v = struct.unpack(">d", bits.to_bytes(8, "big"))[0]
    digits, exponent = digits_of(repr(abs(v)))
    return layout(bits >> 63 == 1, digits, exponent, -5, 15)


def quick_f32_bits(text):
    # Through a double: right except within a hair of a midpoint, so only a screen.
    return struct.unpack(">I", struct.pack(">f", float(text)))[0]


def expected_f32(bits):
    magnitude_bits = bits & 0x7FFFFFFF
    v = abs(f32_value(bits))
    for n in range(1, 10):
        candidate = format(v, ".%de" % (n - 1))
        if quick_f32_bits(candidate) != magnitude_bits and n < 9:
            continue
        if rounds_to_f32(Fraction(candidate), magnitude_bits):
            if n > 1:
                shorter = format(v, ".%de" % (n - 2))
                assert not rounds_to_f32(Fraction(shorter), magnitude_bits), "screen missed %08x" % bits
            digits, exponent = digits_of(candidate)
            return layout(bits >> 31 == 1, digits, exponent, -6, 12)
    raise AssertionError("no digits for %08x" % bits)


def main():
    failures = 0
    count = 0
    with open(sys.argv[1], encoding="ascii") as f:
        for line in f:
            kind, hex_bits, text = line.split()
            bits = int(hex_bits, 16)
            count += 1
            if kind == "d":
                expected = expected_f64(bits)
                reads_back = struct.pack(">d", float(text)) == bits.to_bytes(8, "big")
            else:
                expected = expected_f32(bits)
                reads_back = rounds_to_f32(Fraction(text), bits) and (text.startswith("-") == (bits >> 31 == 1))
            if text != expected or not reads_back:
                failures += 1
                if failures <= 10:
                    print("%s %s: wrote %s, expected %s (reads back: %s)" % (kind, hex_bits, text, expected, reads_back))
    print("%d numbers checked, %d failures" % (count, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
