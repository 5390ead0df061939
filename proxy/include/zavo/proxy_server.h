// The local proxy as an object: bind, serve on one worker per core, stop. run_local_proxy() is a
// thin wrapper over it; the window, the tests and the development executable use it directly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "zavo/proxy.h"
#include "zavo/result.h"

namespace zavo::proxy {

struct ProxyConfig {
  std::string upstream_url;
  UiDirectory ui_dir;
  std::uint16_t port = kListenPort;  // 0 picks a free port (tests)
  unsigned threads = 0;              // workers; 0: one per processor core
  // Connections served at once; further ones wait in the listen queue until one ends.
  std::size_t max_connections = 512;
  // A window that takes no byte of a forwarded answer for this long is cut off, which also
  // ends the transfer from the vault server.
  std::chrono::steady_clock::duration stall_limit = std::chrono::seconds(60);
  // How long the vault server may take to send its response head, and then how long its body
  // may pause without a byte; settable for the tests.
  std::chrono::steady_clock::duration upstream_head_limit = std::chrono::seconds(60);
  std::chrono::steady_clock::duration upstream_idle_limit = std::chrono::seconds(60);
  // Where immutable preview pictures are kept across runs (a folder per vault server below it),
  // and how many bytes they may take; an empty folder or 0 bytes: nothing is kept.
  std::filesystem::path preview_cache_root = {};
  std::uint64_t preview_cache_bytes = 2ull * 1024 * 1024 * 1024;
};

class ProxyServer {
 public:
  explicit ProxyServer(ProxyConfig config);
  // Stops the server if it still runs.
  ~ProxyServer();
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  // Binds 127.0.0.1:<port> with address reuse, builds every worker's HTTP client and starts the
  // workers. Once every worker runs, calls `announce` with the bound port (the place for the
  // listening line and the ready signal), and only then begins to accept connections.
  // The error is the text of the exit line; nothing is served then.
  Result<void> start(const std::function<void(std::uint16_t port)>& announce = {});
  std::uint16_t port() const;
  // Blocks until stop() is called from another thread.
  void wait();
  // Closes the listener, ends every connection and transfer, and joins the workers; when it
  // returns the port is free. Safe from any thread but a worker's, and more than once.
  void stop();

  // Transfers to the vault server still running (tests check that abandoned ones end).
  std::size_t upstream_transfers() const;
  // Connections of the window being served.
  std::size_t open_connections() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zavo::proxy
