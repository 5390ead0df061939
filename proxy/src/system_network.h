// What the operating system says about outgoing connections beyond the environment variables:
// its HTTP and HTTPS proxy settings and its trust store. One implementation per platform.
#pragma once

#include <string>

namespace zavo::proxy {

struct SystemNetwork {
  std::string http_proxy;   // "host:port" for http URLs; empty: none configured
  std::string https_proxy;  // "host:port" for https URLs; empty: none configured
  std::string no_proxy;     // the exceptions, as a comma-separated host list
  // The system's trusted root certificates as PEM, where the TLS library does not read the
  // system's store itself; empty: the TLS library's own default (the system CA bundle).
  std::string ca_pem;
};

// Read once when the proxy starts; the values hold until the process ends.
SystemNetwork read_system_network();

}  // namespace zavo::proxy
