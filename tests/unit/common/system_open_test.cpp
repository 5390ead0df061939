// Opening with the system program: the platform's opener, or the program a test names in its
// place, started with the target as it is.
#include <gtest/gtest.h>

#include "stub_tools.h"
#include "zavo/system_open.h"

namespace {

namespace fs = std::filesystem;
using zavo::testing::StubTools;
using Calls = std::vector<std::vector<std::string>>;

TEST(system_open_test, the_target_goes_to_the_platform_opener_or_to_the_program_named) {
  auto dir = zavo::testing::make_scratch_dir("system-open");
  StubTools tools(dir);
  zavo::testing::install_open_tools(tools);
  tools.install("recorder");
  zavo::testing::ScopedEnv env;
  env.set("PATH", tools.bin().string() + ":" + std::getenv("PATH"));

  struct Case {
    std::string target;
    std::string program;
    std::vector<std::string> call;
  };
  // A file name holding a non-ASCII letter, a blank and quotes, a URL holding '&' and an escape,
  // and "-n", which looks like an option, must each arrive as one argument exactly as given.
  const std::string file = (dir / "Kæde 'x'.tif").string();
  const std::string url = "https://help.example.org/guide?a=1&b=%20";
  // An empty program picks the platform's opener, and a named program gets the target as its only
  // argument.
  const Case cases[] = {
      {file, "", zavo::testing::expected_open_call(file)},
      {url, "", zavo::testing::expected_open_call(url)},
      {"-n", "", zavo::testing::expected_open_call("-n")},
      {url, "recorder", {"recorder", url}},
  };
  for (const auto& c : cases) {
    // Records are cleared before each case so that wait_for_calls(1) sees only this case's call.
    fs::remove_all(tools.records());
    fs::create_directories(tools.records());
    auto started = zavo::open_with_system_program(c.target, c.program);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(tools.wait_for_calls(1), Calls{c.call}) << c.target;
  }
  fs::remove_all(dir);
}

TEST(system_open_test, a_program_that_cannot_start_answers_the_system_error) {
  // A named program that does not exist fails to start, and the error is the system's text.
  auto started = zavo::open_with_system_program("https://example.org/", "/nonexistent/opener");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
}

}  // namespace
