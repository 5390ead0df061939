// The window's browser features: whose page they serve, where new windows go, download names.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "zavo/app/page_features.h"

namespace fs = std::filesystem;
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

TEST(page_features_test, download_names_are_plain_file_names) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"zavo-vault-export-2026-01-02T03-04-05.json", "zavo-vault-export-2026-01-02T03-04-05.json"},
      {"../../.bashrc", "bashrc"},
      {"C:\\Users\\x\\delivery.zip", "delivery.zip"},
      {"a\nb\x7f.zip", "ab.zip"},
      {"..", "download"},
      {"", "download"},
      {"report. ", "report"},
  };
  for (const auto& [suggested, safe] : cases) {
    EXPECT_EQ(safe_download_name(suggested), safe) << suggested;
  }
  std::string long_name(300, 'a');
  std::string safe = safe_download_name(long_name + ".zip");
  EXPECT_LE(safe.size(), 200u);
  EXPECT_TRUE(safe.ends_with(".zip"));
}

TEST(page_features_test, a_taken_name_gets_the_next_free_number_before_its_extension) {
  std::set<std::string> taken = {"delivery.zip", "delivery (1).zip", "notes"};
  auto is_taken = [&](const std::string& n) { return taken.count(n) > 0; };
  EXPECT_EQ(unique_download_name("delivery.zip", is_taken), "delivery (2).zip");
  EXPECT_EQ(unique_download_name("notes", is_taken), "notes (1)");
  EXPECT_EQ(unique_download_name("fresh.json", is_taken), "fresh.json");
}

class KeepDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zavo-downloads-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir_;
};

TEST_F(KeepDownloadTest, moves_the_partial_file_without_overwriting_anything) {
  write(dir_ / "delivery.zip", "older");
  write(dir_ / "delivery.zip.part", "newer");
  auto kept = keep_download(dir_ / "delivery.zip.part", dir_, "delivery.zip");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, dir_ / "delivery (1).zip");
  EXPECT_EQ(read(*kept), "newer");
  EXPECT_EQ(read(dir_ / "delivery.zip"), "older");
  EXPECT_FALSE(fs::exists(dir_ / "delivery.zip.part"));
}

TEST_F(KeepDownloadTest, a_missing_partial_file_is_an_error_and_creates_nothing) {
  auto kept = keep_download(dir_ / "gone.part", dir_, "gone.zip");
  ASSERT_FALSE(kept);
  EXPECT_NE(kept.error().find("os error"), std::string::npos) << kept.error();
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
