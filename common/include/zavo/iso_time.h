// Moments as ISO 8601 UTC text to the second ("2026-03-14T09:26:53Z"), the form the vault writes
// times in.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zavo {

std::string iso_utc(std::chrono::system_clock::time_point at);
// The moment `text` names; absent when it is not in exactly that form.
std::optional<std::chrono::system_clock::time_point> parse_iso_utc(std::string_view text);

}  // namespace zavo
