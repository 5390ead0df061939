#include "deliveries/deliveries.h"

#include <cstdlib>

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

std::string reply_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Response reply(const json& value) {
  return json_response(http::status::ok, reply_text(value));
}

std::string param(const Params& params, const std::string& key) {
  std::string value;
  for (auto& [k, v] : params)
    if (k == key) value = v;
  return value;
}

// The program that shows a folder on this machine; ZAVO_VAULTSIM_OPENER replaces it (tests).
std::string folder_opener() {
  if (const char* chosen = std::getenv("ZAVO_VAULTSIM_OPENER"); chosen && *chosen) return chosen;
#ifdef __APPLE__
  return "open";
#else
  return "xdg-open";
#endif
}

}  // namespace

Deliveries::Deliveries(const fs::path& data_dir, Store& store, PreviewService& previews) {
  auto db = Database::open(data_dir / "deliveries.db");
  if (!db) throw std::runtime_error(db.error());
  db_ = std::move(*db);
  db_->exec(
      "CREATE TABLE IF NOT EXISTS selections(id TEXT PRIMARY KEY, owner TEXT NOT NULL, name TEXT "
      "NOT NULL, items TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, created TEXT NOT NULL, "
      "updated TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS selections_owner ON selections(owner);"
      "CREATE TABLE IF NOT EXISTS exports(id TEXT PRIMARY KEY, owner TEXT NOT NULL, doc TEXT NOT "
      "NULL);");
  selections_ = std::make_unique<Selections>(*db_, db_mutex_, store);
  exports_ = std::make_unique<Exports>(*db_, db_mutex_, store, previews,
                                       Exports::Settings{data_dir / "exports", folder_opener()});
}

std::optional<Response> Deliveries::route(const DeliveryCall& call) {
  const bool get = call.method == http::verb::get, post = call.method == http::verb::post;
  const std::string& path = call.path;
  if (path == "/api/selections" && get) return reply(selections_->list(call.user));
  if (path == "/api/selections/save" && post) return reply(selections_->save(call.body, call.user));
  if (path == "/api/selections/open" && get)
    return reply(selections_->open(param(call.params, "id"), call.user));
  if (path == "/api/selections/change" && post)
    return reply(selections_->change(call.body, call.user));
  if (path == "/api/exports" && get) return reply(exports_->list(call.user));
  if (path == "/api/exports/create" && post) return reply(exports_->create(call.body, call.user));
  if (path == "/api/exports/preflight" && get)
    return reply(exports_->preflight(call.params, call.user));
  if (path == "/api/exports/cancel" && post) return reply(exports_->cancel(call.body, call.user));
  if (path == "/api/exports/open" && post)
    return reply(exports_->open(call.body, call.user, call.studio_user));
  if (path == "/api/exports/remove" && post) return reply(exports_->remove(call.body, call.user));
  if (path == "/api/exports/download" && get) return exports_->download(call.params, call.user);
  return std::nullopt;
}

std::optional<Response> Deliveries::route_control(const std::string& path, const json& body) {
  if (path != "/__control/exports") return std::nullopt;
  for (auto& [key, value] : body.items()) {
    bool known = (key == "hold" && value.is_boolean()) ||
                 ((key == "itemDelayMs" || key == "ageHours") && value.is_number_integer());
    if (!known)
      refuse(Refusal::invalid, "Send {\"hold\": bool, \"itemDelayMs\": ms, \"ageHours\": hours}.");
  }
  return reply(exports_->control(body));
}

}  // namespace zavo::vaultsim
