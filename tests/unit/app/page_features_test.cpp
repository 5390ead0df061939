// The window's browser features: whose page they serve, where new windows go, the right-click menu.
#include <gtest/gtest.h>

#include "zavo/app/page_features.h"

using namespace zavo::app;

namespace {

TEST(page_features_test, our_page_is_a_ui_file_of_our_own_proxy) {
  struct Case {
    std::string_view url;
    bool own_server;
    bool ours;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1420/", true, true},
      {"http://localhost:1420/?asset=ast-1#x", true, true},
      {"http://127.0.0.1:1420/", false, false},  // another program holds the port
      {"http://127.0.0.1:1420/login", true, false},
      {"http://127.0.0.1:1420/api/export", true, false},
      {"http://127.0.0.1:1420/healthz", true, false},
      {"http://127.0.0.1:4317/", true, false},
      {"https://127.0.0.1:1420/", true, false},
      {"file:///tmp/ui/index.html", true, false},
      {"about:blank", true, false},
      {"qrc:/ui/index.html", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_ui_url(c.url, c.own_server), c.ours) << c.url << " " << c.own_server;
  }
}

TEST(page_features_test, a_caller_is_ours_only_from_the_main_document_of_our_page) {
  Caller ours{"main", "main", "http://127.0.0.1:1420/", "http://127.0.0.1:1420/", true, true};
  EXPECT_TRUE(is_own_ui_caller(ours));
  Caller framed = ours;
  framed.main_document = false;
  EXPECT_FALSE(is_own_ui_caller(framed));
  Caller moved = ours;  // a vault page that moved its address onto the UI's through the history
  moved.document_url = "http://127.0.0.1:1420/api/moves";
  EXPECT_FALSE(is_own_ui_caller(moved));
  Caller squatted = ours;
  squatted.own_server = false;
  EXPECT_FALSE(is_own_ui_caller(squatted));
}

TEST(page_features_test, new_windows_go_to_the_app_the_system_browser_or_nowhere) {
  constexpr std::string_view ui = "http://127.0.0.1:1420/";
  struct Case {
    std::string_view opener;
    std::string_view target;
    bool own_server;
    NewWindowRoute route;
  };
  const Case cases[] = {
      {ui, "http://127.0.0.1:1420/?asset=ast-7", true, NewWindowRoute::app_window},
      {ui, "http://localhost:1420/", true, NewWindowRoute::app_window},
      {ui, "http://vault.studio.lan:4317/downloads", true, NewWindowRoute::system_browser},
      {ui, "HTTPS://help.example.org/guide", true, NewWindowRoute::system_browser},
      {ui, "file:///etc/passwd", true, NewWindowRoute::refuse},
      {ui, "smb://nas/share", true, NewWindowRoute::refuse},
      {ui, "javascript:alert(1)", true, NewWindowRoute::refuse},
      {ui, "http:///nohost", true, NewWindowRoute::refuse},
      {ui, "about:blank", true, NewWindowRoute::refuse},
      // Vault content under the forwarded paths opens neither in the app nor outside it.
      {ui, "http://127.0.0.1:1420/api/export", true, NewWindowRoute::refuse},
      // Pages that are not ours open nothing, not even an ordinary link.
      {"http://127.0.0.1:1420/login", "https://help.example.org/", true, NewWindowRoute::refuse},
      {ui, "https://help.example.org/", false, NewWindowRoute::refuse},
      {"http://127.0.0.1:4317/", "http://127.0.0.1:1420/", true, NewWindowRoute::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(route_new_window(c.opener, c.target, c.own_server), c.route)
        << c.opener << " -> " << c.target;
  }
}

TEST(page_features_test,
     the_right_click_menu_offers_editing_in_fields_copy_of_a_selection_and_nothing_else) {
  // Entries as "action:enabled", in order.
  auto shown = [](const ContextFacts& facts) {
    std::string line;
    for (const auto& entry : context_menu_entries(facts)) {
      static constexpr const char* kNames[] = {"cut", "copy", "paste", "select_all"};
      line += std::string(line.empty() ? "" : " ") + kNames[int(entry.action)] + ":" +
              (entry.enabled ? "on" : "off");
    }
    return line;
  };
  struct Case {
    const char* what;
    ContextFacts facts;
    std::string entries;
  };
  const Case cases[] = {
      {"a card, an image, the page's background", {}, ""},
      {"a link or image with the engine able to copy it", {.can_copy = true}, ""},
      {"selected text of the page", {.has_selection = true, .can_copy = true}, "copy:on"},
      {"an empty text field",
       {.editable = true, .can_paste = true},
       "cut:off copy:off paste:on select_all:off"},
      {"a text field with a selection",
       {.editable = true,
        .has_selection = true,
        .can_cut = true,
        .can_copy = true,
        .can_paste = true,
        .can_select_all = true},
       "cut:on copy:on paste:on select_all:on"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.facts), c.entries) << c.what;
}

}  // namespace
