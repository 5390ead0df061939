/*
 * Routes the curation and studio requests to Store calls after checking the caller's role. A
 * role's rank is its position in kRoles, so a later role passes every check an earlier one passes.
 * route_admin matches path and method, throws ApiError 403 when the caller ranks too low, and
 * returns nullopt when nothing matches so the caller can try its other routes.
 */
#include "admin_routes.h"

#include <algorithm>

namespace zavo::vaultsim {
namespace {

// A role not found in kRoles ranks -1, so it fails every check whose required role is listed.
int rank(const std::string& role) {
  auto it = std::find(kRoles.begin(), kRoles.end(), role);
  return it == kRoles.end() ? -1 : static_cast<int>(it - kRoles.begin());
}

// When a key repeats, the last value wins; a missing key gives an empty string.
std::string param_value(const Params& params, const std::string& key) {
  std::string value;
  for (auto& [k, v] : params)
    if (k == key) value = v;
  return value;
}

}  // namespace

std::optional<json> route_admin(Store& store, const AdminRequest& r) {
  // Computed once for every request, but only the operations listing reads it.
  const bool steward = rank(r.user.role) >= rank("librarian");
  auto require = [&](const char* role, const char* what) {
    if (rank(r.user.role) < rank(role))
      throw ApiError{403, "Your role (" + r.user.role + ") cannot " + what + "."};
  };
  const std::string& p = r.path;

  if (p == "/api/vocabulary/usage" && r.get)
    return store.vocabulary_usage(param_value(r.params, "id"));
  if (p == "/api/vocabulary/history" && r.get) {
    require("librarian", "see vocabulary changes");
    return store.vocabulary_history();
  }
  if (p == "/api/vocabulary/change" && r.post) {
    require("librarian", "rename or merge vocabulary terms");
    return store.vocabulary_change(r.body, r.user);
  }
  if (p == "/api/vocabulary/undo" && r.post) {
    require("librarian", "undo vocabulary changes");
    return store.vocabulary_undo(r.body, r.user);
  }
  if (p == "/api/collections/trash" && r.get) {
    require("librarian", "see deleted saved searches");
    return store.collections_trash();
  }
  if (p == "/api/collections/manage" && r.post) {
    require("librarian", "manage shared saved searches");
    return store.manage_collection(r.body, r.user);
  }
  // GET is open to every role and POST needs librarian; any other method falls through to nullopt.
  if (p == "/api/operations") {
    if (r.get) return store.operations(steward);
    if (r.post) {
      require("librarian", "steer processing");
      return store.operations_action(r.body, r.user);
    }
  }
  if (p == "/api/previews/status" && r.get) return store.previews_status();
  if (p == "/api/sidecars" && r.post) {
    require("librarian", "export metadata sidecars");
    return store.export_sidecars();
  }
  // The role check runs before the method test. Any method from a non-admin gets 403, while an
  // admin's method other than GET or POST falls through to nullopt.
  if (p == "/api/members") {
    require("admin", "manage team access");
    if (r.get) return store.members();
    if (r.post) return store.save_member(r.body, r.user);
  }
  if (p == "/api/invitations") {
    require("admin", "manage invitations");
    if (r.get) return store.invitations();
    if (r.post) return store.create_invitation(r.body, r.user);
  }
  if (p == "/api/invitations/revoke" && r.post) {
    require("admin", "revoke invitations");
    return store.revoke_invitation(r.body, r.user);
  }
  if (p == "/api/downloads/status" && r.get) {
    require("admin", "see team downloads");
    // A fixed answer; no Store call is made.
    return json{{"configured", false}};
  }
  if (p == "/api/setup") {
    require("admin", "change the administrator setup");
    if (r.get) return store.setup();
    if (r.post) return store.save_setup(r.body, r.user);
  }
  return std::nullopt;
}

}  // namespace zavo::vaultsim
