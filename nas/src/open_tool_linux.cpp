// Linux: the system program (xdg-open) opens a file with its default application. Revealing asks
// the file manager over the session bus (org.freedesktop.FileManager1.ShowItems, through `gdbus`);
// where that call cannot be made or fails (no session bus, no `gdbus`, no file manager on the
// bus), the containing folder is opened with xdg-open instead, and when that fails too the answer
// says so.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "open_tool.h"
#include "zavo/nas.h"
#include "zavo/percent.h"
#include "zavo/spawn.h"
#include "zavo/system_open.h"

namespace zavo::nas {
namespace {

// file:// URI of an absolute path; percent-encoding also keeps quotes and backslashes out of the
// GVariant text below.
std::string file_uri(const std::string& path) {
  return "file://" + percent_encode(path);
}

// How long a tool may run before it counts as working: the file manager answers its bus call
// once the item shows (a file manager that the bus must start first takes a moment); the opener
// fails at once when the desktop has nothing to open a folder with.
constexpr std::chrono::milliseconds kFileManagerAnswer{3000};
constexpr std::chrono::milliseconds kOpenerFailure{1500};

// Starts `argv` and waits a moment: a start failure or a failing exit is an error.
Result<void> run_briefly(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  auto ended = spawn_and_wait(argv, limit);
  if (!ended) return Error{ended.error()};
  if (*ended && **ended != 0) return Error{"exit status " + std::to_string(**ended)};
  return {};
}

Result<void> show_in_file_manager(const std::string& local_path) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return Error{"no session bus"};
  return run_briefly(
      {"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
       "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
       "['" + file_uri(local_path) + "']", ""},
      kFileManagerAnswer);
}

}  // namespace

Result<void> start_open_tool(OpenAction action, const std::string& local_path) {
  if (action == OpenAction::open) return open_with_system_program(local_path);
  if (show_in_file_manager(local_path)) return {};
  std::string folder = path_rules::parent(local_path);
  if (folder.empty()) folder = local_path;
  auto opened = run_briefly({"xdg-open", folder}, kOpenerFailure);
  if (opened) return {};
  return Error{"No file manager could show " + folder +
               ": none answered on the desktop's bus, and xdg-open could not open the folder (" +
               opened.error() + ")."};
}

}  // namespace zavo::nas
