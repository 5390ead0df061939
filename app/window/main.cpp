// zavo-rader: the desktop client. Reads no command-line arguments.
#include <csignal>

#include "qt_shell.h"
#include "zavo/app/command_bridge.h"
#include "zavo/app/shell_configuration.h"
#include "zavo/app/startup.h"

int main(int, char** argv) {
  // A write to a socket or pipe whose reader has gone then fails with an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  zavo::app::QtShell shell;
  shell.register_command_dispatcher(zavo::app::dispatch_command);
  shell.register_setup_hook(zavo::app::setup_hook);
  return shell.run(zavo::app::shell_configuration(), argv[0]);
}
