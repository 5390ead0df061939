/*
 * Makes the files an export delivers and packs them. Pictures are shrunk with libvips to a preview
 * within a byte budget, thumbnails are laid out on a contact sheet, and the ZIP is written with
 * libzip. Small owning wrappers release libvips objects and buffers on every return. Finished
 * files are written under a ".part" name and renamed into place. Each file entry is streamed into
 * the ZIP through a callback that hashes it again and compares the result with the size and
 * SHA-256 already listed in the receipt, so a file that changes in between fails the ZIP.
 */
#include "deliveries/package.h"

#include <unistd.h>
#include <vips/vips.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "files/pictures.h"
#include "zavo/sha256.h"

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

std::string vips_failure() {
  return vips_error_text("the picture could not be processed");
}

// A stream over the entry's bytes from their start: its own descriptor's duplicate, or its file.
std::FILE* open_entry(const ZipEntry& entry) {
  // A duplicate is opened so that closing the stream leaves the caller's descriptor open. The
  // duplicate shares its file offset, so rewinding it also moves the offset of the original
  // descriptor.
  if (entry.fd < 0) return std::fopen(entry.file.c_str(), "rb");
  int fd = ::dup(entry.fd);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  // If fdopen fails, the duplicate is not owned by any stream, so it is closed here.
  if (!file && fd >= 0) ::close(fd);
  if (file) std::rewind(file);
  return file;
}

// A libvips source over a descriptor, read from its start. Read through a source rather than a
// path, a picture is never confused with another in libvips's cache of files by name.
struct Input {
  VipsSource* source = nullptr;
  explicit Input(int fd) {
    ::lseek(fd, 0, SEEK_SET);
    source = vips_source_new_from_descriptor(fd);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (source) g_object_unref(source);
  }
};

// Owns one VipsImage reference.
struct Image {
  VipsImage* im = nullptr;
  Image() = default;
  explicit Image(VipsImage* image) : im(image) {}
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image(Image&& other) noexcept : im(std::exchange(other.im, nullptr)) {}
  // Swapping hands the old image to `other`, whose destructor releases it.
  Image& operator=(Image&& other) noexcept {
    std::swap(im, other.im);
    return *this;
  }
  ~Image() {
    if (im) g_object_unref(im);
  }
};

// Bytes libvips allocated for an encoded picture.
struct Encoded {
  void* data = nullptr;
  std::size_t size = 0;
  Encoded() = default;
  Encoded(const Encoded&) = delete;
  Encoded& operator=(const Encoded&) = delete;
  // The old buffer moves into `other` and is freed with it.
  Encoded& operator=(Encoded&& other) noexcept {
    std::swap(data, other.data);
    std::swap(size, other.size);
    return *this;
  }
  ~Encoded() { g_free(data); }
};

// Encodes into a fresh buffer, and `out` is replaced only on success, so a failed attempt leaves
// the previous bytes in place. PNG ignores quality and uses compression 6. All three formats strip
// metadata.
int encode(VipsImage* image, const std::string& format, int quality, Encoded& out) {
  Encoded fresh;
  int rc;
  if (format == "webp")
    rc =
        vips_webpsave_buffer(image, &fresh.data, &fresh.size, "Q", quality, "strip", TRUE, nullptr);
  else if (format == "png")
    rc = vips_pngsave_buffer(image, &fresh.data, &fresh.size, "compression", 6, "strip", TRUE,
                             nullptr);
  else
    rc = vips_jpegsave_buffer(image, &fresh.data, &fresh.size, "Q", quality, "strip", TRUE,
                              "optimize_coding", TRUE, nullptr);
  if (rc == 0) out = std::move(fresh);
  return rc;
}

// Writes bytes to a temporary name beside `out` and renames it into place.
Result<void> write_file(const fs::path& out, const void* data, std::size_t size) {
  // Writing to a ".part" name first means `out` appears only once it is complete. The temporary
  // file is removed on any failure.
  fs::path tmp = out.string() + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return Error{os_error_text(errno)};
  bool written = std::fwrite(data, 1, size, f) == size;
  int err = errno;
  // A failed close counts only if the write succeeded, so the errno of the first failure is the
  // one reported.
  if (std::fclose(f) != 0 && written) written = false, err = errno;
  std::error_code ec;
  if (!written) {
    fs::remove(tmp, ec);
    return Error{os_error_text(err)};
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Error{os_error_text(ec)};
  }
  return {};
}

// A file copied into the ZIP through libzip's source callback: hashed on the way and checked
// against the size and SHA-256 that the receipt already lists.
struct HashedSource {
  HashedSource(const ZipEntry* e, const std::atomic<bool>* c, std::string* f)
      : entry(e), cancelled(c), failure(f) {
    zip_error_init(&error);
  }
  // These pointers belong to write_zip's caller or to write_zip itself and outlive the archive,
  // since zip_close finishes before write_zip returns.
  const ZipEntry* entry;
  const std::atomic<bool>* cancelled;
  std::string* failure;
  std::FILE* file = nullptr;
  Sha256 digest;
  std::int64_t read = 0;
  zip_error_t error;

  // Keeps the first reason in the shared string. write_zip reports that reason instead of libzip's
  // generic error text.
  zip_int64_t fail(int code, int system, const std::string& why) {
    zip_error_set(&error, code, system);
    if (failure->empty()) *failure = why;
    return -1;
  }

  zip_int64_t call(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        file = open_entry(*entry);
        if (!file) return fail(ZIP_ER_OPEN, errno, entry->label + ": " + os_error_text(errno));
        // Reset on each open, so if the source is opened again, the hash and count start over.
        digest = Sha256();
        read = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        // The cancel flag is checked on every read, so a cancel stops the ZIP in the middle of a
        // file.
        if (cancelled->load()) return fail(ZIP_ER_CANCELLED, 0, kZipCancelled);
        std::size_t n = std::fread(data, 1, length, file);
        if (n < length && std::ferror(file))
          return fail(ZIP_ER_READ, errno, entry->label + ": " + os_error_text(errno));
        digest.update(data, n);
        bool was_short = read < entry->bytes;
        read += static_cast<std::int64_t>(n);
        // With bytes = 10, reading 6 and then 4 bytes reaches exactly 10, and only then, once, is
        // the digest compared. A file that grew goes past 10 and fails. One that shrank ends with
        // a zero-length read while read < 10 and fails too.
        if (read > entry->bytes || (n == 0 && read < entry->bytes))
          return fail(ZIP_ER_INCONS, 0, entry->label + " changed while it was being added.");
        if (was_short && read == entry->bytes && digest.finish() != entry->sha256)
          return fail(ZIP_ER_INCONS, 0, entry->label + " changed while it was being added.");
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        if (file) std::fclose(file);
        file = nullptr;
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(entry->bytes);
        // The listed size is reported. The modification time is the moment of writing, not the
        // file's own.
        st->mtime = std::time(nullptr);
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, length);
      // libzip calls this once when it is done with the source. The callback's state is deleted
      // here, because the source owns it from the moment it is created.
      case ZIP_SOURCE_FREE:
        if (file) std::fclose(file);
        zip_error_fini(&error);
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

zip_int64_t hashed_source_callback(void* state, void* data, zip_uint64_t length,
                                   zip_source_cmd_t command) {
  return static_cast<HashedSource*>(state)->call(data, length, command);
}

}  // namespace

namespace {

// A thumbnail of at most `edge` pixels either way (with one more option) from a source.
int thumbnail(const Source& source, VipsImage** out, int edge, const char* option, int value) {
  // Passing the same edge as "height" limits both sides, so the longest edge is at most `edge`.
  // `option` and `value` pass one more libvips option through.
  if (source.fd < 0)
    return vips_thumbnail(source.file.c_str(), out, edge, "height", edge, option, value, nullptr);
  Input input(source.fd);
  if (!input.source) return -1;
  return vips_thumbnail_source(input.source, out, edge, "height", edge, option, value, nullptr);
}

}  // namespace

Result<ConvertedPreview> convert_preview(const Source& source, const fs::path& out,
                                         const PreviewSettings& settings) {
  const bool lossy = settings.format != "png";
  // MB here means 10^6 bytes, so 2.0 becomes 2,000,000.
  const auto target = static_cast<std::size_t>(std::llround(settings.target_mb * 1e6));
  Image image;
  // VIPS_SIZE_DOWN never enlarges a picture that is already smaller than the longest edge.
  if (thumbnail(source, &image.im, settings.longest_edge, "size", VIPS_SIZE_DOWN) != 0)
    return Error{vips_failure()};
  // JPEG has no alpha, so transparent areas are flattened onto white.
  if (vips_image_hasalpha(image.im) && settings.format == "jpeg") {
    Image flat;
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    int rc = vips_flatten(image.im, &flat.im, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (rc != 0) return Error{vips_failure()};
    image = std::move(flat);
  }
  static const int kQualities[] = {90, 82, 74, 66, 58, 50, 42};
  Encoded best;
  ConvertedPreview result;
  // Qualities are tried from 90 down to 42 until one fits. If none fits, the picture is scaled by
  // 0.8 and tried again. PNG stops after its first encoding, because it has no quality to lower.
  for (;;) {
    bool fits = false;
    for (int quality : kQualities) {
      if (encode(image.im, settings.format, quality, best) != 0) return Error{vips_failure()};
      result.quality = lossy ? quality : 0;
      if (best.size <= target || !lossy) {
        fits = best.size <= target;
        break;
      }
    }
    int w = vips_image_get_width(image.im), h = vips_image_get_height(image.im);
    result.width = w;
    result.height = h;
    // The loop stops at a longest edge of 320 even if the target is missed. In that case the last
    // encoding is written: quality 42, or the PNG.
    if (fits || std::max(w, h) <= 320) break;
    Image smaller;
    const int longest = std::max(w, h);
    // The scale never goes below a longest edge of 320. For a longest edge of 380, 380 × 0.8 = 304
    // < 320, so the scale is 320 / 380 and the result is 320.
    const double scale = longest * 0.8 < 320 ? 320.0 / longest : 0.8;
    if (vips_resize(image.im, &smaller.im, scale, nullptr) != 0) return Error{vips_failure()};
    image = std::move(smaller);
  }
  result.bytes = static_cast<std::int64_t>(best.size);
  auto written = write_file(out, best.data, best.size);
  if (!written) return Error{written.error()};
  return result;
}

Result<std::pair<int, int>> make_contact_sheet(const std::vector<SheetEntry>& entries,
                                               const fs::path& out) {
  // Each cell is 264 × 300 on the paper colour. The thumbnail is centred in a 240-pixel box
  // starting 12 pixels down, and the label starts at x 8, y 264 (240 + 24).
  constexpr int kThumb = 240, kCellW = 264, kCellH = 300;
  std::vector<Image> cells;
  VipsArrayDouble* paper = vips_array_double_newv(3, 244.0, 242.0, 236.0);
  // Every return after `paper` is created calls this first, so the array is released exactly once.
  auto release = [&] { vips_area_unref(VIPS_AREA(paper)); };
  for (const auto& entry : entries) {
    Image thumb, cell, label, ink, rgb, labelled;
    if (thumbnail(entry.picture, &thumb.im, kThumb, "size", VIPS_SIZE_BOTH) != 0) {
      release();
      return Error{entry.label + ": " + vips_failure()};
    }
    int w = vips_image_get_width(thumb.im), h = vips_image_get_height(thumb.im);
    // The label is limited to its first 60 bytes and escaped, because vips_text reads Pango
    // markup.
    std::string text(entry.label.substr(0, 60));
    char* escaped = g_markup_escape_text(text.c_str(), -1);
    bool ok =
        vips_embed(thumb.im, &cell.im, (kCellW - w) / 2, 12 + (kThumb - h) / 2, kCellW, kCellH,
                   "extend", VIPS_EXTEND_BACKGROUND, "background", paper, nullptr) == 0 &&
        vips_text(&label.im, escaped, "width", kCellW - 16, "height", 36, "font", "DejaVu Sans 10",
                  "dpi", 72, nullptr) == 0 &&
        vips_invert(label.im, &ink.im, nullptr) == 0;
    g_free(escaped);
    if (ok) {
      // Dark text on the paper colour: the inverted mask scaled into the paper's range.
      VipsImage* bands[] = {ink.im, ink.im, ink.im};
      Image joined;
      ok = vips_bandjoin(bands, &joined.im, 3, nullptr) == 0 &&
           vips_cast_uchar(joined.im, &rgb.im, nullptr) == 0 &&
           vips_insert(cell.im, rgb.im, &labelled.im, 8, kThumb + 24, nullptr) == 0;
    }
    if (!ok) {
      release();
      return Error{entry.label + ": " + vips_failure()};
    }
    cells.push_back(std::move(labelled));
  }
  release();
  if (cells.empty()) return Error{"There is nothing to show on a contact sheet."};
  std::vector<VipsImage*> list;
  for (auto& c : cells) list.push_back(c.im);
  // At most five cells go across, and arrayjoin adds as many rows as the cells need.
  int across = std::min<int>(5, static_cast<int>(list.size()));
  Image sheet;
  if (vips_arrayjoin(list.data(), &sheet.im, static_cast<int>(list.size()), "across", across,
                     nullptr) != 0)
    return Error{vips_failure()};
  Encoded bytes;
  if (vips_jpegsave_buffer(sheet.im, &bytes.data, &bytes.size, "Q", 85, "strip", TRUE, nullptr) !=
      0)
    return Error{vips_failure()};
  auto written = write_file(out, bytes.data, bytes.size);
  if (!written) return Error{written.error()};
  return std::pair{vips_image_get_width(sheet.im), vips_image_get_height(sheet.im)};
}

Result<void> write_zip(const fs::path& target, const std::vector<ZipEntry>& entries,
                       const std::function<void(double)>& progress,
                       const std::atomic<bool>& cancelled) {
  std::error_code ec;
  // ZIP_EXCL refuses an existing file, so any ZIP left from before is removed first.
  fs::remove(target, ec);
  int code = 0;
  zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Error{"Cannot start the ZIP: " + why};
  }
  std::string failure;
  // Discards the archive, removes the partial file, and prefers a reason set by a source callback.
  auto abandon = [&](std::string why) -> Result<void> {
    zip_discard(archive);
    fs::remove(target, ec);
    return Error{failure.empty() ? why : failure};
  };
  for (const auto& entry : entries) {
    zip_source_t* source = nullptr;
    if (entry.file.empty() && entry.fd < 0) {
      // With freep 0, libzip reads entry.text in place without copying it, so `entries` must
      // outlive zip_close.
      source = zip_source_buffer(archive, entry.text.data(), entry.text.size(), 0);
    } else {
      auto* state = new HashedSource(&entry, &cancelled, &failure);
      zip_error_t error;
      zip_error_init(&error);
      source = zip_source_function_create(hashed_source_callback, state, &error);
      zip_error_fini(&error);
      // If the source was never created, nothing will send the FREE command, so the state is
      // deleted here.
      if (!source) delete state;
    }
    if (!source) return abandon(entry.label + ": " + zip_strerror(archive));
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A source that zip_file_add refused still belongs to the caller and must be freed here.
      zip_source_free(source);
      return abandon(entry.label + ": " + zip_strerror(archive));
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  // Nothing is read until zip_close, so progress and cancelling both act during the close.
  // Progress is reported in steps of 0.5%.
  zip_register_progress_callback_with_state(
      archive, 0.005,
      [](zip_t*, double done, void* state) {
        (*static_cast<const std::function<void(double)>*>(state))(done);
      },
      nullptr, const_cast<std::function<void(double)>*>(&progress));
  zip_register_cancel_callback_with_state(
      archive,
      [](zip_t*, void* state) -> int {
        // A nonzero result makes libzip abandon the close.
        return static_cast<const std::atomic<bool>*>(state)->load();
      },
      nullptr, const_cast<std::atomic<bool>*>(&cancelled));
  if (zip_close(archive) != 0) {
    // A cancel is reported with the same message build uses. Any other failure is reported with
    // libzip's error text.
    std::string why = cancelled.load() ? kZipCancelled : zip_strerror(archive);
    return abandon(why);
  }
  return {};
}

}  // namespace zavo::vaultsim
