// run_local_proxy and LocalProxy: the proxy's start-up sequence as the rest of the application
// sees it.
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "preview_cache.h"
#include "zavo/proxy.h"
#include "zavo/proxy_server.h"
#include "zavo/result.h"

namespace zavo::proxy {

namespace {

void write_line(std::FILE* to, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

// The window's preview cache: in the user's cache folder, at most ZAVO_PREVIEW_CACHE_BYTES bytes
// (2 GiB when unset or not a number; 0 keeps nothing).
void configure_preview_cache(ProxyConfig& config) {
  if (auto folder = user_cache_folder()) config.preview_cache_root = *folder;
  const char* bytes = std::getenv("ZAVO_PREVIEW_CACHE_BYTES");
  if (!bytes || !*bytes) return;
  char* end = nullptr;
  errno = 0;
  auto value = std::strtoull(bytes, &end, 10);
  if (*end == '\0' && errno == 0 && std::isdigit(static_cast<unsigned char>(bytes[0])))
    config.preview_cache_bytes = value;
}

// A runtime that cannot be created is fatal for the whole process.
std::unique_ptr<ProxyServer> make_server(std::uint16_t port, const std::string& upstream_url,
                                         const UiDirectory& ui_dir) {
  try {
    ProxyConfig config{upstream_url, ui_dir, port};
    configure_preview_cache(config);
    return std::make_unique<ProxyServer>(std::move(config));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "local proxy: could not create its runtime: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
}

// The listening line, then the ready message.
auto announce(ReadySignal::Sender& ready) {
  return [&ready](std::uint16_t bound) {
    write_line(stdout,
               "Zavo Rader local proxy on http://127.0.0.1:" + std::to_string(bound) + "\n");
    ready.send();
  };
}

void report_exit(ReadySignal::Sender& ready, const std::string& error) {
  ready.release();
  write_line(stderr, "local server exited: " + error + "\n");
}

}  // namespace

void run_local_proxy_on(std::uint16_t port, ReadySignal::Sender ready, std::string upstream_url,
                        UiDirectory ui_dir) {
  auto server = make_server(port, upstream_url, ui_dir);
  auto started = server->start(announce(ready));
  if (!started) return report_exit(ready, started.error());
  server->wait();
}

void run_local_proxy(ReadySignal::Sender ready, std::string upstream_url, UiDirectory ui_dir) {
  run_local_proxy_on(kListenPort, std::move(ready), std::move(upstream_url), std::move(ui_dir));
}

struct LocalProxy::Shared {
  std::mutex mutex;
  std::condition_variable stop_requested;
  bool stopping = false;
  bool serving = false;
  std::string failure;
  // The server that started; it is stopped and destroyed by stop() on the owner's thread, after
  // the proxy's thread has been joined.
  std::unique_ptr<ProxyServer> server;
  std::thread thread;
};

LocalProxy::LocalProxy() : shared_(std::make_shared<Shared>()) {}

std::unique_ptr<LocalProxy> LocalProxy::start(ReadySignal::Sender ready, std::string upstream_url,
                                              UiDirectory ui_dir, std::uint16_t port) {
  std::unique_ptr<LocalProxy> proxy(new LocalProxy());
  auto run = [shared = proxy->shared_, port, ready = std::move(ready),
              upstream_url = std::move(upstream_url), ui_dir = std::move(ui_dir)]() mutable {
    const std::string in_use = os_error_text(EADDRINUSE);
    const auto give_up = std::chrono::steady_clock::now() + kBindRetryLimit;
    for (;;) {
      auto server = make_server(port, upstream_url, ui_dir);
      auto started = server->start([&](std::uint16_t bound) {
        {
          std::lock_guard lock(shared->mutex);
          shared->serving = !shared->stopping;
        }
        announce(ready)(bound);
      });
      std::unique_lock lock(shared->mutex);
      if (started) {
        shared->server = std::move(server);
        if (shared->stopping) return;  // stop() came during the start; it stops the server
        ProxyServer* running = shared->server.get();
        lock.unlock();
        running->wait();
        return;
      }
      bool retry = started.error() == in_use && std::chrono::steady_clock::now() < give_up &&
                   !shared->stop_requested.wait_for(lock, std::chrono::milliseconds(100),
                                                    [&] { return shared->stopping; });
      if (retry) continue;
      shared->failure = started.error();
      lock.unlock();
      return report_exit(ready, started.error());
    }
  };
  proxy->shared_->thread = std::thread(std::move(run));
  return proxy;
}

LocalProxy::~LocalProxy() {
  stop();
}

bool LocalProxy::serving() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->serving;
}

std::string LocalProxy::failure() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->failure;
}

void LocalProxy::stop() {
  ProxyServer* running = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->serving = false;
    running = shared_->server.get();
  }
  shared_->stop_requested.notify_all();
  // A server that is still starting is stopped by the thread itself once it has started.
  if (running) running->stop();
  if (shared_->thread.joinable()) shared_->thread.join();
  std::unique_ptr<ProxyServer> server;
  {
    std::lock_guard lock(shared_->mutex);
    server = std::move(shared_->server);
  }
  if (server) server->stop();
}

}  // namespace zavo::proxy
