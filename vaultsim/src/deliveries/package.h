// The parts a delivery ZIP is built from: converted previews (libvips), a contact sheet, and the
// ZIP itself (libzip), written beside its target and renamed into place only when every entry
// went in whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/pictures.h"
#include "zavo/result.h"

namespace zavo::vaultsim {

struct PreviewSettings {
  std::string format = "jpeg";  // "jpeg", "webp" or "png"
  int longest_edge = 2000;      // 1280, 1600 or 2000
  double target_mb = 2.0;       // per image, 0.1 to 10 (1 MB = 1,000,000 bytes)
};

struct ConvertedPreview {
  int width = 0, height = 0;
  int quality = 0;  // the encoder's quality for JPEG and WebP; 0 for PNG
  std::int64_t bytes = 0;
};

// Writes `source` as a preview of at most `settings.longest_edge` pixels (never enlarged) into
// `out`. Lossy formats step their quality down, then the size, until the file fits the target;
// a picture that cannot get under it at 320 pixels is written at that smallest try.
Result<ConvertedPreview> convert_preview(const Source& source, const std::filesystem::path& out,
                                         const PreviewSettings& settings);

// A contact sheet: every picture as a labelled thumbnail on a grid, one JPEG.
struct SheetEntry {
  Source picture;
  std::string label;
};
Result<std::pair<int, int>> make_contact_sheet(const std::vector<SheetEntry>& entries,
                                               const std::filesystem::path& out);

// One file of the ZIP: its name inside, where its bytes are, what they must be.
struct ZipEntry {
  std::string name;
  std::filesystem::path file;  // empty (and no `fd`): `text` is the content
  int fd = -1;                 // borrowed; read instead of `file` when set
  std::string text;
  std::int64_t bytes = 0;
  std::string sha256;  // checked while the file is copied in; a changed file fails the ZIP
  std::string label;   // how a failure names it
  bool compress = false;
};

// Writes the ZIP (ZIP64 where sizes or offsets need it). `progress` hears 0..1 as it goes;
// `cancelled` is polled while bytes are copied. On any failure nothing is left at `target`.
Result<void> write_zip(const std::filesystem::path& target, const std::vector<ZipEntry>& entries,
                       const std::function<void(double)>& progress,
                       const std::atomic<bool>& cancelled);

// The sentence a cancelled write_zip answers.
inline constexpr const char* kZipCancelled = "The export was cancelled.";

}  // namespace zavo::vaultsim
