// Start-up: the UI directory, the start-up line, the local proxy's thread and the menu.
#include "zavo/app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "zavo/app/app_menu.h"
#include "zavo/ready_signal.h"
#include "zavo/settings.h"
#include "zavo/text.h"

namespace zavo::app {

proxy::UiDirectory resolve_ui_directory(const std::optional<std::filesystem::path>& resource_dir) {
  if (const char* env = std::getenv(std::string(kUiDirEnv).c_str()); env && is_valid_utf8(env)) {
    return proxy::UiDirectory(env);
  }
  if (resource_dir) {
    auto candidate = *resource_dir / "_up_" / "ui";
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0) return candidate;
    return *resource_dir / "ui";
  }
  return proxy::UiDirectory("./ui");
}

std::string startup_line(std::string_view server_url, const proxy::UiDirectory& ui_dir) {
  return "Zavo Rader client \u2192 upstream " + std::string(server_url) + ", ui " +
         path_to_text(ui_dir) + "\n";
}

namespace {

// Writes `text` to standard output in one piece: one buffered write, flushed at its end.
void write_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

Result<void> setup_hook(AppHandle& app) {
  settings::AppContext ctx{app.config_dir()};
  std::string server_url = settings::effective_server_url(ctx);
  proxy::UiDirectory ui_dir = resolve_ui_directory(app.resource_dir());
  write_line(startup_line(server_url, ui_dir));

  auto [ready, ready_receiver] = ReadySignal::make();
  try {
    app.keep_local_proxy(proxy::LocalProxy::start(std::move(ready), server_url, std::move(ui_dir)));
  } catch (const std::system_error& e) {
    return Error{std::string("cannot start the local proxy's thread: ") + e.what()};
  }
  // Any outcome (listening, time up, proxy thread gone) leads on the same way.
  (void)ready_receiver.wait_for(std::chrono::seconds(3));

  auto menu = build_app_menu(app);
  if (!menu) return Error{menu.error()};
  if (auto installed = app.set_menu(*menu); !installed) return installed;
  app.on_menu_event(handle_menu_event);
  return {};
}

}  // namespace zavo::app
