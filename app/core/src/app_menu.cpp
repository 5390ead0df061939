// The application menu: standard roles around the items of our own.
#include "zavo/app/app_menu.h"

#include "zavo/app/shell_configuration.h"

namespace zavo::app {
namespace {

// A standard item with the platform's own title.
MenuEntry standard(StandardRole role) {
  // Empty strings throughout: the platform supplies the title, and the About panel fields are
  // filled only for the `about` item built in app_menu.
  return StandardItem{role, "", "", ""};
}

}  // namespace

// Chosen at compile time. Every build without `__APPLE__` reports `linux`, Windows included.
MenuPlatform this_menu_platform() {
#ifdef __APPLE__
  return MenuPlatform::macos;
#else
  return MenuPlatform::linux;
#endif
}

// Submenus come out as app, Edit, View, Window. On macOS the app submenu holds nine entries:
// About, separator, Settings…, separator, Hide, Hide Others, Show All, separator, Quit. Elsewhere
// it holds five, with no hiding block.
AppMenu app_menu(MenuPlatform platform, std::string_view version) {
  // Only this item fills the About panel's name and version, and the version is the caller's
  // argument.
  StandardItem about{StandardRole::about, "About Zavo Rader", "Zavo Rader", std::string(version)};
  // The id "settings" must match the string that handle_menu_event tests, or the item does
  // nothing.
  CustomItem settings{"settings", "Settings\u2026", "CmdOrCtrl+,"};
  Submenu app{"Zavo Rader", {about, Separator{}, settings, Separator{}}};
  // Hiding applications is macOS's; X11 and Wayland have no such thing to offer.
  if (platform == MenuPlatform::macos) {
    app.entries.insert(app.entries.end(),
                       {standard(StandardRole::hide), standard(StandardRole::hide_others),
                        standard(StandardRole::show_all), Separator{}});
  }
  app.entries.push_back(standard(StandardRole::quit));
  // These ids, like "settings", are the only ones handle_menu_event acts on. Renaming one here
  // without renaming it there leaves the item inert.
  CustomItem reload{"reload", "Reload", "CmdOrCtrl+R"};
  CustomItem force_reload{"force_reload", "Force Reload", "CmdOrCtrl+Shift+R"};
  CustomItem devtools{"devtools", "Toggle Developer Tools", "CmdOrCtrl+Alt+I"};
  Submenu view{"View", {reload, force_reload, Separator{}, devtools}};
  Submenu edit{"Edit",
               {standard(StandardRole::undo), standard(StandardRole::redo), Separator{},
                standard(StandardRole::cut), standard(StandardRole::copy),
                standard(StandardRole::paste), standard(StandardRole::select_all)}};
  Submenu window{"Window",
                 {standard(StandardRole::minimize), standard(StandardRole::close_window)}};
  // Edit is placed before View even though View is built first.
  return AppMenu{{std::move(app), std::move(edit), std::move(view), std::move(window)}};
}

Result<AppMenu> build_app_menu(AppHandle&) {
  // Never fails. The version comes from the compiled-in identity, and the handle is not consulted.
  return app_menu(this_menu_platform(), shell_configuration().identity.version);
}

void handle_menu_event(AppHandle& app, std::string_view id) {
  // Ids outside the four return before any window lookup.
  if (id != "settings" && id != "reload" && id != "force_reload" && id != "devtools") return;
  WebviewWindow* main = app.window("main");
  if (!main) return;
  // Each eval result is discarded. A script that cannot be handed over is dropped silently, and
  // success only means it was handed to the page, not that it ran.
  if (id == "settings") {
    (void)main->eval(kOpenSettingsScript);
  } else if (id == "reload") {
    (void)main->eval(kReloadScript);
  } else if (id == "force_reload") {
    (void)main->eval(kForceReloadScript);
  } else if (main->devtools_open()) {
    main->close_devtools();
  } else {
    main->open_devtools();
  }
}

}  // namespace zavo::app
