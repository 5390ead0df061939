// UTF-8 checks and Unicode White_Space handling.
#include <cstdint>
#include <optional>

#include "zavo/text.h"

namespace zavo {
namespace {

// Decodes one code point at `i`, advancing `i`; absent for an ill-formed sequence.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (int k = 1; k < len; ++k) {
    std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (!decode(bytes, i)) return false;
  }
  return true;
}

// Expects valid UTF-8.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Leading: advance while the next code point is white space.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    auto cp = decode(text, i);
    if (!cp || !is_white_space(*cp)) {
      begin = at;
      break;
    }
    begin = i;
  }
  // Trailing: walk forward and remember where the last non-white code point ended.
  std::size_t last_end = begin;
  for (std::size_t i = begin; i < text.size();) {
    auto cp = decode(text, i);
    if (!cp) return text.substr(begin);  // ill-formed: leave the rest as it is
    if (!is_white_space(*cp)) last_end = i;
  }
  end = last_end;
  return text.substr(begin, end - begin);
}

bool contains_white_space_or_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto cp = decode(text, i);
    if (!cp) return false;
    if (is_white_space(*cp) || *cp <= 0x1F || (*cp >= 0x7F && *cp <= 0x9F)) return true;
  }
  return false;
}

std::string path_to_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t at = i;
    if (decode(raw, i)) {
      out.append(raw, at, i - at);
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      i = at + 1;
    }
  }
  return out;
}

}  // namespace zavo
