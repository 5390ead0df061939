// The application's six commands: thin wrappers over the settings and NAS units.
#include "zavo/app/commands.h"

#include "zavo/nas.h"

namespace zavo::app {
namespace {

nlohmann::json or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

Result<void> open_file(const CommandContext&, const std::string& path) {
  return nas::open_file(path);
}

Result<void> reveal_file(const CommandContext&, const std::string& path) {
  return nas::reveal_file(path);
}

nlohmann::json get_server_url(const CommandContext& ctx) {
  auto r = settings::resolve_server_url(ctx.app);
  // nlohmann::json keeps object members sorted by key: the reply lists them in ascending order.
  return {
      {"config_path", or_null(r.config_path)},
      {"default", r.default_url},
      {"effective", r.effective},
      {"env", or_null(r.env)},
      {"source", std::string(settings::to_string(r.source))},
      {"stored", or_null(r.stored)},
  };
}

Result<std::string> set_server_url(const CommandContext& ctx, const std::string& url) {
  auto normalized = settings::normalize_server_url(url);
  if (!normalized) return normalized;
  auto stored = settings::store_server_url(ctx.app, *normalized);
  if (!stored) return Error{stored.error()};
  return normalized;
}

Result<void> clear_server_url(const CommandContext& ctx) {
  return settings::remove_stored_server_url(ctx.app);
}

void relaunch_app(const CommandContext& ctx) {
  if (ctx.relaunch) ctx.relaunch();
}

}  // namespace zavo::app
