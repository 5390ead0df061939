// Hexadecimal text of bytes and numbers, and the value of one hex digit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zavo {

enum class HexCase { lower, upper };

// Bytes as hex, two digits a byte, lower case unless upper case is asked for (percent-encoding).
std::string to_hex(std::string_view bytes, HexCase letters = HexCase::lower);
// A 64-bit number as 16 lower-case hex digits, most significant first.
std::string to_hex(std::uint64_t value);
// The value of a hex digit in either case (0 to 15), or -1 when `digit` is not one.
int hex_value(char digit);

}  // namespace zavo
