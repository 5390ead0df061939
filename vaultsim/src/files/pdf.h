// PDF artwork: writing a sample picture as a one-page PDF, and optimising a PDF for delivery
// (compressed streams, object streams, images recompressed where that saves space, linearised).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zavo/result.h"

namespace zavo::vaultsim {

// A one-page PDF whose page is the RGB picture `pixels` (width × height × 3 bytes), one point per
// pixel, stored uncompressed the way many layout tools export a flattened artboard.
Result<void> write_picture_pdf(const std::vector<std::uint8_t>& pixels, int width, int height,
                               const std::filesystem::path& out);

struct PdfOptimization {
  // "optimized" when `out` holds a smaller PDF; "kept" when optimising would not make it smaller
  // (`out` is not written and the original is delivered as it is).
  std::string status;
  std::int64_t bytes_before = 0;
  std::int64_t bytes_after = 0;
};

// Optimises `source` into `out`. Fails with a sentence (qpdf's reason) when the PDF cannot be read.
Result<PdfOptimization> optimize_pdf(const std::filesystem::path& source,
                                     const std::filesystem::path& out);

}  // namespace zavo::vaultsim
