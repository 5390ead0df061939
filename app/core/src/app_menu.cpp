// The application menu: standard roles around the three items of our own.
#include "zavo/app/app_menu.h"

namespace zavo::app {
namespace {

// A standard item with the platform's own title.
MenuEntry standard(StandardRole role) {
  return StandardItem{role, "", ""};
}

}  // namespace

Result<AppMenu> build_app_menu(AppHandle&) {
  StandardItem about{StandardRole::about, "About Zavo Rader", "Zavo Rader"};
  Submenu app{
      "Zavo Rader",
      {about, Separator{}, standard(StandardRole::hide), standard(StandardRole::hide_others),
       standard(StandardRole::show_all), Separator{}, standard(StandardRole::quit)}};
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
  return AppMenu{{std::move(app), std::move(edit), std::move(view), std::move(window)}};
}

void handle_menu_event(AppHandle& app, std::string_view id) {
  if (id != "reload" && id != "force_reload" && id != "devtools") return;
  WebviewWindow* main = app.window("main");
  if (!main) return;
  if (id == "reload") {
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
