// Linux: the system program (xdg-open) opens a file with its default application. Revealing asks
// the file manager over the session bus (org.freedesktop.FileManager1.ShowItems, through `gdbus`);
// where that call cannot be made (no session bus, no `gdbus`), the containing folder is opened
// instead.
#include <cstdlib>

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

Result<void> show_in_file_manager(const std::string& local_path) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return Error{"no session bus"};
  return spawn_detached({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                         "--object-path", "/org/freedesktop/FileManager1", "--method",
                         "org.freedesktop.FileManager1.ShowItems",
                         "['" + file_uri(local_path) + "']", ""});
}

}  // namespace

Result<void> start_open_tool(OpenAction action, const std::string& local_path) {
  if (action == OpenAction::open) return open_with_system_program(local_path);
  if (show_in_file_manager(local_path)) return {};
  std::string folder = path_rules::parent(local_path);
  return open_with_system_program(folder.empty() ? local_path : folder);
}

}  // namespace zavo::nas
