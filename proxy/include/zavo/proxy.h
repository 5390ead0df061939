// The local proxy: a loopback HTTP server that serves the UI's files and forwards /api/* and
// /healthz to the vault server. Knows nothing of the window; it gets three values and runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

}  // namespace zavo::proxy
