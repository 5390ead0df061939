// Starting the desktop's tools: posix_spawnp with an argument vector, never a shell.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "zavo/nas.h"

extern char** environ;

namespace zavo::nas {

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{os_error_text(EINVAL)};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int err = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (err != 0) return Error{os_error_text(err)};

  // Nobody reads the tool's exit status, but someone has to collect it: a small waiter per child
  // keeps the process free of zombies without touching the process-wide SIGCHLD disposition.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace zavo::nas
