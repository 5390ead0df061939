// The application menu as data, built once at start, and the handler of its custom items.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zavo/app/shell.h"
#include "zavo/result.h"

namespace zavo::app {

// An item of the application's own: activating it delivers `id` to handle_menu_event.
struct CustomItem {
  std::string id;
  std::string title;
  std::string accelerator;  // "CmdOrCtrl+Shift+R": Command on macOS, Control elsewhere
  bool enabled = true;
};

enum class StandardRole {
  about,
  hide,
  hide_others,
  show_all,
  quit,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  minimize,
  close_window,
};

// A platform role; `title` empty means the platform's own title.
struct StandardItem {
  StandardRole role;
  std::string title;
  std::string about_name;  // the About panel's application name; other About fields stay empty
};

struct Separator {};

using MenuEntry = std::variant<CustomItem, StandardItem, Separator>;

struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
};

struct AppMenu {
  std::vector<Submenu> submenus;
};

inline constexpr std::string_view kReloadScript = "location.reload()";
inline constexpr std::string_view kForceReloadScript =
    "location.replace(location.origin + location.pathname + '?_=' + Date.now())";

Result<AppMenu> build_app_menu(AppHandle& app);

// Reload, Force Reload and Toggle Developer Tools act on the window labelled "main"; any other id,
// or no such window, changes nothing.
void handle_menu_event(AppHandle& app, std::string_view id);

}  // namespace zavo::app
