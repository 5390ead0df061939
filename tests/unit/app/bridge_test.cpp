// The bridge end to end without a window: names, permissions, argument decoding, the commands'
// replies, with a temporary configuration directory and recording stand-ins for the open tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "fakes.h"
#include "stub_tools.h"
#include "zavo/app/command_bridge.h"
#include "zavo/app/shell.h"
#include "zavo/settings.h"

namespace fs = std::filesystem;
using namespace zavo::app;
using zavo::testing::FakeWindow;
using zavo::testing::ScopedEnv;
using zavo::testing::StubTools;

namespace {

// A call from the document the main window shows, served by this process's own proxy.
constexpr Caller shown(std::string_view label, std::string_view url) {
  return {label, label, url, url, true, true};
}
constexpr Caller kMainPage = shown("main", "http://127.0.0.1:1420/");

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zavo::testing::make_scratch_dir("bridge");
    fs::create_directories(dir_ / "mount" / "Projects");
    std::ofstream(dir_ / "mount" / "Projects" / "hero.psd") << "psd";
    tools_.emplace(dir_ / "tools");
    zavo::testing::install_open_tools(*tools_);
    env_.unset("ZAVO_SERVER_URL");
    env_.unset("DBUS_SESSION_BUS_ADDRESS");
    env_.set("ZAVO_NAS_PATH_PREFIX", "/share/Art");
    env_.set("ZAVO_NAS_MOUNT_PREFIX", (dir_ / "mount").string());
    env_.set("PATH", tools_->bin().string());
    context_.app.config_dir = dir_ / "config";
    context_.relaunch = [this] { ++relaunches_; };
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Routes one invocation as the window does; absent when no reply was sent.
  std::optional<Reply> call(const std::string& command, InvokeArgs args,
                            const Caller& caller = kMainPage) {
    std::optional<Reply> reply;
    Invocation inv{command, std::move(args), &context_,
                   ReplyChannel([&](Reply r) { reply = std::move(r); })};
    route_invocation(inv, caller, window_, shell_configuration(), dispatch_command);
    return reply;
  }

  std::string settings_file() const { return (dir_ / "config" / "server.url").string(); }
  std::optional<std::string> stored_bytes() const {
    std::ifstream in(settings_file(), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  ScopedEnv env_;
  std::optional<StubTools> tools_;
  CommandContext context_;
  FakeWindow window_;
  int relaunches_ = 0;
};

struct Case {
  std::string name;
  std::string command;
  InvokeArgs args;
  bool ok;
  Json value;
};

std::string invalid(const std::string& key, const std::string& command, const std::string& why) {
  return "invalid args `" + key + "` for command `" + command + "`: " + why;
}

TEST_F(BridgeTest, answers_each_invocation_by_the_table) {
  const std::string mount = (dir_ / "mount").string();
  const std::string hero = mount + "/Projects/hero.psd";
  const Json obj = Json::object();
  const BytesPayload bytes{{1, 2, 3}};
  const std::string missing_url =
      invalid("url", "set_server_url", "command set_server_url missing required key url");
  const std::vector<Case> cases = {
      {"unknown: other case", "Open_file", obj, false, "Command Open_file not found"},
      {"unknown: cut short", "open_fil", obj, false, "Command open_fil not found"},
      {"unknown: longer", "open_files", obj, false, "Command open_files not found"},
      {"unknown: trailing space", "get_server_url ", obj, false,
       "Command get_server_url  not found"},
      {"unknown: empty", "", obj, false, "Command  not found"},
      {"key in another case", "set_server_url", Json{{"URL", "http://a"}}, false, missing_url},
      {"arguments not an object", "set_server_url", Json::array({"http://a"}), false, missing_url},
      {"url null", "set_server_url", Json{{"url", nullptr}}, false,
       invalid("url", "set_server_url", "invalid type: found JSON null, expected JSON string")},
      {"url a number", "set_server_url", Json{{"url", 5}}, false,
       invalid("url", "set_server_url", "invalid type: found JSON number, expected JSON string")},
      {"url an object", "set_server_url", Json{{"url", obj}}, false,
       invalid("url", "set_server_url", "invalid type: found JSON object, expected JSON string")},
      {"bytes payload", "set_server_url", bytes, false,
       invalid("url", "set_server_url",
               "command set_server_url expected a value for key url but the IPC call used a "
               "bytes payload")},
      {"empty url", "set_server_url", Json{{"url", ""}}, false, "Server URL cannot be empty."},
      {"scheme tested before white space", "set_server_url", Json{{"url", "ftp://a b"}}, false,
       "Server URL must start with http:// or https:// ."},
      {"open_file with an array", "open_file", Json::array({hero}), false,
       invalid("path", "open_file", "command open_file missing required key path")},
      {"open_file with a number", "open_file", Json{{"path", 7}}, false,
       invalid("path", "open_file", "invalid type: found JSON number, expected JSON string")},
      {"reveal_file with bytes", "reveal_file", bytes, false,
       invalid("path", "reveal_file",
               "command reveal_file expected a value for key path but the IPC call used a bytes "
               "payload")},
      {"open_file, missing file", "open_file", Json{{"path", "/share/Art/Projects/gone.psd"}},
       false,
       "File not found on this machine: " + mount + "/Projects/gone.psd. Check the SMB mount at " +
           mount + "."},
      {"clear without a file", "clear_server_url", Json{{"anything", 1}}, true, nullptr},
      {"shell: application name", "core:app|name", obj, true, "Zavo Rader"},
      {"shell: version", "core:app|version", obj, true, "0.1.0"},
      {"shell: identifier", "core:app|identifier", obj, true, "com.zavo.vault"},
      {"shell: window title", "core:window|title", obj, true, "Zavo Rader"},
      {"shell: inner size", "core:window|inner_size", obj, true,
       Json{{"width", 1400}, {"height", 900}}},
      {"shell: position", "core:window|outer_position", obj, true, Json{{"x", 10}, {"y", 20}}},
      {"shell: closing is refused", "core:window|close", obj, false,
       "Command core:window|close not allowed by ACL"},
      {"shell: moving is refused", "core:window|set_position", Json{{"x", 1}, {"y", 2}}, false,
       "Command core:window|set_position not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = call(c.command, c.args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ok, c.ok);
    EXPECT_EQ(reply->value, c.value);
  }
  EXPECT_FALSE(stored_bytes().has_value()) << "no failed call may write the settings file";
  EXPECT_FALSE(window_.closed);
  EXPECT_EQ(window_.position, (std::pair{10, 20}));
}

TEST_F(BridgeTest, dispatch_leaves_unknown_names_to_the_shell) {
  bool replied = false;
  Invocation inv{"GET_SERVER_URL", Json::object(), &context_,
                 ReplyChannel([&](Reply) { replied = true; })};
  EXPECT_FALSE(dispatch_command(inv));
  EXPECT_FALSE(replied);
}

TEST_F(BridgeTest, get_server_url_reports_all_six_members_in_key_order) {
  const std::string defaults(zavo::settings::default_server_url());
  auto reply = call("get_server_url", Json::object());
  ASSERT_TRUE(reply && reply->ok);
  EXPECT_EQ(reply->value.dump(), Json::object({{"config_path", settings_file()},
                                               {"default", defaults},
                                               {"effective", defaults},
                                               {"env", nullptr},
                                               {"source", "default"},
                                               {"stored", nullptr}})
                                     .dump());
  EXPECT_EQ(reply->value.dump().substr(0, 15), "{\"config_path\":");
  // Arguments of any kind change nothing.
  EXPECT_EQ(call("get_server_url", Json{{"url", 1}, {"x", "y"}})->value, reply->value);
  EXPECT_EQ(call("get_server_url", BytesPayload{{0}})->value, reply->value);
}

TEST_F(BridgeTest, set_then_get_then_clear_the_server_url) {
  auto set = call("set_server_url", Json{{"url", "  https://vault.example/api///  "}, {"x", 1}});
  ASSERT_TRUE(set && set->ok) << set->value;
  EXPECT_EQ(set->value, "https://vault.example/api");
  EXPECT_EQ(stored_bytes(), "https://vault.example/api");

  auto got = call("get_server_url", Json::object());
  EXPECT_EQ(got->value["stored"], "https://vault.example/api");
  EXPECT_EQ(got->value["effective"], "https://vault.example/api");
  EXPECT_EQ(got->value["source"], "file");

  env_.set("ZAVO_SERVER_URL", " http://env.example ");
  got = call("get_server_url", Json::object());
  EXPECT_EQ(got->value["source"], "env");
  EXPECT_EQ(got->value["effective"], " http://env.example ");
  EXPECT_EQ(got->value["env"], " http://env.example ");
  EXPECT_EQ(got->value["stored"], "https://vault.example/api");

  for (int i = 0; i < 2; ++i) {
    auto cleared = call("clear_server_url", Json::object());
    ASSERT_TRUE(cleared && cleared->ok);
    EXPECT_EQ(cleared->value, nullptr);
  }
  EXPECT_FALSE(stored_bytes().has_value());
}

TEST_F(BridgeTest, a_failed_set_leaves_the_stored_url) {
  ASSERT_TRUE(call("set_server_url", Json{{"url", "http://kept"}})->ok);
  auto failed = call("set_server_url", Json{{"url", "   "}});
  EXPECT_EQ(failed->value, "Server URL cannot be empty.");
  EXPECT_EQ(stored_bytes(), "http://kept");
}

TEST_F(BridgeTest, storage_failures_answer_their_message) {
  fs::create_directories(dir_ / "config" / "server.url");  // a directory where the file belongs
  auto set = call("set_server_url", Json{{"url", "http://a"}});
  EXPECT_EQ(set->value, "write " + settings_file() + ": Is a directory (os error 21)");
  auto cleared = call("clear_server_url", Json::object());
  ASSERT_FALSE(cleared->ok);
  EXPECT_TRUE(cleared->value.get<std::string>().starts_with("remove " + settings_file() + ": "));

  context_.app.config_dir.reset();
  EXPECT_EQ(call("set_server_url", Json{{"url", "http://a"}})->value,
            "no app config dir available");
  EXPECT_EQ(call("clear_server_url", Json::object())->value, nullptr);
  EXPECT_EQ(call("get_server_url", Json::object())->value["config_path"], nullptr);
}

TEST_F(BridgeTest, open_and_reveal_start_the_tool_and_answer_null) {
  const std::string mount = (dir_ / "mount").string();
  auto opened = call("open_file", Json{{"path", "/share/Art/Projects/hero.psd"}});
  ASSERT_TRUE(opened && opened->ok) << opened->value;
  EXPECT_EQ(opened->value, nullptr);
  auto revealed = call("reveal_file", Json{{"path", "/share/Art/Projects/hero.psd"}});
  ASSERT_TRUE(revealed && revealed->ok) << revealed->value;
  auto calls = tools_->wait_for_calls(2);
  std::vector<std::vector<std::string>> expected = {
      zavo::testing::expected_open_call(mount + "/Projects/hero.psd"),
      zavo::testing::expected_reveal_call(mount + "/Projects/hero.psd")};
  std::sort(calls.begin(), calls.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls, expected);
}

TEST_F(BridgeTest, relaunch_sends_no_reply_and_asks_the_shell_to_restart) {
  EXPECT_FALSE(call("relaunch_app", Json{{"ignored", true}}).has_value());
  EXPECT_EQ(relaunches_, 1);
}

TEST_F(BridgeTest, pages_elsewhere_are_refused_before_any_command_runs) {
  struct Where {
    Caller caller;
    bool allowed;
  };
  const Where places[] = {
      {shown("main", "http://localhost:1420/settings?x=1#y"), true},
      {shown("main", "http://127.0.0.1:1420/?_=1700000000000"), true},
      {shown("main", "qrc:/ui/index.html"), true},
      {shown("main", "http://127.0.0.1:1421/"), false},
      {shown("main", "http://127.0.0.2:1420/"), false},
      {shown("main", "https://127.0.0.1:1420/"), false},
      {shown("main", "http://127.0.0.1:1420@evil.example/"), false},
      {shown("main", "about:blank"), false},
      {shown("other", "http://127.0.0.1:1420/"), false},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(std::string(place.caller.window_label) + " " + std::string(place.caller.page_url));
    auto reply = call("set_server_url", Json{{"url", "http://from.page"}}, place.caller);
    ASSERT_TRUE(reply.has_value());
    if (place.allowed) {
      EXPECT_EQ(reply->value, "http://from.page");
    } else {
      EXPECT_EQ(reply->value, "Command set_server_url not allowed by ACL");
    }
    call("clear_server_url", Json::object());
  }
  EXPECT_FALSE(call("relaunch_app", Json::object(), shown("main", "http://x:1420/"))->ok);
  EXPECT_EQ(relaunches_, 0);
}

}  // namespace
