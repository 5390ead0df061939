// The shell's compiled-in configuration, its permission table, the menu and start-up helpers.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "fakes.h"
#include "stub_tools.h"
#include "zavo/app/app_menu.h"
#include "zavo/app/shell_configuration.h"
#include "zavo/app/startup.h"

namespace fs = std::filesystem;
using namespace zavo::app;
using zavo::testing::FakeApp;
using zavo::testing::ScopedEnv;

namespace {

TEST(shell_configuration_test, identity_and_main_window) {
  const auto& c = shell_configuration();
  EXPECT_EQ(c.identity.product_name, "Zavo Rader");
  EXPECT_EQ(c.identity.version, "0.1.0");
  EXPECT_EQ(c.identity.identifier, "com.zavo.vault");
  EXPECT_EQ(c.main_window.label, "main");
  EXPECT_EQ(c.main_window.title, "Zavo Rader");
  EXPECT_EQ(c.main_window.url, "http://127.0.0.1:1420/");
  EXPECT_EQ(std::pair(c.main_window.width, c.main_window.height), std::pair(1400, 900));
  EXPECT_EQ(std::pair(c.main_window.min_width, c.main_window.min_height), std::pair(900, 600));
  EXPECT_EQ(c.icons.size(), 5u);
  EXPECT_EQ(c.icons.front(), "icons/32x32.png");
}

TEST(permission_table_test, grants_each_command_for_the_three_origins_of_main) {
  std::map<std::string, std::set<std::string>> origins;
  for (const auto& grant : shell_configuration().permissions) {
    ASSERT_EQ(grant.windows.size(), 1u);
    EXPECT_EQ(grant.windows[0], "main");
    EXPECT_TRUE(grant.webviews.empty());
    origins[std::string(grant.command)].insert(
        grant.origin.kind == OriginKind::local ? "local" : std::string(grant.origin.url_pattern));
  }
  const std::set<std::string> all_three = {"local", "http://127.0.0.1:1420/*",
                                           "http://localhost:1420/*"};
  std::set<std::string> commands;
  for (const auto& [command, where] : origins) {
    commands.insert(command);
    EXPECT_EQ(where, all_three) << command;
  }
  const std::set<std::string> expected = {"open_file",
                                          "reveal_file",
                                          "relaunch_app",
                                          "get_server_url",
                                          "set_server_url",
                                          "clear_server_url",
                                          "core:app|name",
                                          "core:app|version",
                                          "core:app|identifier",
                                          "core:window|title",
                                          "core:window|inner_size",
                                          "core:window|outer_position",
                                          "core:webview|toggle_devtools"};
  EXPECT_EQ(commands, expected);
  EXPECT_EQ(shell_configuration().permissions.size(), expected.size() * 3);
  // Every command of the table is one the bridge knows; some known ones are granted to no page.
  for (const auto& command : expected) EXPECT_TRUE(is_known_command(command)) << command;
  EXPECT_TRUE(is_known_command("core:window|close"));
  EXPECT_FALSE(commands.count("core:window|close"));
}

// The main window's page as the window vouches for it: loaded from `url`, still shown, no frame
// inside it, served by this process's own proxy.
Caller shown(std::string_view url) {
  return {"main", "main", url, url, true, true};
}

TEST(permission_table_test, check_names_the_refused_command) {
  const auto table = shell_configuration().permissions;
  const Caller page = shown("http://127.0.0.1:1420/");
  EXPECT_TRUE(check_permission(table, "open_file", page).ok());
  Caller devtools = page;
  devtools.window_label = devtools.webview_label = "devtools";
  auto refused = check_permission(table, "open_file", devtools);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command open_file not allowed by ACL");
  EXPECT_EQ(check_permission(table, "no_such", page).error(), "Command no_such not allowed by ACL");
}

TEST(permission_table_test, only_ui_files_of_our_own_proxy_may_call) {
  struct Row {
    const char* url;
    bool allowed;
  };
  // The vault server's pages come through the forwarded paths, whatever they redirected through
  // on the way; everything else the proxy serves is a UI file.
  const Row rows[] = {
      {"http://127.0.0.1:1420/", true},
      {"http://127.0.0.1:1420/index.html?q=cat#top", true},
      {"http://localhost:1420/", true},
      {"http://127.0.0.1:1420/api", true},
      {"http://127.0.0.1:1420/api/", true},
      {"http://127.0.0.1:1420/login/", true},
      {"http://127.0.0.1:1420/api/../index.html", true},
      {"http://127.0.0.1:1420/api/assets/7/file", false},
      {"http://localhost:1420/api/x?y=1", false},
      {"http://127.0.0.1:1420/login", false},
      {"http://127.0.0.1:1420/login?returnTo=/", false},
      {"http://127.0.0.1:1420/healthz", false},
      {"http://127.0.0.1:1420/healthz#x", false},
      {"http://127.0.0.1:1420/x/..%2F../api/x", true},
      {"http://127.0.0.1:1420/x/%2e%2e/api/x", false},
      {"http://127.0.0.1:1420/%2E%2E/login", false},
  };
  const auto table = shell_configuration().permissions;
  for (const auto& row : rows) {
    EXPECT_EQ(check_permission(table, "get_server_url", shown(row.url)).ok(), row.allowed)
        << row.url;
    EXPECT_EQ(is_ui_file_page(row.url), row.allowed) << row.url;
  }
}

TEST(permission_table_test, the_calling_document_and_the_server_must_be_ours) {
  const auto table = shell_configuration().permissions;
  const std::string ui = "http://127.0.0.1:1420/";
  const std::string vault = "http://127.0.0.1:1420/api/page";
  struct Row {
    const char* what;
    Caller caller;
    bool allowed;
  };
  auto with = [&](auto change) {
    Caller c = shown(ui);
    change(c);
    return c;
  };
  const Row rows[] = {
      {"our page", shown(ui), true},
      {"another program holds the port", with([](Caller& c) { c.own_server = false; }), false},
      {"a frame inside the page, or a page since left",
       with([](Caller& c) { c.main_document = false; }), false},
      {"vault content that moved its address to a UI path",
       with([&](Caller& c) { c.document_url = vault; }), false},
      {"a late call from vault content after the window went back to the UI",
       with([&](Caller& c) { c.page_url = vault; }), false},
      {"a document that gave no address", with([](Caller& c) { c.document_url = ""; }), false},
      {"a document from elsewhere",
       with([](Caller& c) { c.document_url = "http://127.0.0.1:8080/"; }), false},
      {"the shell's own page needs no proxy", with([](Caller& c) {
         c.page_url = c.document_url = "qrc:/ui/index.html";
         c.own_server = false;
       }),
       true},
      {"the shell's own page, from a frame", with([](Caller& c) {
         c.page_url = c.document_url = "qrc:/ui/index.html";
         c.main_document = false;
       }),
       false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(check_permission(table, "open_file", row.caller).ok(), row.allowed) << row.what;
  }
}

TEST(url_pattern_test, matches_scheme_host_port_and_path_prefix) {
  struct Row {
    const char* url;
    bool matches;
  };
  const Row rows[] = {
      {"http://127.0.0.1:1420/", true},
      {"http://127.0.0.1:1420", true},
      {"http://127.0.0.1:1420/a/b?c=d#e", true},
      {"HTTP://127.0.0.1:1420/", true},
      {"http://user:pw@127.0.0.1:1420/", true},
      {"http://127.0.0.1:14200/", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1:1420.evil/", false},
      {"ws://127.0.0.1:1420/", false},
      {"not a url", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(url_pattern_matches("http://127.0.0.1:1420/*", row.url), row.matches) << row.url;
  }
  EXPECT_TRUE(url_pattern_matches("http://localhost:80/x", "http://LOCALHOST/x"));
  EXPECT_FALSE(url_pattern_matches("http://localhost/x", "http://localhost/x/y"));
}

TEST(app_menu_test, has_the_four_submenus_in_order_with_their_entries_on_each_platform) {
  // Each menu as lines "Title: entries", a standard item as "#role" and its title, a custom one as
  // "id(title,accelerator)", a separator as "|".
  auto shape = [](const AppMenu& menu) {
    std::vector<std::string> lines;
    for (const auto& submenu : menu.submenus) {
      std::string line = submenu.title + ":";
      for (const auto& entry : submenu.entries) {
        if (auto* custom = std::get_if<CustomItem>(&entry)) {
          line += " " + custom->id + "(" + custom->title + "," + custom->accelerator + ")";
        } else if (auto* standard = std::get_if<StandardItem>(&entry)) {
          line += " #" + std::to_string(static_cast<int>(standard->role)) + standard->title;
        } else {
          line += " |";
        }
      }
      lines.push_back(line);
    }
    return lines;
  };
  const std::vector<std::string> rest = {
      "Edit: #5 #6 | #7 #8 #9 #10",
      "View: reload(Reload,CmdOrCtrl+R) force_reload(Force Reload,"
      "CmdOrCtrl+Shift+R) | devtools(Toggle Developer Tools,CmdOrCtrl+Alt+I)",
      "Window: #11 #12",
  };
  struct Case {
    MenuPlatform platform;
    std::string application;
  };
  // Hide, Hide Others and Show All are macOS's alone.
  const Case cases[] = {
      {MenuPlatform::macos,
       "Zavo Rader: #0About Zavo Rader | settings(Settings\u2026,CmdOrCtrl+,) | #1 #2 #3 | #4"},
      {MenuPlatform::linux,
       "Zavo Rader: #0About Zavo Rader | settings(Settings\u2026,CmdOrCtrl+,) | #4"},
  };
  for (const auto& c : cases) {
    AppMenu menu = app_menu(c.platform, "2.3.4");
    std::vector<std::string> expected = {c.application};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(shape(menu), expected) << static_cast<int>(c.platform);
    auto about = std::get<StandardItem>(menu.submenus[0].entries[0]);
    EXPECT_EQ(about.about_name, "Zavo Rader");
    EXPECT_EQ(about.about_version, "2.3.4");
  }

  FakeApp app;
  auto built = build_app_menu(app);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(shape(*built),
            shape(app_menu(this_menu_platform(), shell_configuration().identity.version)));
  EXPECT_EQ(std::get<StandardItem>(built->submenus[0].entries[0]).about_version,
            shell_configuration().identity.version);
}

TEST(app_menu_test, custom_items_act_on_the_main_window_only) {
  FakeApp app;
  handle_menu_event(app, "reload");
  handle_menu_event(app, "force_reload");
  handle_menu_event(app, "settings");
  handle_menu_event(app, "Reload");
  handle_menu_event(app, "about");
  EXPECT_EQ(app.main.scripts,
            (std::vector<std::string>{
                "location.reload()",
                "location.replace(location.origin + location.pathname + '?_=' + Date.now())",
                "window.dispatchEvent(new CustomEvent('zavo-desktop:menu', { detail: 'settings' "
                "}))"}));
  handle_menu_event(app, "devtools");
  EXPECT_TRUE(app.main.devtools);
  handle_menu_event(app, "devtools");
  EXPECT_FALSE(app.main.devtools);

  app.has_main = false;
  handle_menu_event(app, "reload");
  handle_menu_event(app, "settings");
  EXPECT_EQ(app.main.scripts.size(), 3u);
}

TEST(resolve_ui_directory_test, follows_the_four_rules) {
  fs::path dir = zavo::testing::make_scratch_dir("uidir");
  fs::create_directories(dir / "bundle-up" / "_up_");
  std::ofstream(dir / "bundle-up" / "_up_" / "ui") << "a plain file counts";
  fs::create_directories(dir / "bundle-ui" / "ui");
  fs::create_directories(dir / "bundle-none");
  ScopedEnv env;
  env.unset("ZAVO_UI_DIR");
  EXPECT_EQ(resolve_ui_directory(dir / "bundle-up"), dir / "bundle-up" / "_up_" / "ui");
  EXPECT_EQ(resolve_ui_directory(dir / "bundle-ui"), dir / "bundle-ui" / "ui");
  EXPECT_EQ(resolve_ui_directory(dir / "bundle-none"), dir / "bundle-none" / "ui");
  EXPECT_EQ(resolve_ui_directory(std::nullopt), fs::path("./ui"));
  env.set("ZAVO_UI_DIR", "");
  EXPECT_EQ(resolve_ui_directory(dir / "bundle-up"), fs::path(""));
  env.set("ZAVO_UI_DIR", "relative/missing");
  EXPECT_EQ(resolve_ui_directory(dir / "bundle-up"), fs::path("relative/missing"));
  env.set("ZAVO_UI_DIR", "/ui/\xff");
  EXPECT_EQ(resolve_ui_directory(dir / "bundle-ui"), dir / "bundle-ui" / "ui");
  fs::remove_all(dir);
}

TEST(startup_line_test, shows_the_url_as_given_and_the_directory_as_text) {
  EXPECT_EQ(startup_line(" http://a:4317 ", "/opt/ui"),
            "Zavo Rader client \xe2\x86\x92 upstream  http://a:4317 , ui /opt/ui\n");
  EXPECT_EQ(startup_line("http://a", ""),
            "Zavo Rader client \xe2\x86\x92 upstream http://a, ui \n");
  EXPECT_EQ(startup_line("http://a", "/x/\xff"),
            "Zavo Rader client \xe2\x86\x92 upstream http://a, ui /x/\xef\xbf\xbd\n");
}

}  // namespace
