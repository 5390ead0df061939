/*
 * Computes the two content fingerprints that the header declares. Both open the file through
 * files::OriginalRoots::open, and an opening error is passed back unchanged before any bytes are
 * read. The dHash path hands that descriptor to libvips. It forces a 9×8 thumbnail, converts it to
 * grey and then to 8-bit, and copies the pixels into memory for bit extraction.
 */
#include "review/checksums.h"

#include <glib.h>
#include <vips/vips.h>

#include <array>
#include <fstream>
#include <memory>

#include "files/beneath.h"
#include "files/pictures.h"
#include "zavo/sha256.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

Result<std::string> original_sha256(const fs::path& original) {
  auto opened = files::OriginalRoots::open(original);
  if (!opened) return Error{opened.error()};
  return sha256_file(opened->get());
}

Result<std::uint64_t> difference_hash(const fs::path& picture) {
  auto opened = files::OriginalRoots::open(picture);
  if (!opened) return Error{opened.error()};
  VipsSource* input = vips_source_new_from_descriptor(opened->get());
  VipsImage* small = nullptr;
  // Forcing the size ignores the aspect ratio, so the output is exactly 9 wide and 8 high. A null
  // source skips the read and yields -1, which shares the error path below.
  const int read =
      input ? vips_thumbnail_source(input, &small, 9, "height", 8, "size", VIPS_SIZE_FORCE, nullptr)
            : -1;
  // Released whether or not the thumbnail was made.
  if (input) g_object_unref(input);
  if (read != 0)
    return Error{"Cannot read " + picture.filename().string() + ": " + vips_error_text("")};
  VipsImage* grey = nullptr;
  int rc = vips_colourspace(small, &grey, VIPS_INTERPRETATION_B_W, nullptr);
  // Each intermediate image is released as soon as the next one exists, before its result is
  // checked, so no early return keeps it alive.
  g_object_unref(small);
  if (rc != 0)
    return Error{"Cannot convert " + picture.filename().string() + ": " + vips_error_text("")};
  VipsImage* bytes = nullptr;
  rc = vips_cast_uchar(grey, &bytes, nullptr);
  g_object_unref(grey);
  if (rc != 0)
    return Error{"Cannot convert " + picture.filename().string() + ": " + vips_error_text("")};
  std::size_t size = 0;
  auto* pixels = static_cast<unsigned char*>(vips_image_write_to_memory(bytes, &size));
  const int width = vips_image_get_width(bytes), height = vips_image_get_height(bytes);
  const int bands = vips_image_get_bands(bytes);
  g_object_unref(bytes);
  // The shape is checked again because the loop below indexes a 9×8 grid. A null buffer or any
  // other size is refused rather than read.
  if (!pixels || width != 9 || height != 8) {
    g_free(pixels);
    return Error{"Cannot shrink " + picture.filename().string() + " for comparison."};
  }
  std::uint64_t hash = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Striding by bands compares only the first band of each pixel, whatever the band count.
      const unsigned char left = pixels[(y * 9 + x) * bands],
                          right = pixels[(y * 9 + x + 1) * bands];
      // Bits fill from the top. Row 0's first comparison ends as bit 63 and row 7's last as bit 0.
      // A left value below its right neighbour gives 1.
      hash = (hash << 1) | (left < right ? 1u : 0u);
    }
  g_free(pixels);
  return hash;
}

}  // namespace zavo::vaultsim
