// The window's download decisions: what the page may save and the names a download gets.
#include <gtest/gtest.h>

#include <set>

#include "zavo/app/download_rules.h"

using namespace zavo::app;

namespace {

TEST(download_rules_test, the_page_saves_its_own_files_its_own_blobs_and_data) {
  constexpr std::string_view ui = "http://127.0.0.1:1420/?asset=ast-1";
  struct Case {
    std::string_view target;
    std::string_view page;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1420/api/export/exp-1.zip", ui, true},
      {"HTTP://127.0.0.1:1420/api/originals/ast-1", ui, true},
      {"blob:http://127.0.0.1:1420/7f1c9a2e-0b6d-4c1e-9a57-2d1f0e3b8c44", ui, true},
      {"data:application/json;base64,e30=", ui, true},
      {"DATA:text/plain,x", ui, true},
      // Another origin: host, port or scheme differ, also inside a blob: address.
      {"http://localhost:1420/api/export/exp-1.zip", ui, false},
      {"http://127.0.0.1:4317/api/export/exp-1.zip", ui, false},
      {"https://127.0.0.1:1420/api/export/exp-1.zip", ui, false},
      {"http://evil.example/delivery.zip", ui, false},
      {"http://127.0.0.1:1420@evil.example/x.zip", ui, false},
      {"blob:http://evil.example/7f1c9a2e", ui, false},
      {"blob:null/7f1c9a2e", ui, false},
      {"file:///etc/passwd", ui, false},
      {"ftp://127.0.0.1:1420/x", ui, false},
      // The default port written or not is one origin.
      {"http://vault.lan/x.zip", "http://vault.lan:80/", true},
      // The shell's own pages have no host: their scheme is their origin.
      {"qrc:/ui/report.json", "qrc:/ui/index.html", true},
      {"qrc:/ui/report.json", ui, false},
      {"http://127.0.0.1:1420/x.zip", "qrc:/ui/index.html", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(downloadable(c.target, c.page), c.allowed) << c.target << " from " << c.page;
  }
}

TEST(download_rules_test, download_names_are_plain_file_names) {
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

TEST(download_rules_test, the_page_names_a_download_before_the_server_does) {
  struct Case {
    std::string_view page;
    std::string_view server;
    std::string_view name;
  };
  const Case cases[] = {
      {"delivery.zip", "exp-1.zip", "delivery.zip"},
      {"", "exp-1.zip", "exp-1.zip"},
      {"", "../exp-1.zip", "exp-1.zip"},
      {"../../.profile", "exp-1.zip", "profile"},
      {"", "", "download"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_name(c.page, c.server), c.name) << c.page << " | " << c.server;
  }
}

TEST(download_rules_test, a_taken_name_gets_the_next_free_number_before_its_extension) {
  std::set<std::string> taken = {"delivery.zip", "delivery (1).zip", "notes"};
  auto is_taken = [&](const std::string& n) { return taken.count(n) > 0; };
  EXPECT_EQ(unique_download_name("delivery.zip", is_taken), "delivery (2).zip");
  EXPECT_EQ(unique_download_name("notes", is_taken), "notes (1)");
  EXPECT_EQ(unique_download_name("fresh.json", is_taken), "fresh.json");
  EXPECT_EQ(partial_download_name("delivery.zip"), "delivery.zip.part");
}

}  // namespace
