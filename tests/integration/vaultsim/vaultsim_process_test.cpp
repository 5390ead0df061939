// The executable as a person starts it: options, the listening line, clean shutdown on SIGTERM,
// and a catalog that keeps its changes across restarts.
#include <signal.h>

#include "vaultsim_child.h"

namespace zavo::vaultsim::test {
namespace {

TEST(VaultsimProcessTest, HelpListsEveryOption) {
  Child child({"--help"});
  // The whole help text is read before waiting, and each option only has to appear somewhere in
  // it.
  std::string text = child.stdout_rest();
  EXPECT_EQ(child.wait(), 0);
  for (auto option :
       {"--data-dir", "--listen", "--allow-remote", "--records", "--studio", "--test-control",
        "--reset", "--secret-file", "--idle-minutes", "--allow-origin"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(VaultsimProcessTest, RefusesBadStartsWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {{"--listen", "192.0.2.1:4317"}, "not a loopback address"},
      {{"--records", "many"}, "--records"},
      {{"--bogus"}, "Unknown option"},
      {{"--allow-origin", "evil.example"}, "--allow-origin"},
      {{"--allow-origin", "http://127.0.0.1:8080/path"}, "--allow-origin"},
      {{"--studio", "--data-dir", "/nonexistent/zavo"}, "secret"},
  };
  for (const auto& c : cases) {
    Child child(c.args);
    std::string err = child.stderr_rest();
    EXPECT_EQ(child.wait(), 2) << err;
    EXPECT_NE(err.find(c.message_part), std::string::npos) << err;
  }
}

TEST(VaultsimProcessTest, KeepsChangesAcrossACleanShutdownAndResetsOnRequest) {
  auto dir = temp_dir("zavo-vaultsim-process");
  // Port 0 lets the system pick a free port, which listening_port reads back from the server's
  // first output line, and 0 there means the line could not be read.
  const std::vector<std::string> base = {"--data-dir",     dir.string(),   "--listen",
                                         "127.0.0.1:0",    "--records",    "12",
                                         "--small-images", "--lazy-images"};
  {
    Child server(base);
    auto port = listening_port(server.line());
    ASSERT_NE(port, 0);
    // The edit is sent with version 1, so after the restart the record must show version 2 and the
    // new title.
    auto edit = request(port, http::verb::post, "/api/bulk",
                        R"({"items":[{"id":"ast-000003","version":1}],"patch":{"title":"Kept"}})");
    ASSERT_EQ(edit.status, 200) << edit.body;
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
  }
  {
    Child server(base);
    auto port = listening_port(server.line());
    ASSERT_NE(port, 0);
    auto kept = request(port, http::verb::get, "/api/assets/ast-000003");
    EXPECT_EQ(kept.data["metadata"]["title"], "Kept");
    EXPECT_EQ(kept.data["version"], 2);
    // SIGINT must shut down as cleanly as SIGTERM, exit status 0 and changes kept.
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(), 0);
  }
  {
    auto args = base;
    args.push_back("--reset");
    Child server(args);
    auto port = listening_port(server.line());
    ASSERT_NE(port, 0);
    // --reset throws away the saved change and the record is back at version 1.
    EXPECT_EQ(request(port, http::verb::get, "/api/assets/ast-000003").data["version"], 1);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace zavo::vaultsim::test
