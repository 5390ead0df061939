// The local proxy: a loopback HTTP server that serves the UI's files and forwards /api/* and
// /healthz to the vault server. Knows nothing of the window; it gets three values and runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "zavo/ready_signal.h"

namespace zavo::proxy {

// The directory whose files the proxy serves. A relative one is resolved against the working
// directory on every request; an empty one serves the working directory itself.
using UiDirectory = std::filesystem::path;

inline constexpr std::uint16_t kListenPort = 1420;

// Runs the proxy on 127.0.0.1:1420 on the calling thread until it stops with an error.
// Writes the listening line to standard output once bound, then sends `ready`; on a stop writes
// "local server exited: <error>" to standard error. Blocks; meant for a thread of its own.
void run_local_proxy(ReadySignal::Sender ready, std::string upstream_url, UiDirectory ui_dir);

// The same on another loopback port; for the development executable and the tests.
void run_local_proxy_on(std::uint16_t port, ReadySignal::Sender ready, std::string upstream_url,
                        UiDirectory ui_dir);

// Whether a request goes to the forwarder, decided on the path as the vault server will see it:
// with dot segments (also percent-encoded ones) resolved, so that "/api/../x" is not forwarded.
// The window asks it too: a page at such a path is the vault server's, not one of the UI files.
bool routes_to_forwarder(std::string_view raw_path);

// How long a starting proxy keeps trying to bind an address that another process holds (the
// instance before a relaunch may still be closing it).
inline constexpr std::chrono::milliseconds kBindRetryLimit{2000};

// The window's local proxy, on a thread of its own that its owner stops and joins. The thread
// binds (retrying for kBindRetryLimit while the address is in use), writes the listening line
// and sends `ready`; or writes the exit line and releases `ready`.
class LocalProxy {
 public:
  // Throws std::system_error when the thread cannot be started.
  static std::unique_ptr<LocalProxy> start(ReadySignal::Sender ready, std::string upstream_url,
                                           UiDirectory ui_dir, std::uint16_t port = kListenPort);
  // Stops the proxy if it still runs.
  ~LocalProxy();
  LocalProxy(const LocalProxy&) = delete;
  LocalProxy& operator=(const LocalProxy&) = delete;

  // True from the listening line until stop(): this process holds the port and serves it.
  bool serving() const;
  // The exit line's error once start-up has given up; empty otherwise.
  std::string failure() const;
  // Closes the port, ends every connection and joins the thread; when it returns the port is
  // free. Safe more than once.
  void stop();

  struct Shared;

 private:
  LocalProxy();
  std::shared_ptr<Shared> shared_;
};

}  // namespace zavo::proxy
