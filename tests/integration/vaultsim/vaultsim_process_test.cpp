// The executable as a person starts it: options, the listening line, clean shutdown on SIGTERM,
// and a catalog that keeps its changes across restarts.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "vaultsim_client.h"

extern char** environ;

namespace zavo::vaultsim::test {
namespace {

// A child process with its standard output and error read through pipes.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    args.insert(args.begin(), ZAVO_VAULTSIM_BIN);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("spawn failed");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // Reads standard output up to the first newline, waiting at most `limit`.
  std::string line(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return text;
      text += c;
    }
    return text;
  }
  std::string rest_of(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  std::string stdout_rest() { return rest_of(out_); }
  std::string stderr_rest() { return rest_of(err_); }

  void signal(int sig) { kill(pid_, sig); }
  // The exit status, or -1 when it did not exit normally within the limit.
  int wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

std::uint16_t listening_port(const std::string& line) {
  std::smatch m;
  static const std::regex pattern(R"(^zavo-vaultsim listening on http://127\.0\.0\.1:(\d+) )");
  if (!std::regex_search(line, m, pattern)) return 0;
  return static_cast<std::uint16_t>(std::stoi(m[1]));
}

TEST(VaultsimProcessTest, HelpListsEveryOption) {
  Child child({"--help"});
  std::string text = child.stdout_rest();
  EXPECT_EQ(child.wait(), 0);
  for (auto option :
       {"--data-dir", "--listen", "--allow-remote", "--records", "--studio", "--test-control",
        "--reset", "--secret-file", "--idle-minutes", "--allow-origin"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(VaultsimProcessTest, RefusesBadStartsWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {{"--listen", "192.0.2.1:4317"}, "not a loopback address"},
      {{"--records", "many"}, "--records"},
      {{"--bogus"}, "Unknown option"},
      {{"--allow-origin", "evil.example"}, "--allow-origin"},
      {{"--allow-origin", "http://127.0.0.1:8080/path"}, "--allow-origin"},
      {{"--studio", "--data-dir", "/nonexistent/zavo"}, "secret"},
  };
  for (const auto& c : cases) {
    Child child(c.args);
    std::string err = child.stderr_rest();
    EXPECT_EQ(child.wait(), 2) << err;
    EXPECT_NE(err.find(c.message_part), std::string::npos) << err;
  }
}

TEST(VaultsimProcessTest, KeepsChangesAcrossACleanShutdownAndResetsOnRequest) {
  auto dir = temp_dir("zavo-vaultsim-process");
  const std::vector<std::string> base = {"--data-dir",     dir.string(),   "--listen",
                                         "127.0.0.1:0",    "--records",    "12",
                                         "--small-images", "--lazy-images"};
  {
    Child server(base);
    auto port = listening_port(server.line());
    ASSERT_NE(port, 0);
    auto edit = request(port, http::verb::post, "/api/bulk",
                        R"({"items":[{"id":"ast-000003","version":1}],"patch":{"title":"Kept"}})");
    ASSERT_EQ(edit.status, 200) << edit.body;
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
  }
  {
    Child server(base);
    auto port = listening_port(server.line());
    ASSERT_NE(port, 0);
    auto kept = request(port, http::verb::get, "/api/assets/ast-000003");
    EXPECT_EQ(kept.data["metadata"]["title"], "Kept");
    EXPECT_EQ(kept.data["version"], 2);
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(), 0);
  }
  {
    auto args = base;
    args.push_back("--reset");
    Child server(args);
    auto port = listening_port(server.line());
    ASSERT_NE(port, 0);
    EXPECT_EQ(request(port, http::verb::get, "/api/assets/ast-000003").data["version"], 1);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace zavo::vaultsim::test
