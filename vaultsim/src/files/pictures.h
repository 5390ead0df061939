// Sample pictures: deterministic generated compositions with the title drawn in, written as real
// image files, and the JPEG renditions (thumbnail, preview) made from them with libvips.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/domain_error.h"
#include "zavo/result.h"

namespace zavo::vaultsim {

enum class PictureStyle { landscape, forest, creature, portrait, storyboard, graphic, map };

// How to make one source file. Formats: "JPEG", "PNG", "TIFF" are pictures; "PDF" is a one-page
// PDF of the picture (no preview of its own); anything else is a placeholder file of about
// `width * height` bytes that has no preview of its own.
struct PictureRecipe {
  std::filesystem::path disk_path;
  std::string format;
  int width = 0;
  int height = 0;
  PictureStyle style = PictureStyle::landscape;
  std::uint64_t seed = 0;
  std::string title;
};

// A rendition on disk, or why there is none.
struct PreviewOutcome {
  std::optional<Refusal> refusal;  // absent when `file` is the rendition
  std::string error;
  std::filesystem::path file;
};

// Where a picture's or a file's bytes come from: a descriptor opened beneath the library's
// folders (an original), or a file this server made itself.
struct Source {
  Source(std::filesystem::path path) : file(std::move(path)) {}  // a file this server made
  explicit Source(int descriptor) : fd(descriptor) {}
  std::filesystem::path file;
  int fd = -1;  // borrowed; preferred over `file` when set
};

// The width and height of a picture file, read from its header.
Result<std::pair<int, int>> picture_size(const Source& source);

// Starts libvips once per process.
void init_pictures();

// What libvips last reported on this thread, as one line, and clears it; `fallback` when it left
// no message.
std::string vips_error_text(const std::string& fallback);

// Writes the file (atomically: a temporary file renamed into place).
Result<void> make_picture(const PictureRecipe& recipe);

// A JPEG rendition of the picture read from the descriptor `source` (an original opened beneath
// its folder; `name` names it in messages) whose longest edge is at most `max_edge`, written
// atomically to `out`.
Result<void> render_rendition(int source, const std::string& name, int max_edge,
                              const std::filesystem::path& out);

// Bytes a file of this recipe is expected to take before it exists.
std::int64_t estimated_bytes(const PictureRecipe& recipe);

bool is_picture_format(const std::string& format);

}  // namespace zavo::vaultsim
