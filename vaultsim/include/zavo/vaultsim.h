// The development vault server: a stand-in for the studio's vault that serves the vault API over
// loopback HTTP from a generated sample library (SQLite catalog, libvips previews).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zavo/result.h"

namespace zavo::vaultsim {

struct Options {
  std::filesystem::path data_dir;
  std::string host = "127.0.0.1";
  std::uint16_t port = 4317;
  bool allow_remote = false;
  int records = 300;
  bool studio = false;
  // The studio sign-in secret; comes from the environment or a file, never from a default.
  std::string studio_secret;
  int idle_minutes = 30;
  bool test_control = false;
  bool reset = false;
  // Source pictures at a few hundred pixels: keeps tests and small demos fast.
  bool small_images = false;
  // Make source pictures only on first request, even for small libraries.
  bool lazy_images = false;
  // Worker threads for HTTP (0: one per core, at least 2).
  int threads = 0;
  // Folders the folder browser may show (ZAVO_BROWSE_ROOTS); none: the sample library's root.
  std::vector<std::filesystem::path> browse_roots;
  // Origins of pages, besides this server's own, whose browsers may call it: the desktop
  // client's local proxy forwards its page's Origin. More come from --allow-origin.
  std::vector<std::string> page_origins = {"http://127.0.0.1:1420", "http://localhost:1420"};
};

struct ParsedOptions {
  Options options;
  bool show_help = false;
};

// Reads the command line (without the program name). `getenv` looks up environment variables.
Result<ParsedOptions> parse_options(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const char*)>& getenv);

// The text of --help.
std::string usage_text();

// Where the data directory lives when --data-dir is not given.
std::filesystem::path default_data_dir(
    const std::function<std::optional<std::string>(const char*)>& getenv);

class Server {
 public:
  // Opens (seeding on first start) the data directory, binds the address and starts serving.
  static Result<std::unique_ptr<Server>> start(const Options& options);
  virtual ~Server() = default;

  virtual std::uint16_t port() const = 0;
  virtual std::string url() const = 0;
  virtual int record_count() const = 0;
  // Stops accepting, finishes running handlers and closes the catalog. Safe to call twice.
  virtual void stop() = 0;
};

}  // namespace zavo::vaultsim
