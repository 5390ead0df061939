// Our thin window shell over Qt: the program registers its command dispatcher and setup hook,
// then run() builds the application from the compiled-in configuration, opens the main window,
// calls the setup hook once the event loop runs, and returns the exit status.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

#include "zavo/app/app_menu.h"
#include "zavo/app/commands.h"
#include "zavo/app/shell.h"

namespace zavo::app {

class MainWindow;

class QtShell final : public AppHandle {
 public:
  void register_command_dispatcher(CommandDispatcher dispatcher) { m_dispatcher = dispatcher; }
  void register_setup_hook(SetupHook hook) { m_setup_hook = hook; }

  // Runs until the application is quit, its window closes or it relaunches; then, for a
  // relaunch, starts the new instance once this one has cleaned up. `program` is argv[0], the only
  // argument handed to Qt.
  int run(const ShellConfiguration& config, char* program);

  // AppHandle
  std::optional<std::filesystem::path> resource_dir() const override;
  std::optional<std::filesystem::path> config_dir() const override;
  Result<void> set_menu(const AppMenu& menu) override;
  void on_menu_event(MenuHandler handler) override;
  WebviewWindow* window(std::string_view label) override;

 private:
  void run_setup_hook();
  void request_relaunch();
  void trigger_standard(StandardRole role);

  CommandDispatcher m_dispatcher = nullptr;
  SetupHook m_setup_hook = nullptr;
  MenuHandler m_menu_handler;
  CommandContext m_context;
  MainWindow* m_main = nullptr;
  bool m_relaunch = false;
};

}  // namespace zavo::app
