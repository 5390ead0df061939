// Our thin window shell over Qt: the program registers its command dispatcher and setup hook,
// then run() builds the application from the compiled-in configuration, opens the main window,
// calls the setup hook once the event loop runs, and returns the exit status.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "page_window.h"
#include "zavo/app/app_menu.h"
#include "zavo/app/commands.h"
#include "zavo/app/shell.h"

class QWebEngineProfile;

namespace zavo::app {

class Downloads;
class PageWindow;

class QtShell final : public AppHandle {
 public:
  void register_command_dispatcher(CommandDispatcher dispatcher) { m_dispatcher = dispatcher; }
  void register_setup_hook(SetupHook hook) { m_setup_hook = hook; }

  // Runs until the application is quit, its window closes or it relaunches; then stops and joins
  // the local proxy and, for a relaunch, starts the new instance once the port is free.
  // `program` is argv[0], the only argument handed to Qt.
  int run(const ShellConfiguration& config, char* program);

  // AppHandle
  std::optional<std::filesystem::path> resource_dir() const override;
  std::optional<std::filesystem::path> config_dir() const override;
  Result<void> set_menu(const AppMenu& menu) override;
  void on_menu_event(MenuHandler handler) override;
  WebviewWindow* window(std::string_view label) override;
  void keep_local_proxy(std::unique_ptr<proxy::LocalProxy> proxy) override;

 private:
  // This process's proxy serves the page's address, and served it when the page was first loaded.
  bool own_server() const;
  void run_setup_hook();
  void stop_local_proxy();
  void request_relaunch();
  void trigger_standard(StandardRole role);
  void install_menu(PageWindow* window);
  PageServices page_services();
  // Another page window on `url`, with the same profile, bridge and menu as the first.
  void open_page_window(const QUrl& url);
  // The page window in front, else the first.
  PageWindow* active_page_window() const;

  CommandDispatcher m_dispatcher = nullptr;
  SetupHook m_setup_hook = nullptr;
  MenuHandler m_menu_handler;
  CommandContext m_context;
  PageWindow* m_main = nullptr;
  std::vector<QPointer<PageWindow>> m_more_windows;
  std::optional<AppMenu> m_menu;
  const ShellConfiguration* m_config = nullptr;
  QWebEngineProfile* m_profile = nullptr;
  Downloads* m_downloads = nullptr;
  std::unique_ptr<proxy::LocalProxy> m_proxy;
  bool m_served_at_load = false;
  bool m_relaunch = false;
};

}  // namespace zavo::app
