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
  // The About panel's application name and version; its other fields stay the platform's.
  std::string about_name;
  std::string about_version;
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

// Which platform's conventions the menu follows: hiding applications exists only on macOS.
enum class MenuPlatform { macos, linux };

// The platform this program was built for.
MenuPlatform this_menu_platform();

inline constexpr std::string_view kReloadScript = "location.reload()";
inline constexpr std::string_view kForceReloadScript =
    "location.replace(location.origin + location.pathname + '?_=' + Date.now())";
// Settings… asks the page for its server address settings; the page listens for this event.
inline constexpr std::string_view kOpenSettingsScript =
    "window.dispatchEvent(new CustomEvent('zavo-desktop:menu', { detail: 'settings' }))";

// The menu of `platform` for an application of `version`.
AppMenu app_menu(MenuPlatform platform, std::string_view version);

// The menu of this platform, for this build's version.
Result<AppMenu> build_app_menu(AppHandle& app);

// Settings…, Reload, Force Reload and Toggle Developer Tools act on the window labelled "main";
// any other id, or no such window, changes nothing.
void handle_menu_event(AppHandle& app, std::string_view id);

}  // namespace zavo::app
