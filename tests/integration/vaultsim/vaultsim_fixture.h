// One vault server shared by every test of a suite: started before the suite's first test with
// the options the suite names, stopped (its data directory removed) after its last. A suite
// derives from SharedServerTest<itself> and says, publicly:
//   static Options server_options();  // may first prepare what the server needs
//   static void after_server();       // optional: undoes that preparation
// The server runs as TestServer starts it: in this process, or the executable that
// ZAVO_TEST_VAULTSIM_BIN names.
#pragma once

#include <gtest/gtest.h>

#include "vaultsim_client.h"

namespace zavo::vaultsim::test {

template <class Suite>
class SharedServerTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { server_ = new TestServer(Suite::server_options()); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    Suite::after_server();
  }
  static void after_server() {}

 protected:
  static TestServer& server() { return *server_; }

  static inline TestServer* server_ = nullptr;
};

}  // namespace zavo::vaultsim::test
