// Linux: the proxy settings are the environment variables, which libcurl reads itself, and the
// trust store is the system CA bundle that libcurl is built to use.
#include "system_network.h"

namespace zavo::proxy {

SystemNetwork read_system_network() {
  return {};
}

}  // namespace zavo::proxy
