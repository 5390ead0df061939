// The studio's roles, lowest first, and their names: the one place outside http/ that spells
// them. Which role may make which request is decided only in http/ (the route table and
// http/checks.h); domain code gets a caller's role as a fact, never asks whether it suffices.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zavo::vaultsim {

// `anyone` is for the few requests that come before a sign-in.
enum class Role { anyone, viewer, contributor, reviewer, librarian, admin };

// The names of the roles a member can hold, lowest first.
inline const std::vector<std::string> kRoles = {"viewer", "contributor", "reviewer", "librarian",
                                                "admin"};

// The role named `name` (one of kRoles), or nullopt.
inline std::optional<Role> role_named(const std::string& name) {
  auto it = std::find(kRoles.begin(), kRoles.end(), name);
  if (it == kRoles.end()) return std::nullopt;
  return static_cast<Role>(1 + (it - kRoles.begin()));
}

inline std::string role_text(Role role) {
  return role == Role::anyone ? "anyone" : kRoles[static_cast<std::size_t>(role) - 1];
}

}  // namespace zavo::vaultsim
