// NAS path mapping over a temporary mount tree, and open/reveal with recording stand-in tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "stub_tools.h"
#include "zavo/nas.h"

namespace fs = std::filesystem;
using zavo::nas::NasPathMapping;
using zavo::nas::resolve_local_path;
using zavo::testing::ScopedEnv;
using zavo::testing::StubTools;

namespace {

// root/
//   mount/Projects/hero.psd, mount/Projects\hero.psd (a name holding a backslash),
//   mount/inside -> Projects, mount/escape -> ../outside
//   outside/secret.txt
//   mount-link -> mount
class NasMappingTest : public ::testing::Test {
 protected:
  // Beside the real Projects/hero.psd, SetUp makes a file in mount whose single name is
  // "Projects\hero.psd". This lets a case tell a backslash read as a separator from a backslash
  // kept in a name.
  void SetUp() override {
    root_ = zavo::testing::make_scratch_dir("nas");
    mount_ = (root_ / "mount").string();
    fs::create_directories(root_ / "mount" / "Projects");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "mount" / "Projects" / "hero.psd") << "psd";
    std::ofstream(root_ / "mount" / "Projects\\hero.psd") << "psd";
    std::ofstream(root_ / "outside" / "secret.txt") << "secret";
    // Link targets are relative to the link's own folder. "inside" points to mount/Projects and
    // stays in the mount, "escape" climbs to root/outside, and "mount-link" lets the mount itself
    // be named through a link.
    fs::create_directory_symlink("Projects", root_ / "mount" / "inside");
    fs::create_directory_symlink("../outside", root_ / "mount" / "escape");
    fs::create_directory_symlink("mount", root_ / "mount-link");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The root is canonical because make_scratch_dir returns it that way, so paths built here
  // compare with resolved results as plain strings.
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  fs::path root_;
  std::string mount_;
};

// These build the exact error texts, so every failing case states which of the three kinds of
// failure it expects.
std::string not_reachable(const std::string& local, const std::string& mount) {
  return "Path not reachable on this machine: " + local + ". Expected mount at " + mount + ".";
}
std::string not_found(const std::string& target, const std::string& mount) {
  return "File not found on this machine: " + target + ". Check the SMB mount at " + mount + ".";
}
std::string outside(const std::string& root, const std::string& target) {
  return "Refusing to open path outside " + root + ": " + target;
}

struct Case {
  std::string name;
  std::string nas_prefix;
  std::string mount_prefix;  // "<mount>" stands for the tree's mount
  std::string input;
  std::string expected;  // the local path, or the message when `fails`
  // When set, `expected` is compared with the error; otherwise it is compared with the resolved
  // path.
  bool fails = false;
};

TEST_F(NasMappingTest, resolves_every_case_of_the_rules) {
  const std::string m = mount_;
  const std::string hero = m + "/Projects/hero.psd";
  // This climbs far more levels than the path has, and ".." at the root stays at the root, so it
  // ends at /etc/hosts, outside the mount.
  const std::string deep_up = "/share/Art/../../../../../../../../../../../../etc/hosts";
  // /etc/hosts may itself be a link, and the refusal names the resolved target, so the expected
  // text uses its canonical form.
  const std::string hosts = fs::canonical("/etc/hosts").string();
  // The cases below expect the following. A backslash right after the NAS prefix makes every
  // backslash a separator, while a slash there leaves later backslashes in names. The prefix must
  // match case-sensitively and end at a separator. Input outside the prefix is taken as a local
  // path. Links are resolved, and the result must stay under the mount. A missing file in an
  // existing folder gives "not found", while a missing folder or mount gives "not reachable".
  const std::vector<Case> cases = {
      {"slash rule", "/share/Art", m, "/share/Art/Projects/hero.psd", hero},
      {"backslash rule", "/share/Art", m, "/share/Art\\Projects\\hero.psd", hero},
      {"backslash kept after slash rule", "/share/Art", m, "/share/Art/Projects\\hero.psd",
       m + "/Projects\\hero.psd"},
      {"prefix alone gives the mount", "/share/Art", m, "/share/Art", m},
      {"prefix with slash gives the mount", "/share/Art", m, "/share/Art/", m},
      {"directory", "/share/Art", m, "/share/Art/Projects", m + "/Projects"},
      {"link inside the mount", "/share/Art", m, "/share/Art/inside/hero.psd", hero},
      {"mount reached through a link", "/share/Art", at("mount-link"),
       "/share/Art/Projects/hero.psd", hero},
      {"trailing slash on the NAS prefix", "/share/Art/", m, "/share/Art/Projects/hero.psd", hero},
      {"empty NAS prefix maps every absolute path", "", m, "/Projects/hero.psd", hero},
      {"empty NAS prefix, backslashes", "", m, "\\Projects\\hero.psd", hero},
      {"slash-only NAS prefix", "/", m, "/Projects/hero.psd", hero},
      {"trailing slash on the mount prefix", "/share/Art", m + "/", "/share/Art/Projects/hero.psd",
       hero},
      {"mount prefix with slash, prefix alone", "/share/Art", m + "/", "/share/Art", m},
      {"local path passes through in canonical form", "/share/Art", m,
       at("outside/../outside/secret.txt"), at("outside/secret.txt")},
      {"missing file in a present folder", "/share/Art", m, "/share/Art/Projects/missing.psd",
       not_found(m + "/Projects/missing.psd", m), true},
      {"missing file, mount prefix with slash", "/share/Art", m + "/",
       "/share/Art/Projects/missing.psd", not_found(m + "/Projects/missing.psd", m + "/"), true},
      {"nothing mounted", "/share/Art", at("absent"), "/share/Art/Projects/missing.psd",
       not_reachable(at("absent") + "/Projects/missing.psd", at("absent")), true},
      {"missing folder", "/share/Art", m, "/share/Art/NoSuchFolder/a.psd",
       not_reachable(m + "/NoSuchFolder/a.psd", m), true},
      {"prefix must end at a separator", "/share/Art", m, "/share/Artwork/a.psd",
       not_reachable("/share/Artwork/a.psd", m), true},
      {"prefix is case-sensitive", "/share/Art", m, "/share/art/a.psd",
       not_reachable("/share/art/a.psd", m), true},
      {"leading blank makes a relative path", "/share/Art", m, " /share/Art/Projects/hero.psd",
       not_reachable(" /share/Art/Projects/hero.psd", m), true},
      {"climbing out of the mount", "/share/Art", m, deep_up, outside(m, hosts), true},
      {"climbing to a sibling", "/share/Art", m, "/share/Art/../outside/secret.txt",
       outside(m, at("outside/secret.txt")), true},
      {"double slash after the prefix", "/share/Art", m, "/share/Art//etc/hosts", outside(m, hosts),
       true},
      {"link out of the mount", "/share/Art", m, "/share/Art/escape/secret.txt",
       outside(m, at("outside/secret.txt")), true},
      {"link out of the mount, named itself", "/share/Art", m, "/share/Art/escape",
       outside(m, at("outside")), true},
      {"missing target with no file name", "/share/Art", m, "/share/Art/Projects/hero.psd/..",
       "invalid path", true},
      {"empty input", "/share/Art", m, "", not_reachable("", m), true},
      {"NUL after an existing file's name", "/share/Art", m,
       std::string("/share/Art/Projects/hero.psd\0.txt", 33),
       not_found(m + "/Projects/hero.psd\uFFFD.txt", m), true},
      {"NUL in a local path", "/share/Art", m, at("outside/secret.txt") + std::string(1, '\0'),
       not_found(at("outside/secret.txt") + "\uFFFD", m), true},
      {"empty input equals an empty NAS prefix", "", m, "", m},
  };
  // SCOPED_TRACE adds the case name to every failure inside the loop body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = resolve_local_path(NasPathMapping{c.nas_prefix, c.mount_prefix}, c.input);
    if (c.fails) {
      // On an unexpected success, the resolved path is printed.
      ASSERT_FALSE(result.ok()) << *result;
      // Messages show a NUL as U+FFFD. The NUL case's input is built with an explicit length of
      // 33, because a plain char pointer would stop at the NUL after "hero.psd". The trailing
      // ".txt" makes that name missing even though hero.psd exists.
      EXPECT_EQ(result.error(), c.expected);
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, c.expected);
    }
  }
}

// Unset variables give "/share/Art" and "/Volumes/Art". Set values are kept as they are, whether
// empty, padded with blanks or ending in a backslash. In the row where neither value is valid
// UTF-8, both defaults are used.
TEST_F(NasMappingTest, from_env_takes_set_utf8_values_verbatim) {
  struct EnvCase {
    const char* nas;    // nullptr: unset
    const char* mount;  // nullptr: unset
    std::string expected_nas;
    std::string expected_mount;
  };
  const EnvCase cases[] = {
      {nullptr, nullptr, "/share/Art", "/Volumes/Art"},
      {"", " /mnt/art/ ", "", " /mnt/art/ "},
      {"/srv/\xff", "/mnt/\xc3", "/share/Art", "/Volumes/Art"},
      {"/srv/Kunst\\", "/mnt/Kunst", "/srv/Kunst\\", "/mnt/Kunst"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    // ScopedEnv lives inside the loop, so each row starts from the variables as they were before
    // that row.
    c.nas ? env.set("ZAVO_NAS_PATH_PREFIX", c.nas) : env.unset("ZAVO_NAS_PATH_PREFIX");
    c.mount ? env.set("ZAVO_NAS_MOUNT_PREFIX", c.mount) : env.unset("ZAVO_NAS_MOUNT_PREFIX");
    auto mapping = NasPathMapping::from_env();
    EXPECT_EQ(mapping.nas_prefix, c.expected_nas);
    EXPECT_EQ(mapping.mount_prefix, c.expected_mount);
  }
}

TEST_F(NasMappingTest, resolution_reads_the_environment_on_every_call) {
  ScopedEnv env;
  env.set("ZAVO_NAS_PATH_PREFIX", "/share/Art");
  env.set("ZAVO_NAS_MOUNT_PREFIX", mount_);
  auto first = resolve_local_path("/share/Art/Projects/hero.psd");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, mount_ + "/Projects/hero.psd");

  // Only the NAS prefix changes, and the second lookup succeeds only if the variables are read
  // again rather than kept from the first call.
  env.set("ZAVO_NAS_PATH_PREFIX", "/srv/kunst");
  auto second = resolve_local_path("/srv/kunst/Projects/hero.psd");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, mount_ + "/Projects/hero.psd");
}

// Paths are compared by components. Repeated and trailing slashes and an inner "." are ignored,
// ".." is kept rather than resolved, and a leading "." still counts, so "./a" differs from "a".
TEST(path_rules_test, compare_and_take_apart_paths_by_components) {
  namespace rules = zavo::nas::path_rules;
  EXPECT_TRUE(rules::equal("/a//b/", "/a/b"));
  EXPECT_TRUE(rules::equal("/a/./b", "/a/b"));
  EXPECT_FALSE(rules::equal("/a/../b", "/b"));
  EXPECT_FALSE(rules::equal("./a", "a"));
  EXPECT_TRUE(rules::lies_under("/a/b/c", "/a/b/"));
  // "/a/bc" is not under "/a/b" because whole components are compared, not characters, and case
  // matters too.
  EXPECT_FALSE(rules::lies_under("/a/bc", "/a/b"));
  EXPECT_FALSE(rules::lies_under("/A/b", "/a"));
  // An empty base holds every path, relative or absolute.
  EXPECT_TRUE(rules::lies_under("relative", ""));
  EXPECT_TRUE(rules::lies_under("/x", ""));
  EXPECT_EQ(rules::parent("/a/b/"), "/a");
  EXPECT_EQ(rules::parent("/a"), "/");
  // A bare name has an empty parent, while "/" and "" have no parent at all.
  EXPECT_EQ(rules::parent("name"), "");
  EXPECT_FALSE(rules::has_parent("/"));
  EXPECT_FALSE(rules::has_parent(""));
  EXPECT_EQ(rules::file_name("/a/b.psd/"), "b.psd");
  // A path ending in ".." and a lone "." have no file name.
  EXPECT_FALSE(rules::has_file_name("/a/.."));
  EXPECT_FALSE(rules::has_file_name("."));
  EXPECT_EQ(rules::join("/m", "r"), "/m/r");
  EXPECT_EQ(rules::join("/m/", "r"), "/m/r");
  EXPECT_EQ(rules::join("/m", ""), "/m/");
  // An absolute second part replaces the first, and an empty second part leaves a trailing slash.
  EXPECT_EQ(rules::join("/m", "/etc"), "/etc");
  EXPECT_EQ(rules::join("", "r"), "r");
}

// open_file and reveal_file start the desktop's tools; here those are recording stand-ins.
class OpenToolTest : public NasMappingTest {
 protected:
  // tools_ is an optional because StubTools needs root_, which exists only once the base SetUp has
  // run.
  void SetUp() override {
    NasMappingTest::SetUp();
    tools_.emplace(root_ / "tools");
    env_.set("PATH", tools_->bin().string());
    env_.set("ZAVO_NAS_PATH_PREFIX", "/share/Art");
    env_.set("ZAVO_NAS_MOUNT_PREFIX", mount_);
  }

  ScopedEnv env_;
  std::optional<StubTools> tools_;
};

using Calls = std::vector<std::vector<std::string>>;

TEST_F(OpenToolTest, open_file_starts_the_tool_with_the_canonical_path) {
  zavo::testing::install_open_tools(*tools_);
  // The input goes through the "inside" link, and the tool gets the path with that link resolved.
  auto result = zavo::nas::open_file("/share/Art/inside/hero.psd");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(tools_->wait_for_calls(1),
            (Calls{zavo::testing::expected_open_call(mount_ + "/Projects/hero.psd")}));
}

TEST_F(OpenToolTest, open_and_reveal_accept_a_directory) {
  zavo::testing::install_open_tools(*tools_);
  // A directory reaches the tool unchanged, just as a file would.
  ASSERT_TRUE(zavo::nas::open_file("/share/Art/Projects").ok());
  EXPECT_EQ(tools_->wait_for_calls(1),
            (Calls{zavo::testing::expected_open_call(mount_ + "/Projects")}));
}

#ifdef __APPLE__
TEST_F(OpenToolTest, reveal_file_starts_open_with_r) {
  zavo::testing::install_open_tools(*tools_);
  ASSERT_TRUE(zavo::nas::reveal_file("/share/Art/Projects/hero.psd").ok());
  EXPECT_EQ(tools_->wait_for_calls(1), (Calls{{"open", "-R", mount_ + "/Projects/hero.psd"}}));
}
#else

TEST_F(OpenToolTest, reveal_file_asks_the_file_manager_over_the_session_bus) {
  tools_->install("gdbus");
  tools_->install("xdg-open");
  env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  // The blank and the '#' in this name must appear in the file URI as %20 and %23, leaving one
  // whole URI for ShowItems.
  std::ofstream(root_ / "mount" / "Projects" / "a b#1.psd") << "psd";
  ASSERT_TRUE(zavo::nas::reveal_file("/share/Art/Projects/a b#1.psd").ok());
  EXPECT_EQ(tools_->wait_for_calls(1),
            (Calls{{"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                    "--object-path", "/org/freedesktop/FileManager1", "--method",
                    "org.freedesktop.FileManager1.ShowItems",
                    "['file://" + mount_ + "/Projects/a%20b%231.psd']", ""}}));
}

TEST_F(OpenToolTest, reveal_file_opens_the_folder_when_no_file_manager_answers_on_the_bus) {
  // gdbus ends with status 1, so asking the file manager fails and the folder is opened instead.
  tools_->install("gdbus", false, 1);  // the bus has no org.freedesktop.FileManager1
  tools_->install("xdg-open");
  env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  ASSERT_TRUE(zavo::nas::reveal_file("/share/Art/Projects/hero.psd").ok());
  auto calls = tools_->wait_for_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  // Record files come back in directory order, so the calls are sorted, which puts "gdbus" before
  // "xdg-open".
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls[0][0], "gdbus");
  EXPECT_EQ(calls[1], (std::vector<std::string>{"xdg-open", mount_ + "/Projects"}));
}

TEST_F(OpenToolTest, reveal_file_says_so_when_neither_the_file_manager_nor_the_opener_can_show_it) {
  tools_->install("gdbus", false, 1);
  tools_->install("xdg-open", false, 3);  // "no method available"
  env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  auto shown = zavo::nas::reveal_file("/share/Art/Projects/hero.psd");
  ASSERT_FALSE(shown.ok());
  // The error joins both failures and gives xdg-open's exit status.
  EXPECT_EQ(shown.error(), "No file manager could show " + mount_ +
                               "/Projects: none answered on the desktop's bus, and xdg-open could "
                               "not open the folder (exit status 3).");
  // Without the opener on the search path, the system's text says why.
  fs::remove(tools_->bin() / "xdg-open");
  // reveal_local_file takes the local path with no mapping. With no xdg-open left to start, the
  // system's error text takes the place of the exit status.
  shown = zavo::nas::reveal_local_file(mount_ + "/Projects/hero.psd");
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "No file manager could show " + mount_ +
                               "/Projects: none answered on the desktop's bus, and xdg-open could "
                               "not open the folder (No such file or directory (os error 2)).");
}

// Without a bus address, or with one but no gdbus on PATH, the bus is not tried, and xdg-open
// opens the folder as the only call.
TEST_F(OpenToolTest, reveal_file_opens_the_folder_when_the_bus_cannot_be_used) {
  tools_->install("xdg-open");
  struct BusCase {
    const char* bus;  // nullptr: no session bus
  };
  // No session bus at all; a session bus but no gdbus on PATH.
  for (BusCase c : {BusCase{nullptr}, BusCase{"unix:path=/nonexistent"}}) {
    // Records are cleared on each pass so that wait_for_calls(1) sees only this pass's call.
    fs::remove_all(tools_->records());
    fs::create_directories(tools_->records());
    c.bus ? env_.set("DBUS_SESSION_BUS_ADDRESS", c.bus) : env_.unset("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(zavo::nas::reveal_file("/share/Art/Projects/hero.psd").ok());
    EXPECT_EQ(tools_->wait_for_calls(1), (Calls{{"xdg-open", mount_ + "/Projects"}}));
  }
}
#endif

TEST_F(OpenToolTest, the_tool_inherits_no_descriptor_besides_the_standard_streams) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "lists descriptors through /proc";
  tools_->install("xdg-open", true);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // without close-on-exec, like the proxy's listening socket
  ASSERT_TRUE(zavo::nas::open_file("/share/Art/Projects/hero.psd").ok());
  auto calls = tools_->wait_for_calls(1);
  // The target is read before closing, since a closed number no longer names the pipe. Both ends
  // of one pipe read back as the same link text, so this one target covers both.
  std::string pipe_target = fs::read_symlink("/proc/self/fd/" + std::to_string(fds[1])).string();
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::count(calls[0].begin(), calls[0].end(), "fd " + pipe_target), 0);
  // At least one "fd " line must exist, since the standard streams stay open; an empty listing
  // would otherwise pass the check above.
  EXPECT_GT(std::count_if(calls[0].begin(), calls[0].end(),
                          [](const std::string& line) { return line.starts_with("fd "); }),
            0);
}

TEST_F(OpenToolTest, a_failed_mapping_starts_nothing) {
  zavo::testing::install_open_tools(*tools_);
  // The missing file fails the mapping with "not found", so no tool may start.
  auto result = zavo::nas::open_file("/share/Art/Projects/missing.psd");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), not_found(mount_ + "/Projects/missing.psd", mount_));
  // A later call that does start the tool is the only one recorded: a start from the failed
  // call would have come first.
  ASSERT_TRUE(zavo::nas::open_file("/share/Art/Projects/hero.psd").ok());
  EXPECT_EQ(tools_->wait_for_calls(1),
            (Calls{zavo::testing::expected_open_call(mount_ + "/Projects/hero.psd")}));
}

TEST_F(OpenToolTest, a_tool_missing_from_the_search_path_answers_the_system_text) {
  auto result = zavo::nas::open_file("/share/Art/Projects/hero.psd");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

}  // namespace
