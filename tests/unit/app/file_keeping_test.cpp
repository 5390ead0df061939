// Keeping a download's file: free names in a folder, the partial file's name, the move that never
// overwrites.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "zavo/app/file_keeping.h"

namespace fs = std::filesystem;
using namespace zavo::app;

namespace {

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

TEST_F(KeepDownloadTest, a_partial_name_is_free_on_disk_and_among_running_downloads) {
  write(dir_ / "delivery.zip.part", "");
  fs::create_symlink(dir_ / "nowhere", dir_ / "notes.part");  // a link that leads nowhere
  fs::create_directory(dir_ / "report.pdf.part");
  const std::set<std::string> running = {"delivery.zip (1).part", "sheet.jpg.part"};
  struct Case {
    std::string_view name;
    std::string_view partial;
  };
  const Case cases[] = {
      {"fresh.json", "fresh.json.part"},   {"delivery.zip", "delivery.zip (2).part"},
      {"notes", "notes (1).part"},         {"report.pdf", "report.pdf (1).part"},
      {"sheet.jpg", "sheet.jpg (1).part"},
  };
  for (const auto& c : cases) {
    auto is_running = [&](const std::string& n) { return running.count(n) > 0; };
    EXPECT_EQ(free_partial_name(dir_, c.name, is_running), c.partial) << c.name;
  }
  EXPECT_TRUE(name_taken(dir_, "notes.part"));
  EXPECT_FALSE(name_taken(dir_, "nowhere"));
}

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

TEST_F(KeepDownloadTest, a_discarded_partial_file_is_gone_and_a_missing_one_is_no_error) {
  write(dir_ / "delivery.zip.part", "half");
  discard_partial(dir_ / "delivery.zip.part");
  discard_partial(dir_ / "never.part");
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
