// Keeping a download's file: which names a folder has free, the partial file's name while the
// download runs, and the move into place that never overwrites a file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "zavo/result.h"

namespace zavo::app {

// Whether a file of any kind holds `name` in `dir`, a link that leads nowhere too.
bool name_taken(const std::filesystem::path& dir, const std::string& name);

// The name a download of `name` is written under in `dir` while it runs: "name.part", or a
// numbered one when a file there or another running download (`running`) holds it.
std::string free_partial_name(const std::filesystem::path& dir, std::string_view name,
                              const std::function<bool(const std::string&)>& running);

// Moves a complete partial file into `dir` under `name`, or under the first free "name (n).ext"
// when that is taken (by a file that appeared while the download ran, too): nothing is ever
// overwritten. Gives the path the file now has.
Result<std::filesystem::path> keep_download(const std::filesystem::path& partial,
                                            const std::filesystem::path& dir,
                                            std::string_view name);

// Removes the partial file of a download that ended without its file; a missing one is no error.
void discard_partial(const std::filesystem::path& partial);

}  // namespace zavo::app
