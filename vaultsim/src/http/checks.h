// Who may do what: whether a member's role reaches a route's lowest role. Only http/ asks; domain
// code gets the answer (a steward or not) as an argument. The body checks every request shares
// are base/body.h, the roles and their names base/roles.h.
#pragma once

#include <string>

#include "base/body.h"
#include "base/roles.h"

namespace zavo::vaultsim {

// Whether a member whose role is `role_name` holds at least `minimum`.
inline bool holds_role(const std::string& role_name, Role minimum) {
  auto role = role_named(role_name);
  return minimum == Role::anyone || (role && *role >= minimum);
}

// Stewards keep the vocabulary and saved searches: librarians and administrators.
inline bool is_steward(const std::string& role_name) {
  return holds_role(role_name, Role::librarian);
}

}  // namespace zavo::vaultsim
