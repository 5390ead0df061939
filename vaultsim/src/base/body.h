// Reading a request's JSON body in domain code: the members it may have, texts and whole numbers
// within their field's range. A failed read is a DomainError (invalid); http/ turns it into a
// status.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include "base/domain_error.h"

namespace zavo::vaultsim {

inline std::string trimmed(const std::string& text) {
  auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// Refuses a body that is not an object or names a member outside `allowed`.
inline void only_members(const nlohmann::json& body, std::initializer_list<const char*> allowed) {
  if (!body.is_object()) refuse(Refusal::invalid, "The request must be a JSON object.");
  for (auto& [key, value] : body.items())
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }))
      refuse(Refusal::invalid, "Unknown member “" + key + "”.");
}

// `value` as a whole number from `low` to `high`, or nullopt when it is not one. JSON numbers are
// read at their full width first, so that a value past the field's range is refused rather than
// wrapped into it (4294967296 is not 0).
inline std::optional<std::int64_t> whole_number(const nlohmann::json& value, std::int64_t low,
                                                std::int64_t high) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
    if (static_cast<std::int64_t>(n) < low || static_cast<std::int64_t>(n) > high) return {};
    return static_cast<std::int64_t>(n);
  }
  if (!value.is_number_integer()) return {};
  auto n = value.get<std::int64_t>();
  if (n < low || n > high) return {};
  return n;
}

// As whole_number, refusing with `message` when `value` is not one in range.
inline std::int64_t checked_whole_number(const nlohmann::json& value, std::int64_t low,
                                         std::int64_t high, const std::string& message) {
  auto n = whole_number(value, low, high);
  if (!n) refuse(Refusal::invalid, message);
  return *n;
}

// Record versions start at 1; anything past this many changes is not a version the server gave.
inline constexpr std::int64_t kLargestVersion = std::numeric_limits<std::int64_t>::max() / 2;

}  // namespace zavo::vaultsim
