// Starting a program and waiting a moment for it: its exit status, a signal's, or nothing while
// it still runs; a program that cannot start answers the system's text.
#include <gtest/gtest.h>

#include "zavo/spawn.h"

namespace {

using namespace std::chrono_literals;

TEST(spawn_and_wait_test, gives_the_exit_status_or_nothing_while_the_program_runs) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<int> status;
  };
  const Case cases[] = {
      {{"sh", "-c", "exit 0"}, 0},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "kill -KILL $$"}, 128 + 9},
      {{"sleep", "5"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Ending takes a program like these far less than the limit; running on, it waits it out.
    auto ended = zavo::spawn_and_wait(c.argv, c.status ? 10s : 100ms);
    ASSERT_TRUE(ended.ok()) << ended.error();
    EXPECT_EQ(*ended, c.status) << c.argv.back();
  }
}

TEST(spawn_and_wait_test, a_program_missing_from_the_search_path_answers_the_system_text) {
  auto ended = zavo::spawn_and_wait({"zavo-no-such-program"}, 1s);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error(), "No such file or directory (os error 2)");
}

}  // namespace
