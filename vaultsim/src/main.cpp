// zavo-vaultsim: serves the development vault until SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "zavo/vaultsim.h"

// Leaks inside libvips, GLib and fontconfig caches are theirs and live until exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvips\nleak:libglib\nleak:libgobject\nleak:libfontconfig\nleak:libpango\n"
         "leak:libharfbuzz\nleak:libcairo\nleak:libgio\n";
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto getenv = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  auto parsed = zavo::vaultsim::parse_options(args, getenv);
  if (!parsed) {
    std::cerr << "zavo-vaultsim: " << parsed.error() << "\n";
    return 2;
  }
  if (parsed->show_help) {
    std::cout << zavo::vaultsim::usage_text();
    return 0;
  }

  // Every thread inherits the blocked signals; only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  auto server = zavo::vaultsim::Server::start(parsed->options);
  if (!server) {
    std::cerr << "zavo-vaultsim: " << server.error() << "\n";
    return 1;
  }
  std::cout << "zavo-vaultsim listening on " << (*server)->url() << " ("
            << (*server)->record_count() << " records in " << parsed->options.data_dir.string()
            << ")" << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  (*server)->stop();
  return 0;
}
