// The curation and studio routes: vocabulary and saved-search administration, operations,
// members, invitations and the administrator setup, each with the role it needs.
#pragma once

#include <optional>
#include <string>

#include "store.h"

namespace zavo::vaultsim {

struct AdminRequest {
  const std::string& path;
  bool get, post;
  const Params& params;
  const json& body;
  const User& user;
};

// The answer when `request` is one of these routes; nullopt for any other request. Refusals
// (roles, bad input, conflicts) are thrown as ApiError.
std::optional<json> route_admin(Store& store, const AdminRequest& request);

}  // namespace zavo::vaultsim
