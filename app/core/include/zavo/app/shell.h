// The Qt-free face of the window shell: what the program and the shell's own commands ask of the
// application and its windows, and the route every page invocation takes (known name, then the
// permission check, then the application's dispatcher or one of the shell's own commands).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zavo/app/command_bridge.h"
#include "zavo/app/shell_configuration.h"
#include "zavo/proxy.h"

namespace zavo::app {

struct AppMenu;

// A web-view window as the program and the shell's commands see it.
class WebviewWindow {
 public:
  virtual ~WebviewWindow() = default;
  virtual std::string title() const = 0;
  virtual std::pair<int, int> inner_size() const = 0;
  virtual std::pair<int, int> outer_position() const = 0;
  // Hands a script to the page; returns once handed over, not once it has run.
  virtual Result<void> eval(std::string_view script) = 0;
  virtual bool devtools_open() const = 0;
  virtual void open_devtools() = 0;
  virtual void close_devtools() = 0;
  virtual void move_to(int x, int y) = 0;
  virtual void close_window() = 0;
};

// The running application as the shell hands it to the setup hook and the menu handler.
class AppHandle {
 public:
  using MenuHandler = std::function<void(AppHandle&, std::string_view id)>;
  virtual ~AppHandle() = default;
  // The application's resources (the bundle's Resources folder, or installed data); may be absent.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  virtual std::optional<std::filesystem::path> config_dir() const = 0;
  virtual Result<void> set_menu(const AppMenu& menu) = 0;
  virtual void on_menu_event(MenuHandler handler) = 0;
  // The web-view window with this label, or nullptr.
  virtual WebviewWindow* window(std::string_view label) = 0;
  // Takes the local proxy over: the shell stops and joins it before the process ends or starts
  // its next instance, and grants the page its commands only while it serves.
  virtual void keep_local_proxy(std::unique_ptr<proxy::LocalProxy> proxy) = 0;
};

using CommandDispatcher = bool (*)(Invocation&);
using SetupHook = Result<void> (*)(AppHandle&);

// The shell's own commands, by name; the permission table decides which a page may run.
struct CoreCommand {
  std::string_view name;
  Result<Json> (*run)(const ShellConfiguration&, WebviewWindow&, const InvokeArgs&);
};
std::span<const CoreCommand> core_commands();

// True for the application's six commands and the shell's own.
bool is_known_command(std::string_view name);

// Answers one invocation from a page in `window`: "Command {} not found" for an unknown name,
// "Command {} not allowed by ACL" when the permission table refuses it, else the application's
// dispatcher or the shell's own command answers.
void route_invocation(Invocation& invocation, const Caller& caller, WebviewWindow& window,
                      const ShellConfiguration& config, CommandDispatcher dispatcher);

}  // namespace zavo::app
