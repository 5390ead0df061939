// The operating system's network settings as the proxy reads them at start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "system_network.h"

using namespace zavo::proxy;

TEST(system_network_test, trust_store_comes_from_the_system_where_curl_would_not_read_it) {
  auto network = read_system_network();
#ifdef __APPLE__
  // The Keychain's roots, handed to libcurl as PEM.
  EXPECT_THAT(network.ca_pem, ::testing::HasSubstr("-----BEGIN CERTIFICATE-----"));
#else
  // Linux: libcurl reads the system CA bundle and the proxy variables itself.
  EXPECT_EQ(network.ca_pem, "");
  EXPECT_EQ(network.http_proxy, "");
#endif
}
