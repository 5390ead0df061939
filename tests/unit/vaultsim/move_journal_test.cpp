// The journal of moves of originals (files/move_journal.h): intents outlive a stop until marked
// done, and an unfinished move is settled from what the disk shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/move_journal.h"

namespace zavo::vaultsim::files {
namespace {

namespace fs = std::filesystem;

// Each test works in its own directory named by process id and test name. The recovery
// subdirectory exists from the start because the moves target it.
class VaultsimMoveJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vaultsim-journal-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "recovery");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // This returns the path it wrote, so a call can serve directly as a move's source.
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  fs::path dir_;
};

// Intents are rows in the database, so they outlive the journal object. Only the one marked done
// disappears. The purge intent, with an empty target, comes back with its kind, its by field, its
// copy number and its empty to path unchanged.
TEST_F(VaultsimMoveJournal, IntentsStayUntilDone) {
  auto db = Database::open(dir_ / "journal.db");
  ASSERT_TRUE(db) << db.error();
  {
    // The inner scope destroys this journal before a second one is opened on the same database, so
    // the result comes from stored rows alone.
    MoveJournal journal(**db);
    auto first =
        journal.intend({0, "remove", "op-1", 0, "", dir_ / "a.jpg", dir_ / "recovery/a.jpg"});
    journal.intend({0, "purge", "op-1", 1, "purge-1", dir_ / "recovery/b.jpg", {}});
    // The value returned by intend identifies the intent passed to done.
    journal.done(first);
  }
  MoveJournal reopened(**db);
  auto left = reopened.unfinished();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].kind, "purge");
  EXPECT_EQ(left[0].by, "purge-1");
  EXPECT_EQ(left[0].copy, 1u);
  EXPECT_TRUE(left[0].to.empty());
}

// Each row: where the file is when the server starts again, and what settling makes of it.
TEST_F(VaultsimMoveJournal, SettlesFromTheDisk) {
  // These are the disk states a restarted server can find for one move, from "source" to
  // "recovery/a.jpg".
  enum Place { at_from, at_to, linked_at_both, other_file_at_to, nowhere };
  struct Case {
    const char* why;
    Place place;
    Landing landing;
    bool from_left, to_left;
  };
  const Case cases[] = {
      {"stopped before the link", at_from, Landing::before, true, false},
      {"stopped after the unlink", at_to, Landing::after, false, true},
      {"stopped between link and unlink: finished", linked_at_both, Landing::after, false, true},
      {"another file at the target is not this move", other_file_at_to, Landing::before, true,
       true},
      {"gone from both places", nowhere, Landing::lost, false, false},
  };
  // The recovery directory and the source are reset on every pass, so no case inherits files from
  // the previous one.
  for (auto& c : cases) {
    fs::remove_all(dir_ / "recovery");
    fs::create_directories(dir_ / "recovery");
    fs::remove(dir_ / "a.jpg");
    Move move{1, "remove", "op-1", 0, "", dir_ / "a.jpg", dir_ / "recovery/a.jpg"};
    if (c.place == at_from || c.place == linked_at_both || c.place == other_file_at_to)
      write("a.jpg", "picture");
    if (c.place == at_to) write("recovery/a.jpg", "picture");
    // A hard link puts the same file under both names. Settling treats this as finished and
    // removes the source, completing the move.
    if (c.place == linked_at_both) fs::create_hard_link(move.from, move.to);
    // Different content at the target means it is not this move's file. Settling reports before
    // and leaves both files alone.
    if (c.place == other_file_at_to) write("recovery/a.jpg", "another picture");
    EXPECT_EQ(settle(move), c.landing) << c.why;
    EXPECT_EQ(fs::exists(move.from), c.from_left) << c.why;
    EXPECT_EQ(fs::exists(move.to), c.to_left) << c.why;
  }
}

// A purge has only a source path. Its absence means the purge took place, and its presence means
// it did not.
TEST_F(VaultsimMoveJournal, SettlesAPurge) {
  Move purge{1, "purge", "op-1", 0, "purge-1", dir_ / "recovery/a.jpg", {}};
  EXPECT_EQ(settle(purge), Landing::after) << "the copy is gone: the purge happened";
  write("recovery/a.jpg", "picture");
  EXPECT_EQ(settle(purge), Landing::before) << "the copy is there: it did not";
}

// carry_out reports each step through the callback: "linked", then "moved". The second attempt
// finds the earlier file at the target and fails, leaving the new source in place and the target's
// content unchanged.
TEST_F(VaultsimMoveJournal, CarriesOutAMoveWithoutReplacingAFile) {
  Move move{1, "remove", "op-1", 0, "", write("a.jpg", "picture"), dir_ / "recovery/a.jpg"};
  std::vector<std::string> steps;
  ASSERT_TRUE(carry_out(move, [&](const char* step) { steps.push_back(step); }));
  EXPECT_EQ(steps, (std::vector<std::string>{"linked", "moved"}));
  EXPECT_FALSE(fs::exists(move.from));

  write("a.jpg", "a new picture under the old name");
  auto again = carry_out(move, [](const char*) {});
  EXPECT_FALSE(again) << "a file already lies at the target";
  EXPECT_TRUE(fs::exists(move.from));
  std::ifstream kept(move.to);
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "picture");
}

}  // namespace
}  // namespace zavo::vaultsim::files
