/*
 * Turns bytes and 64-bit numbers into hex digit text and reads one hex digit back;
 * percent-encoding uses both directions.
 */
#include "zavo/hex.h"

namespace zavo {

std::string to_hex(std::string_view bytes, HexCase letters) {
  const char* digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
  return out;
}

std::string to_hex(std::uint64_t value) {
  std::string out(16, '0');
  // Fills from the last digit backward, shifting four bits each step: 0x2A gives fourteen zeros,
  // then "2a".
  for (int i = 15; i >= 0; --i, value >>= 4) out[i] = "0123456789abcdef"[value & 0x0F];
  return out;
}

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace zavo
