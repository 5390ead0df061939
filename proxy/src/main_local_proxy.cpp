// zavo-local-proxy: the desktop client's local proxy without the window, for working on the UI
// in an ordinary browser and for the UI tests.
#include <csignal>
#include <cstdlib>
#include <string>

#include "zavo/install_layout.h"
#include "zavo/proxy.h"
#include "zavo/settings.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  zavo::settings::AppContext ctx{zavo::settings::platform_config_dir()};
  std::string upstream = zavo::settings::effective_server_url(ctx);
  const char* ui = std::getenv("ZAVO_UI_DIR");
  // Installed, the UI files lie in ../share/zavo-rader/ui beside the executable; ZAVO_UI_DIR
  // overrides them, and a build tree falls back to ./ui.
  zavo::proxy::UiDirectory ui_dir = "./ui";
  if (ui && *ui) {
    ui_dir = ui;
  } else if (auto data = zavo::installed_data_dir()) {
    ui_dir = *data / "ui";
  }
  std::uint16_t port = zavo::proxy::kListenPort;
  if (const char* p = std::getenv("ZAVO_LOCAL_PROXY_PORT"); p && *p) {
    port = static_cast<std::uint16_t>(std::strtoul(p, nullptr, 10));
  }
  auto [ready, receiver] = zavo::ReadySignal::make();
  zavo::proxy::run_local_proxy_on(port, std::move(ready), upstream, ui_dir);
  return EXIT_FAILURE;  // the proxy only returns when it could not serve
}
