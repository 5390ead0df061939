#include "zavo/iso_time.h"

#include <ctime>

namespace zavo {
namespace {

constexpr const char* kFormat = "%Y-%m-%dT%H:%M:%SZ";

}  // namespace

std::string iso_utc(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, kFormat, &tm);
  return text;
}

std::optional<std::chrono::system_clock::time_point> parse_iso_utc(std::string_view text) {
  const std::string copy(text);
  std::tm tm{};
  const char* end = strptime(copy.c_str(), kFormat, &tm);
  if (!end || *end != '\0') return std::nullopt;
  // strptime also takes one-digit fields, spaces and days past a month's end: only the text this
  // moment is written as reads.
  auto at = std::chrono::system_clock::from_time_t(timegm(&tm));
  if (iso_utc(at) != copy) return std::nullopt;
  return at;
}

}  // namespace zavo
