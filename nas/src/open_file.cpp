// The two commands' shared shape: map and check the path, then start the platform's tool.
#include "open_tool.h"
#include "zavo/nas.h"

namespace zavo::nas {
namespace {

Result<void> resolve_and_start(std::string_view nas_path, OpenAction action) {
  auto local = resolve_local_path(nas_path);
  if (!local) return Error{local.error()};
  return start_open_tool(action, *local);
}

}  // namespace

Result<void> open_file(std::string_view nas_path) {
  return resolve_and_start(nas_path, OpenAction::open);
}

Result<void> reveal_file(std::string_view nas_path) {
  return resolve_and_start(nas_path, OpenAction::reveal);
}

Result<void> reveal_local_file(const std::string& local_path) {
  return start_open_tool(OpenAction::reveal, local_path);
}

}  // namespace zavo::nas
