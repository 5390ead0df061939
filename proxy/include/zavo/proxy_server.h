// The local proxy as an object: bind, serve on a pool of threads, stop. run_local_proxy() is a
// thin wrapper over it; tests and the development executable use it directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zavo/proxy.h"
#include "zavo/result.h"

namespace zavo::proxy {

struct ProxyConfig {
  std::string upstream_url;
  UiDirectory ui_dir;
  std::uint16_t port = kListenPort;  // 0 picks a free port (tests)
  unsigned threads = 0;              // 0: one per processor core
};

class ProxyServer {
 public:
  // Creating the runtime can fail; that throws, and run_local_proxy treats it as fatal.
  explicit ProxyServer(ProxyConfig config);
  ~ProxyServer();
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  // Builds the HTTP client, binds 127.0.0.1:<port> with address reuse and starts serving.
  // The error is the text of the exit line.
  Result<void> start();
  std::uint16_t port() const;
  // Blocks until stop() is called from another thread.
  void wait();
  void stop();

  // Transfers to the vault server still running (tests check that abandoned ones end).
  std::size_t upstream_transfers() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zavo::proxy
