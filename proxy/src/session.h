// One connection of the window, HTTP/1.1 with keep-alive: reads a request head, checks and
// routes it, answers from the UI files or forwards it, and reads the next. A session lives on
// one worker for its whole life and is only ever touched on that worker's thread.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <memory>

#include "forward.h"
#include "preview_cache.h"
#include "zavo/proxy.h"

namespace zavo::proxy {

// What every session of one worker shares; read-only once serving has begun.
struct WorkerContext {
  std::shared_ptr<const ProxyState> state;
  UiDirectory ui_dir;
  unsigned port = 0;
  // How long a forwarded answer may wait for the window to take any of it.
  std::chrono::steady_clock::duration stall_limit;
  // Preview pictures kept on disk, shared by every worker; null: none are kept.
  std::shared_ptr<PreviewCache> previews;
};

// Counts a connection for as long as its session lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::atomic<std::size_t>& open) : open_(&open) { ++*open_; }
  ConnectionSlot(ConnectionSlot&& other) noexcept : open_(std::exchange(other.open_, nullptr)) {}
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (open_) --*open_;
  }

 private:
  std::atomic<std::size_t>* open_;
};

// Starts serving `socket`, which belongs to the worker whose context this is. Call on that
// worker's thread.
void start_session(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<const WorkerContext> ctx,
                   ConnectionSlot slot);

// The one place that would report a connection dropped on an unexpected error. Nothing is
// written unless the proxy is built with ZAVO_PROXY_LOG_FAILURES: there is no per-request log.
void fail(const boost::system::error_code& ec, const char* what);

}  // namespace zavo::proxy
