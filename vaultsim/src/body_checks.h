// Small checks shared by the administration requests: refusals as ApiError, trimmed texts and the
// members a request body may have.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>

#include "store.h"

namespace zavo::vaultsim {

[[noreturn]] inline void refuse(int status, const std::string& message) {
  throw ApiError{status, message};
}

inline std::string trimmed(const std::string& text) {
  auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// Refuses a body that is not an object or names a member outside `allowed`.
inline void only_members(const json& body, std::initializer_list<const char*> allowed) {
  if (!body.is_object()) refuse(400, "The request must be a JSON object.");
  for (auto& [key, value] : body.items())
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }))
      refuse(400, "Unknown member “" + key + "”.");
}

}  // namespace zavo::vaultsim
