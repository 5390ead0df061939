// Test support: the server executable as a child process, with its output read through pipes,
// and the whole server run that way when the tests are pointed at another build of it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "zavo/vaultsim.h"

extern char** environ;

namespace zavo::vaultsim::test {

// The server executable the tests start: ZAVO_TEST_VAULTSIM_BIN when set, so that the same
// tests can be run against another build of the server; else the one built with them.
inline const char* given_server_binary() {
  const char* given = std::getenv("ZAVO_TEST_VAULTSIM_BIN");
  return given && *given ? given : nullptr;
}

inline std::string server_binary() {
  const char* given = given_server_binary();
  return given ? given : ZAVO_VAULTSIM_BIN;
}

// A child process with its standard output and error read through pipes; `env` adds
// "NAME=value" entries to this process's environment.
class Child {
 public:
  explicit Child(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), server_binary());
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
    std::vector<std::string> entries = env;
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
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

inline std::uint16_t listening_port(const std::string& line) {
  std::smatch m;
  static const std::regex pattern(R"(^zavo-vaultsim listening on http://127\.0\.0\.1:(\d+) )");
  if (!std::regex_search(line, m, pattern)) return 0;
  return static_cast<std::uint16_t>(std::stoi(m[1]));
}

// The server with `options`, run as the executable: the command line and environment a person
// would give it for the same options.
class ServerProcess : public Server {
 public:
  explicit ServerProcess(const Options& o) : child_(arguments(o), environment(o)) {
    line_ = child_.line();
    port_ = listening_port(line_);
    if (!port_)
      throw std::runtime_error("the server did not start: " + line_ + child_.stderr_rest());
  }
  ~ServerProcess() override { stop(); }

  std::uint16_t port() const override { return port_; }
  std::string url() const override { return "http://127.0.0.1:" + std::to_string(port_); }
  int record_count() const override {
    std::smatch m;
    static const std::regex pattern(R"(\((\d+) records in )");
    return std::regex_search(line_, m, pattern) ? std::stoi(m[1]) : 0;
  }
  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    child_.signal(SIGTERM);
    child_.wait();
  }

 private:
  static std::vector<std::string> arguments(const Options& o) {
    std::vector<std::string> args = {"--data-dir",     o.data_dir.string(),
                                     "--listen",       o.host + ":" + std::to_string(o.port),
                                     "--records",      std::to_string(o.records),
                                     "--idle-minutes", std::to_string(o.idle_minutes)};
    if (o.threads > 0) args.insert(args.end(), {"--threads", std::to_string(o.threads)});
    if (o.studio) args.push_back("--studio");
    if (o.test_control) args.push_back("--test-control");
    if (o.small_images) args.push_back("--small-images");
    if (o.lazy_images) args.push_back("--lazy-images");
    if (o.reset) args.push_back("--reset");
    const Options defaults;
    for (auto& origin : o.page_origins)
      if (std::find(defaults.page_origins.begin(), defaults.page_origins.end(), origin) ==
          defaults.page_origins.end())
        args.insert(args.end(), {"--allow-origin", origin});
    return args;
  }
  static std::vector<std::string> environment(const Options& o) {
    std::vector<std::string> env;
    if (o.studio) env.push_back("ZAVO_VAULTSIM_SECRET=" + o.studio_secret);
    if (!o.browse_roots.empty()) {
      std::string roots;
      for (auto& root : o.browse_roots) roots += (roots.empty() ? "" : ":") + root.string();
      env.push_back("ZAVO_BROWSE_ROOTS=" + roots);
    }
    return env;
  }

  Child child_;
  std::string line_;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
};

// The server for a test: in this process, or as the executable named by ZAVO_TEST_VAULTSIM_BIN.
inline std::unique_ptr<Server> start_server_under_test(const Options& options) {
  if (given_server_binary()) return std::make_unique<ServerProcess>(options);
  auto started = Server::start(options);
  if (!started) throw std::runtime_error(started.error());
  return std::move(*started);
}

}  // namespace zavo::vaultsim::test

// The HTTP client and the fixture server come after the child process, which the fixture uses.
#include "vaultsim_client.h"
