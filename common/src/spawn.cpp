// Starting the desktop's tools: posix_spawnp with an argument vector, never a shell.
#include "zavo/spawn.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "spawn_platform.h"

extern char** environ;

namespace zavo {
namespace {

// posix_spawn's attribute and file-action objects, released on every path out.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts the child; gives its process id.
Result<pid_t> start_child(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{os_error_text(EINVAL)};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  // The child gets the standard streams only: an inherited listening socket of the local proxy
  // would keep port 1420 taken for as long as the tool (or the application it opens) lives.
  if (int err = keep_only_standard_streams(setup.attr, setup.actions)) {
    return Error{os_error_text(err)};
  }
  // SIGPIPE is ignored in this process; the tool starts with the ordinary disposition.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  short flags = 0;
  posix_spawnattr_getflags(&setup.attr, &flags);
  posix_spawnattr_setflags(&setup.attr, flags | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int err = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (err != 0) return Error{os_error_text(err)};
  return pid;
}

// Nobody reads the tool's exit status, but someone has to collect it: a small waiter per child
// keeps the process free of zombies without touching the process-wide SIGCHLD disposition.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  auto pid = start_child(argv);
  if (!pid) return Error{pid.error()};
  reap_in_background(*pid);
  return {};
}

Result<std::optional<int>> spawn_and_wait(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds limit) {
  auto pid = start_child(argv);
  if (!pid) return Error{pid.error()};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t ended = ::waitpid(*pid, &status, WNOHANG);
    if (ended == *pid) {
      return std::optional<int>(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (ended < 0 && errno != EINTR) return std::optional<int>();
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reap_in_background(*pid);
  return std::optional<int>();
}

}  // namespace zavo
