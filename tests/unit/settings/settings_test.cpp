// Server address resolution, validation and the settings file, on temporary directories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "zavo/settings.h"

namespace fs = std::filesystem;
using namespace zavo::settings;

namespace {

// Each test gets its own directory, named by process id and test name, so concurrent runs and
// tests never share a settings file. ZAVO_SERVER_URL is cleared before and after each test so a
// value from the shell or from an earlier test cannot decide the source.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zavo-settings-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers from an earlier run with the same id and name are removed before the directory is
    // recreated.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::unsetenv("ZAVO_SERVER_URL");
  }
  void TearDown() override {
    ::unsetenv("ZAVO_SERVER_URL");
    fs::remove_all(dir_);
  }

  // The configuration directory is a subdirectory that SetUp does not create. Tests that need it
  // call write_file, and the store calls create it themselves.
  AppContext ctx() const { return AppContext{dir_ / "config"}; }
  fs::path file() const { return dir_ / "config" / "server.url"; }

  // The parent is created here because SetUp leaves it absent. Binary mode keeps the bytes exactly
  // as given, with no newline translation.
  void write_file(const std::string& bytes) const {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  // This returns the file's whole contents, or an empty string when the file cannot be opened.
  std::string read_file() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

// When url is set the case expects success with that value. When it is absent, normalisation must
// fail with the message in error.
struct NormalizeCase {
  std::string input;
  std::optional<std::string> url;  // absent: expect `error`
  std::string error;
};

// These are compared for exact equality with the error text normalize_server_url returns.
const char* kEmpty = "Server URL cannot be empty.";
const char* kScheme = "Server URL must start with http:// or https:// .";
const char* kSpace = "Server URL cannot contain whitespace.";

TEST(normalize_server_url_test, follows_the_rules_in_order) {
  const NormalizeCase cases[] = {
      {"  https://vault.example/studio///  ", "https://vault.example/studio", ""},
      {"http://10.0.0.5:4317", "http://10.0.0.5:4317", ""},
      {"\u3000http://a\u00a0", "http://a", ""},  // Unicode white space at the ends is trimmed
      {"http://", std::nullopt, kScheme},
      {"https:////", std::nullopt, kScheme},
      {"/", std::nullopt, kEmpty},
      {"   ", std::nullopt, kEmpty},
      {"", std::nullopt, kEmpty},
      {"///", std::nullopt, kEmpty},
      {"ftp://vault", std::nullopt, kScheme},
      {"HTTP://vault", std::nullopt, kScheme},
      {"vault.local:4317", std::nullopt, kScheme},
      {"http://va ult", std::nullopt, kSpace},
      {"http://va\tult", std::nullopt, kSpace},
      {"http://va\u00a0ult", std::nullopt, kSpace},
      {"http://va\ault", std::nullopt, kSpace},
      {"http://va\u0085ult", std::nullopt, kSpace},
      {"http://", std::nullopt, kScheme},
      {"http://\u200b", "http://\u200b", ""},  // zero-width space is not White_Space
      {"https://", std::nullopt, kScheme},
      {"http:///", std::nullopt, kScheme},
      {"http://:1", "http://:1", ""},  // host is not examined
  };
  for (const auto& c : cases) {
    auto r = normalize_server_url(c.input);
    if (c.url) {
      // Asserting success first keeps *r from being read when there is only an error.
      ASSERT_TRUE(r.ok()) << "input [" << c.input << "]: " << r.error();
      EXPECT_EQ(*r, *c.url) << "input [" << c.input << "]";
    } else {
      // The streamed text is evaluated only when the assertion fails, that is, when r holds a
      // value, so *r is valid there.
      ASSERT_FALSE(r.ok()) << "input [" << c.input << "] gave " << *r;
      EXPECT_EQ(r.error(), c.error) << "input [" << c.input << "]";
    }
  }
}

// An absent stored value means the file counts as not set.
struct StoredCase {
  std::string content;
  std::optional<std::string> stored;
};

// Reading trims white space at both ends, U+3000 included, and otherwise keeps the content as it
// is. A trailing slash, an inner line break, a byte-order mark and text that is no URL all
// survive. Content that is empty, only white space, or not valid UTF-8 reads as absent.
TEST_F(SettingsTest, reads_the_file_trimmed_and_otherwise_as_it_is) {
  const StoredCase cases[] = {
      {"http://a:1/\n", "http://a:1/"},                  // reading does not normalise
      {"http://a\nhttp://b\n", "http://a\nhttp://b"},    // inner line break stays
      {"\xEF\xBB\xBFhttp://a", "\xEF\xBB\xBFhttp://a"},  // a byte-order mark is no white space
      {" \t\r\n\u3000 ", std::nullopt},
      {"", std::nullopt},
      {"http://a\xff", std::nullopt},  // not UTF-8
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) {
    write_file(c.content);
    EXPECT_EQ(read_stored_server_url(ctx()), c.stored) << "content [" << c.content << "]";
    // With the environment cleared by SetUp, the stored value alone decides: the file is the
    // source when present, otherwise the default is used.
    auto r = resolve_server_url(ctx());
    EXPECT_EQ(r.stored, c.stored);
    EXPECT_EQ(r.source, c.stored ? ServerUrlSource::file : ServerUrlSource::default_url);
    EXPECT_EQ(r.effective, c.stored ? *c.stored : std::string(default_server_url()));
  }
}

// The environment value is used verbatim, surrounding spaces included, and outranks the file. The
// resolution still reports every input: the file's value, the default and the file path.
TEST_F(SettingsTest, environment_value_wins_and_is_kept_untrimmed) {
  write_file("http://from-file");
  ::setenv("ZAVO_SERVER_URL", " http://from-env ", 1);
  EXPECT_EQ(effective_server_url(ctx()), " http://from-env ");
  auto r = resolve_server_url(ctx());
  EXPECT_EQ(r.source, ServerUrlSource::env);
  EXPECT_EQ(r.effective, " http://from-env ");
  EXPECT_EQ(r.env, " http://from-env ");
  EXPECT_EQ(r.stored, "http://from-file");  // the file is still read and reported
  EXPECT_EQ(r.default_url, default_server_url());
  EXPECT_EQ(r.config_path, file().string());
}

// An empty or white-space-only environment value counts as unset. The file is written after the
// first check and removed at the end of each pass, so every pass starts with no file and
// effective_server_url must give the default.
TEST_F(SettingsTest, blank_environment_value_is_ignored) {
  for (const char* value : {"", "   ", "\t\n"}) {
    ::setenv("ZAVO_SERVER_URL", value, 1);
    EXPECT_EQ(effective_server_url(ctx()), default_server_url());
    write_file("http://stored");
    auto r = resolve_server_url(ctx());
    EXPECT_EQ(r.env, std::nullopt);
    EXPECT_EQ(r.source, ServerUrlSource::file);
    fs::remove(file());
  }
}

// A context with no directory gives no path and nothing stored. Storing fails with a fixed
// message, removing succeeds as a no-op, and resolution falls back to the default with no config
// path.
TEST_F(SettingsTest, no_configuration_directory) {
  AppContext none{};
  EXPECT_EQ(settings_file_path(none), std::nullopt);
  EXPECT_EQ(read_stored_server_url(none), std::nullopt);
  auto stored = store_server_url(none, "http://a");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "no app config dir available");
  EXPECT_TRUE(remove_stored_server_url(none).ok());
  auto r = resolve_server_url(none);
  EXPECT_EQ(r.config_path, std::nullopt);
  EXPECT_EQ(r.source, ServerUrlSource::default_url);
}

// All three missing directory levels are created, and the value is written without a trailing
// newline.
TEST_F(SettingsTest, store_creates_directories_and_writes_exact_bytes) {
  AppContext deep{dir_ / "a" / "b" / "c"};
  auto r = store_server_url(deep, "https://vault.example");
  ASSERT_TRUE(r.ok()) << r.error();
  std::ifstream in(dir_ / "a" / "b" / "c" / "server.url", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes, "https://vault.example");  // no line break

  // A second store truncates.
  ASSERT_TRUE(store_server_url(deep, "http://b").ok());
  // Reading back only the second value shows the file was truncated, not appended to.
  EXPECT_EQ(read_stored_server_url(deep), "http://b");
}

// The regular file blocks creation of the directory. The regex accepts either EEXIST (17) or
// ENOTDIR (20) with its system text, in the "(os error N)" form.
TEST_F(SettingsTest, store_and_remove_report_system_errors) {
  // A regular file where the configuration directory should be.
  std::ofstream(dir_ / "config") << "x";
  auto blocked = store_server_url(ctx(), "http://a");
  ASSERT_FALSE(blocked.ok());
  EXPECT_THAT(blocked.error(),
              ::testing::MatchesRegex("create config dir: (File exists|Not a directory) "
                                      "\\(os error (17|20)\\)"));
  // The blocking file is removed so the next scenario can create the directory.
  fs::remove(dir_ / "config");

  // A directory where the file should be: writing and removing both fail with the system's text.
  fs::create_directories(file() / "inner");
  // A non-empty directory stands at the file's path, so writing and removing both fail with EISDIR
  // (21), and the message carries the full path.
  auto write = store_server_url(ctx(), "http://a");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error(), "write " + file().string() + ": Is a directory (os error 21)");
  auto remove = remove_stored_server_url(ctx());
  ASSERT_FALSE(remove.ok());
  EXPECT_EQ(remove.error(), "remove " + file().string() + ": Is a directory (os error 21)");
}

// Removing when no file exists still reports success.
TEST_F(SettingsTest, remove_deletes_the_file_or_does_nothing) {
  EXPECT_TRUE(remove_stored_server_url(ctx()).ok());  // nothing there
  write_file("http://a");
  ASSERT_TRUE(remove_stored_server_url(ctx()).ok());
  EXPECT_FALSE(fs::exists(file()));

  // A dangling symbolic link counts as nothing there and is left alone.
  fs::create_directories(file().parent_path());
  // fs::exists follows the link and reports false, so is_symlink is used to show the link itself
  // was left in place.
  fs::create_symlink(dir_ / "missing", file());
  EXPECT_TRUE(remove_stored_server_url(ctx()).ok());
  EXPECT_TRUE(fs::is_symlink(file()));
}

}  // namespace
