// run_local_proxy: the proxy's start-up sequence as the rest of the application sees it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "zavo/proxy.h"
#include "zavo/proxy_server.h"

namespace zavo::proxy {

namespace {

void write_line(std::FILE* to, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

}  // namespace

void run_local_proxy_on(std::uint16_t port, ReadySignal::Sender ready, std::string upstream_url,
                        UiDirectory ui_dir) {
  std::unique_ptr<ProxyServer> server;
  try {
    server = std::make_unique<ProxyServer>(
        ProxyConfig{std::move(upstream_url), std::move(ui_dir), port});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "local proxy: could not create its runtime: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
  auto started = server->start([&ready](std::uint16_t bound) {
    write_line(stdout,
               "Zavo Rader local proxy on http://127.0.0.1:" + std::to_string(bound) + "\n");
    ready.send();
  });
  if (!started) {
    ready.release();
    write_line(stderr, "local server exited: " + started.error() + "\n");
    return;
  }
  server->wait();
}

void run_local_proxy(ReadySignal::Sender ready, std::string upstream_url, UiDirectory ui_dir) {
  run_local_proxy_on(kListenPort, std::move(ready), std::move(upstream_url), std::move(ui_dir));
}

}  // namespace zavo::proxy
