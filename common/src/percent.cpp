/*
 * Encodes every byte outside the unreserved set and slash as %XX, and decodes %XX back, using the
 * hex helpers both ways.
 */
#include "zavo/percent.h"

#include "zavo/hex.h"

namespace zavo {
namespace {

bool unreserved_or_slash(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (unreserved_or_slash(static_cast<unsigned char>(c))) {
      out += c;
    } else {
      out += '%';
      // Each byte becomes exactly two upper-case digits: a space gives %20, a byte 0xE9 gives %E9.
      out += to_hex(std::string_view(&c, 1), HexCase::upper);
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text, PlusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Needs two characters after the %: for "a%4" the size is 3 and i is 1, so 3 >= 3 and
      // decoding fails.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // Adding two here, plus the loop's own step, skips both digits; the decoded byte may be any
      // value, zero included.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c == '+' && plus == PlusSign::space ? ' ' : c;
    }
  }
  return out;
}

}  // namespace zavo
