// The local proxy on loopback against a fake vault server: routes, the UI file service,
// forwarding in both directions, limits, failures, and the raw framing it must refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "fake_upstream.h"
#include "zavo/proxy_server.h"

namespace fs = std::filesystem;
using namespace zavo;
using namespace zavo::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// One answer as a test sees it. Headers stay in arrival order with repeats, so a test can tell a
// header sent twice from one sent once.
struct Reply {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Returns the first value whose name matches without regard to case, or an empty string when
  // none does. An absent header and one with an empty value therefore look the same, which is why
  // the cases below use "" to mean absent.
  std::string header(std::string_view name) const {
    for (auto& [n, v] : headers) {
      if (beast::iequals(n, name)) return v;
    }
    return {};
  }
  // iequals yields a bool, so adding it counts the matches. This is what lets a test expect
  // exactly two set-cookie lines or none at all.
  std::size_t count(std::string_view name) const {
    std::size_t c = 0;
    for (auto& [n, v] : headers) c += beast::iequals(n, name);
    return c;
  }
};

// Each test gets a fresh fake vault server, a fresh UI folder and a started proxy. Members are
// destroyed in reverse order, so server_ goes before upstream_. The fake server's destructor joins
// its connection threads, and those threads wait for readers to close.
class ProxyTest : public ::testing::Test {
 protected:
  // The folder name carries the process id so concurrent test processes do not share it, and
  // remove_all clears what an interrupted run left behind. The secret file sits beside the UI
  // folder, outside it, so the traversal cases have a real file to aim at.
  void SetUp() override {
    ui_ = fs::temp_directory_path() / ("zavo-ui-" + std::to_string(::getpid()));
    fs::remove_all(ui_);
    fs::create_directories(ui_ / "sub");
    write(ui_ / "index.html", "<!doctype html><title>UI</title>");
    write(ui_ / "app.js", "export {};");
    write(ui_ / "a b.txt", "spaced");
    write(ui_ / "sub" / "index.html", "sub index");
    write(ui_ / "blob.unknownext", "?");
    write(ui_.parent_path() / "zavo-secret.txt", "secret");
    start(upstream_.url());
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(ui_);
  }

  // The third field is the port the proxy binds. 0 lets the system choose, and the self-loop test
  // passes a port of its own there.
  void start(std::string upstream_url) { start(proxy::ProxyConfig{upstream_url, ui_, 0, 2}); }
  // The old proxy is destroyed before the new one is built, so its port and threads are gone
  // first. An ASSERT inside this helper returns only from the helper, not from the calling test.
  void start(proxy::ProxyConfig config) {
    server_.reset();
    server_ = std::make_unique<proxy::ProxyServer>(std::move(config));
    auto started = server_->start();
    ASSERT_TRUE(started.ok()) << started.error();
  }

  // Waits up to `limit` for `done` to hold.
  template <class Condition>
  static bool eventually(Condition done,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // Polls every 10 ms and checks the condition before the deadline, so a condition already true
    // returns at once. False comes back only once the deadline has passed with the condition still
    // false.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // The socket uses the caller's io_context, which must outlive it.
  tcp::socket connect_to_proxy(asio::io_context& ioc) {
    tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    return s;
  }

  // Truncates and writes in binary mode so the bytes on disk are exactly `s`. The HEAD test's
  // content-length of 10 depends on that.
  static void write(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
  }

  // A loopback port nothing listens on.
  static unsigned short free_port() {
    // Binding port 0 makes the system pick a port. The acceptor closes when the function returns,
    // leaving a port nothing listens on, though another process could take it in the meantime.
    asio::io_context ioc;
    tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
  }

  // The Host value the proxy counts as its own; requests naming any other host get 403 below.
  std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

  // One fresh connection per call, sent as HTTP/1.1 (version 11). Headers are inserted rather than
  // set so repeated names survive. prepare_payload writes the content-length, including "0" for an
  // empty body, and that is what the empty-body test relies on.
  Reply request(http::verb method, std::string target,
                std::vector<std::pair<std::string, std::string>> headers = {},
                std::optional<std::string> body = std::nullopt) {
    asio::io_context ioc;
    tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, host());
    for (auto& [n, v] : headers) req.insert(n, v);
    if (body) {
      req.body() = *body;
      req.prepare_payload();
    }
    beast::error_code write_error;  // a refused body may be cut off; the answer still comes
    http::write(s, req, write_error);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(256 * 1024 * 1024);
    // A HEAD answer carries a content-length but no body, and skip tells the parser not to wait
    // for one.
    if (method == http::verb::head) parser.skip(true);
    // Without an error code, read throws on failure, which fails the test rather than returning a
    // half-filled Reply.
    http::read(s, buffer, parser);
    Reply r;
    r.status = parser.get().result_int();
    for (auto& f : parser.get())
      r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = parser.get().body();
    return r;
  }
  Reply get(std::string target) { return request(http::verb::get, std::move(target)); }

  // Declared first, so it is built before server_ and destroyed after it.
  FakeUpstream upstream_;
  fs::path ui_;
  std::unique_ptr<proxy::ProxyServer> server_;
};

TEST_F(ProxyTest, serves_ui_files_by_the_file_rules) {
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
    std::string content_type;
  };
  // Every case also checks that there is no cache-control and that the policy header appears only
  // on a 200. The traversal cases use a plain "..", an encoded one, encoded slashes and a broken
  // escape, and each ends in 404 instead of the secret file. "/api", "/api/" and "/healthz/" are
  // not forwarded either.
  const Case cases[] = {
      {"/", 200, "<!doctype html><title>UI</title>", "text/html; charset=utf-8"},
      {"/index.html?x=1", 200, "<!doctype html><title>UI</title>", "text/html; charset=utf-8"},
      {"/app.js", 200, "export {};", "text/javascript; charset=utf-8"},
      {"/a%20b.txt", 200, "spaced", "text/plain; charset=utf-8"},
      {"/sub/", 200, "sub index", "text/html; charset=utf-8"},
      {"/./sub//index.html", 200, "sub index", "text/html; charset=utf-8"},
      {"/blob.unknownext", 200, "?", "application/octet-stream"},
      {"/library/route-only-the-page-knows", 404, "", ""},
      {"/../zavo-secret.txt", 404, "", ""},
      {"/%2e%2e/zavo-secret.txt", 404, "", ""},
      {"/sub/..%2F..%2Fzavo-secret.txt", 404, "", ""},
      {"/bad%zzescape", 404, "", ""},
      {"/api", 404, "", ""},
      {"/api/", 404, "", ""},
      {"/healthz/", 404, "", ""},
  };
  for (const auto& c : cases) {
    auto r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(r.header("content-type"), c.content_type) << c.target;
    EXPECT_EQ(r.count("cache-control"), 0u) << c.target;
    // Files carry the policy that keeps the UI out of frames and frames out of the UI.
    EXPECT_EQ(r.header("content-security-policy"),
              c.status == 200 ? "frame-src 'none'; object-src 'none'; frame-ancestors 'none'" : "")
        << c.target;
  }
  // Static files never cause a request to the vault server.
  EXPECT_THAT(upstream_.requests(), IsEmpty());

  auto index = get("/");
  // Last-Modified is an HTTP date, whose zone is always written as GMT.
  EXPECT_THAT(index.header("last-modified"), HasSubstr("GMT"));
}

TEST_F(ProxyTest, directory_without_slash_redirects_and_other_methods_are_refused) {
  // 307 keeps the method, and the query string follows the added slash.
  auto redirect = get("/sub?keep=1");
  EXPECT_EQ(redirect.status, 307u);
  EXPECT_EQ(redirect.header("location"), "/sub/?keep=1");
  // "//sub/" would be read by a browser as a reference to the host "sub".
  EXPECT_EQ(get("//sub").header("location"), "/sub/");
  // However many leading slashes there are, the location starts with exactly one.
  EXPECT_EQ(get("///sub?x=1").header("location"), "/sub/?x=1");

  // A body on a file route still gets 405, with Allow listing only GET and HEAD and no body in the
  // answer.
  auto post = request(http::verb::post, "/index.html", {}, std::string("x"));
  EXPECT_EQ(post.status, 405u);
  EXPECT_EQ(post.header("allow"), "GET,HEAD");
  EXPECT_EQ(post.body, "");

  auto head = request(http::verb::head, "/app.js");
  EXPECT_EQ(head.status, 200u);
  // HEAD reports the length a GET would carry: "export {};" is 10 bytes.
  EXPECT_EQ(head.header("content-length"), "10");
}

TEST_F(ProxyTest, forwards_api_and_healthz_with_method_path_and_query_unchanged) {
  struct Case {
    http::verb method;
    std::string target;
    std::string upstream_target;
  };
  // Targets reach the vault server byte for byte, including escapes, repeated keys and a lone "?".
  // The one exception is dot segments, which are resolved first: "/api/a/./b/../c" becomes
  // "/api/a/c".
  const Case cases[] = {
      {http::verb::get, "/healthz", "/healthz"},
      {http::verb::post, "/login?returnTo=%2F", "/login?returnTo=%2F"},
      {http::verb::put, "/api/assets/7?x=%2F&x=&y", "/api/assets/7?x=%2F&x=&y"},
      {http::verb::delete_, "/api/a?", "/api/a?"},       // an empty query stays
      {http::verb::get, "/api/a/./b/../c", "/api/a/c"},  // dot segments resolved by URL parsing
  };
  for (const auto& c : cases) {
    auto r = request(c.method, c.target);
    EXPECT_EQ(r.status, 200u) << c.target;
    EXPECT_EQ(r.body, "ok") << c.target;
  }
  auto seen = upstream_.requests();
  // Each request finishes before the next one starts, so the fake server's record lines up index
  // by index with the cases.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, std::string(http::to_string(cases[i].method)));
    EXPECT_EQ(seen[i].target, cases[i].upstream_target);
  }
}

TEST_F(ProxyTest, trailing_slashes_of_the_upstream_url_are_dropped) {
  // With the slashes kept, the joined target would start with more than one slash; the test
  // expects plain "/healthz".
  start(upstream_.url() + "///");
  EXPECT_EQ(get("/healthz").status, 200u);
  ASSERT_EQ(upstream_.requests().size(), 1u);
  EXPECT_EQ(upstream_.requests()[0].target, "/healthz");
}

TEST_F(ProxyTest, drops_connection_scoped_headers_both_ways_and_keeps_repeats) {
  // The list mixes repeated end-to-end headers with hop-by-hop ones (TE, Upgrade,
  // Proxy-Authorization) and an empty value.
  auto r = request(http::verb::get, "/api/cookies",
                   {{"Cookie", "a=1"},
                    {"Accept", "text/plain"},
                    {"TE", "trailers"},
                    {"Cookie", "b=2"},
                    {"Upgrade", "websocket"},
                    {"Proxy-Authorization", "Basic eA=="},
                    {"Accept", "application/json"},
                    {"X-Empty", ""}});
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.count("set-cookie"), 2u);
  // Keep-alive from the vault server describes its own connection, so it is dropped on the way
  // back, while both set-cookie lines pass.
  EXPECT_EQ(r.count("keep-alive"), 0u);

  auto seen = upstream_.requests();
  ASSERT_EQ(seen.size(), 1u);
  // Repeats arrive as separate lines in their original order, not merged.
  EXPECT_THAT(seen[0].values("cookie"), ElementsAre("a=1", "b=2"));
  EXPECT_THAT(seen[0].values("accept"), ElementsAre("text/plain", "application/json"));
  EXPECT_THAT(seen[0].values("x-empty"), ElementsAre(""));
  // connection and expect are checked as well, so the proxy's own outgoing client adds neither.
  for (const char* gone : {"te", "upgrade", "proxy-authorization", "connection", "expect"}) {
    EXPECT_THAT(seen[0].values(gone), IsEmpty()) << gone;
  }
  // Host is rewritten to the vault server's address instead of passing on the proxy's own.
  EXPECT_THAT(seen[0].values("host"), ElementsAre("127.0.0.1:" + std::to_string(upstream_.port())));
}

TEST_F(ProxyTest, request_body_limit_is_ten_mebibytes_inclusive) {
  // 10 MiB is 10485760 bytes. That size passes, and one byte more gets 400 without the vault
  // server seeing a second request.
  auto at_limit = request(http::verb::post, "/api/upload", {}, std::string(10 * 1024 * 1024, 'x'));
  EXPECT_EQ(at_limit.status, 200u);
  ASSERT_EQ(upstream_.requests().size(), 1u);
  EXPECT_EQ(upstream_.requests()[0].body.size(), 10u * 1024 * 1024);

  auto over = request(http::verb::post, "/api/upload", {}, std::string(10 * 1024 * 1024 + 1, 'x'));
  EXPECT_EQ(over.status, 400u);
  EXPECT_EQ(over.body, "length limit exceeded");
  EXPECT_EQ(over.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(upstream_.requests().size(), 1u);
}

TEST_F(ProxyTest, empty_bodies_go_out_without_a_body) {
  // An empty POST goes out with "content-length: 0", while a GET with no body goes out with no
  // content-length at all.
  EXPECT_EQ(request(http::verb::post, "/api/empty", {}, std::string()).status, 200u);
  EXPECT_EQ(request(http::verb::get, "/api/plain").status, 200u);
  auto seen = upstream_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_THAT(seen[0].values("content-length"), ElementsAre("0"));
  EXPECT_EQ(seen[1].body, "");
  EXPECT_THAT(seen[1].values("content-length"), IsEmpty());
}

TEST_F(ProxyTest, upstream_answers_pass_through_and_redirects_are_followed_up_to_ten) {
  // Error statuses from the vault server pass through with their bodies rather than becoming 502.
  for (unsigned code : {404u, 500u}) {
    auto r = get("/api/status/" + std::to_string(code));
    EXPECT_EQ(r.status, code);
    EXPECT_EQ(r.body, "status " + std::to_string(code));
  }
  // Starting at /redirect/11, the k-th redirect leads to /redirect/(11-k). After ten redirects the
  // client sits at /redirect/1, and its 302 would be the eleventh, so the error names that URL.
  // /redirect/10 reaches /redirect/0 in exactly ten.
  auto ten = get("/api/redirect/10");
  EXPECT_EQ(ten.status, 200u);
  EXPECT_EQ(ten.body, "done");
  auto eleven = get("/api/redirect/11");
  EXPECT_EQ(eleven.status, 502u);
  EXPECT_EQ(eleven.body,
            "upstream: error following redirect for url (" + upstream_.url() + "/api/redirect/1)");
  EXPECT_EQ(eleven.header("content-type"), "text/plain; charset=utf-8");
}

TEST_F(ProxyTest, unreachable_and_unusable_upstreams_answer_502) {
  // A closed port gives "unreachable", and a trailing slash on the address changes nothing in the
  // message. An address with a trailing space, or one that is not a URL, fails before any
  // connection as "address".
  unsigned short closed_port = free_port();
  std::string down = "http://127.0.0.1:" + std::to_string(closed_port);
  struct Case {
    std::string upstream;
    std::string body;
    std::string failure;
  };
  const Case cases[] = {
      {down, "upstream: error sending request for url (" + down + "/healthz)", "unreachable"},
      {down + "/", "upstream: error sending request for url (" + down + "/healthz)", "unreachable"},
      {upstream_.url() + " ", "upstream: builder error", "address"},
      {"not a url", "upstream: builder error", "address"},
  };
  for (const auto& c : cases) {
    start(c.upstream);
    auto r = get("/healthz");
    EXPECT_EQ(r.status, 502u) << c.upstream;
    EXPECT_EQ(r.body, c.body) << c.upstream;
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.header("x-zavo-upstream-failure"), c.failure) << c.upstream;
  }
}

// Every way a send can fail before a response head keeps the 502 and its text, and names the
// kind of failure in a header of its own; answers of the vault server never carry it.
TEST_F(ProxyTest, a_failed_send_names_its_kind) {
  // The https address points at the plain HTTP fake server, so its handshake fails. The ".invalid"
  // name never resolves.
  unsigned short closed_port = free_port();
  const std::string up = upstream_.url();
  const std::string tls = "https://127.0.0.1:" + std::to_string(upstream_.port());
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port);
  const std::string unknown_host = "http://no-such-vault.invalid";
  struct Case {
    std::string upstream;
    std::string target;
    std::string body;     // the exact text; empty: only its kind text is checked
    std::string failure;  // the header's value; empty: the header is absent
  };
  // /api/silent sends no head, so with the 500 ms head limit it ends as "timeout". The 502 and 504
  // cases come from the vault server itself and must carry no failure header, which is how a
  // caller tells the proxy's failures from the server's answers.
  const Case cases[] = {
      {refused, "/healthz", "upstream: error sending request for url (" + refused + "/healthz)",
       "unreachable"},
      {unknown_host, "/healthz",
       "upstream: error sending request for url (" + unknown_host + "/healthz)", "unreachable"},
      {up, "/api/silent", "upstream: error sending request for url (" + up + "/api/silent)",
       "timeout"},
      {tls, "/healthz", "upstream: error sending request for url (" + tls + "/healthz)", "tls"},
      {up, "/api/redirect/11",
       "upstream: error following redirect for url (" + up + "/api/redirect/1)", "redirects"},
      {"ftp://127.0.0.1:" + std::to_string(closed_port), "/healthz", "", "address"},
      {"http://:4317", "/healthz", "upstream: builder error", "address"},
      {up, "/api/status/502", "status 502", ""},
      {up, "/api/status/504", "status 504", ""},
  };
  for (const auto& c : cases) {
    auto config = proxy::ProxyConfig{c.upstream, ui_, 0, 2};
    // The shortened head limit lets the silent case end within half a second instead of the
    // default.
    config.upstream_head_limit = std::chrono::milliseconds(500);
    start(config);
    auto r = get(c.target);
    // For answers of the vault server only the body and the absent header are checked.
    if (c.failure.empty()) {
      EXPECT_EQ(r.body, c.body) << c.upstream << c.target;
      EXPECT_EQ(r.count("x-zavo-upstream-failure"), 0u) << c.upstream << c.target;
      continue;
    }
    EXPECT_EQ(r.status, 502u) << c.upstream << c.target;
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    // Only the start of the ftp case's text is fixed; what follows it is not checked.
    if (c.body.empty()) {
      EXPECT_THAT(r.body, ::testing::StartsWith("upstream: builder error")) << c.upstream;
    } else {
      EXPECT_EQ(r.body, c.body) << c.upstream << c.target;
    }
    EXPECT_EQ(r.header("x-zavo-upstream-failure"), c.failure) << c.upstream << c.target;
  }
}

TEST_F(ProxyTest, streams_large_bodies_whole) {
  // 5,000,000 bytes in each framing. Transfer-encoding appears on the way out only when the vault
  // server used it.
  for (std::string kind : {"bytes", "chunked"}) {
    auto r = get("/api/" + kind + "/5000000");
    ASSERT_EQ(r.status, 200u) << kind;
    EXPECT_EQ(r.body.size(), 5000000u) << kind;
    // EXPECT_TRUE on a comparison instead of EXPECT_EQ, so a mismatch does not print five million
    // characters.
    EXPECT_TRUE(r.body == FakeUpstream::pattern(5000000)) << kind;
    EXPECT_EQ(r.count("transfer-encoding"), kind == "chunked" ? 1u : 0u);
  }
}

// The vault server's limits, shortened: the head must come within the head limit, and a body
// may then take as long as it needs as long as it never pauses for the idle limit.
class ProxyLimitsTest : public ProxyTest {
 protected:
  // 400 ms for both the head limit and the idle limit.
  static constexpr auto kLimit = std::chrono::milliseconds(400);
  // The base SetUp has already started a default proxy; starting again replaces it with one that
  // uses the short limits.
  void SetUp() override {
    ProxyTest::SetUp();
    auto config = proxy::ProxyConfig{upstream_.url(), ui_, 0, 2};
    config.upstream_head_limit = kLimit;
    config.upstream_idle_limit = kLimit;
    start(config);
  }
};

TEST_F(ProxyLimitsTest, a_body_that_streams_for_longer_than_both_limits_arrives_whole) {
  // 16 blocks, 100 ms apart: four times the limits in all, never silent for one of them.
  auto r = get("/api/trickle/16/100");
  ASSERT_EQ(r.status, 200u);
  // 16 blocks of 1 KiB each, compared whole.
  EXPECT_TRUE(r.body == FakeUpstream::pattern(16 * 1024)) << r.body.size() << " bytes";
}

TEST_F(ProxyLimitsTest, a_body_silent_for_the_idle_limit_is_cut_and_its_transfer_ends) {
  // /api/stall sends a chunked head and one 1 KiB chunk, then nothing. The idle limit should end
  // the answer after about 400 ms.
  bool closed = false;
  auto reply =
      raw_exchange(server_->port(), "GET /api/stall HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
                   std::chrono::seconds(5), &closed);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 80);
  EXPECT_THAT(reply, HasSubstr(FakeUpstream::pattern(1024)));
  // No last chunk: the window cannot take the cut body for a whole one.
  EXPECT_FALSE(reply.ends_with("0\r\n\r\n"));
  // The proxy closes the connection, since it has no other way to show that the body was cut.
  EXPECT_TRUE(closed);
  // The cut also ends the proxy's transfer from the vault server, so its counter returns to zero.
  EXPECT_TRUE(eventually([&] { return server_->upstream_transfers() == 0; }));
}

TEST_F(ProxyLimitsTest, a_window_that_takes_its_time_is_not_cut_by_the_idle_limit) {
  // More than the socket buffers hold, so the transfer pauses while the window reads nothing.
  constexpr std::size_t kSize = 24u * 1024 * 1024;
  // The fake server makes the whole body before its head; only the idle limit is short here.
  auto config = proxy::ProxyConfig{upstream_.url(), ui_, 0, 2};
  // The head limit stays at its default because the fake server builds all 24 MiB before it writes
  // its head.
  config.upstream_idle_limit = kLimit;
  start(config);
  asio::io_context ioc;
  auto s = connect_to_proxy(ioc);
  asio::write(s, asio::buffer("GET /api/bytes/" + std::to_string(kSize) +
                              " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
  // Three idle limits without reading: the proxy's writes to the window block, and the transfer
  // must survive because the silence is on the window's side.
  std::this_thread::sleep_for(kLimit * 3);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // The limit is exactly the expected size, so any extra byte fails the read.
  parser.body_limit(kSize);
  beast::error_code ec;
  http::read(s, buffer, parser, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(parser.get().result_int(), 200u) << parser.get().body();
  EXPECT_EQ(parser.get().body().size(), kSize);
  EXPECT_TRUE(parser.get().body() == FakeUpstream::pattern(kSize));
}

TEST_F(ProxyTest, a_window_that_goes_away_ends_the_upstream_transfer) {
  {
    asio::io_context ioc;
    tcp::socket s(ioc);
    // /api/endless keeps sending 64 KiB blocks until its reader goes away.
    s.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    std::string req = "GET /api/endless HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    asio::write(s, asio::buffer(req));
    char buf[4096];
    // One read proves bytes are flowing, so the transfer counter must already be 1.
    s.read_some(asio::buffer(buf));  // the download has started
    EXPECT_EQ(server_->upstream_transfers(), 1u);
  }  // closed here, mid-download
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Polls for up to a second for the counter to fall back to zero once the socket has closed.
  while (server_->upstream_transfers() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server_->upstream_transfers(), 0u);
}

TEST_F(ProxyTest, refuses_ambiguous_framing_and_foreign_hosts) {
  // raw_exchange sets closed only when a read fails before its 1.5 s wait ends, that is, when the
  // proxy closes. The foreign-origin case sends a clear Content-Length of 0, so its connection may
  // stay open and closed stays false.
  std::string h = "Host: " + host() + "\r\n";
  struct Case {
    std::string name;
    std::string bytes;
    std::string status_line;
    bool closes = true;
  };
  // Framing the proxy refuses: a transfer-encoding other than chunked, transfer-encoding on
  // HTTP/1.0, both length and encoding, two lengths, a malformed length, a folded header line, and
  // a missing or repeated Host. A 70000-byte header gets 431 and a 70000-byte target gets 414.
  const Case cases[] = {
      {"te not chunked", "POST /api/a HTTP/1.1\r\n" + h + "Transfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.1 400"},
      {"te on 1.0", "POST /api/a HTTP/1.0\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.0 400"},
      {"cl and te",
       "POST /api/a HTTP/1.1\r\n" + h +
           "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400"},
      {"two lengths",
       "POST /api/a HTTP/1.1\r\n" + h + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400"},
      {"bad length", "POST /api/a HTTP/1.1\r\n" + h + "Content-Length: 1x\r\n\r\nab",
       "HTTP/1.1 400"},
      {"obs-fold", "GET /api/a HTTP/1.1\r\n" + h + "X-A: 1\r\n  folded\r\n\r\n", "HTTP/1.1 400"},
      {"no host", "GET /api/a HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      {"two hosts", "GET /api/a HTTP/1.1\r\n" + h + h + "\r\n", "HTTP/1.1 400"},
      {"absolute other host", "GET http://vault.example/api/a HTTP/1.1\r\n" + h + "\r\n",
       "HTTP/1.1 400"},
      {"foreign host", "GET /api/a HTTP/1.1\r\nHost: attacker.example:1420\r\n\r\n",
       "HTTP/1.1 403"},
      {"foreign host static",
       "GET / HTTP/1.1\r\nHost: 192.168.1.2:" + std::to_string(server_->port()) + "\r\n\r\n",
       "HTTP/1.1 403"},
      {"foreign origin",
       "POST /api/a HTTP/1.1\r\n" + h +
           "Origin: http://attacker.example\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 403", false},
      {"huge header", "GET / HTTP/1.1\r\n" + h + "X-Big: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"huge target", "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n" + h + "\r\n",
       "HTTP/1.1 414"},
  };
  for (const auto& c : cases) {
    bool closed = false;
    auto reply = raw_exchange(server_->port(), c.bytes, std::chrono::milliseconds(1500), &closed);
    EXPECT_TRUE(reply.starts_with(c.status_line)) << c.name << ": " << reply.substr(0, 80);
    EXPECT_EQ(closed, c.closes) << c.name;
  }
  // None of the refused requests reaches the vault server.
  EXPECT_THAT(upstream_.requests(), IsEmpty());
}

TEST_F(ProxyTest, own_origins_and_absolute_form_are_accepted) {
  std::string h = "Host: localhost:" + std::to_string(server_->port()) + "\r\n";
  auto reply = raw_exchange(server_->port(),
                            "POST http://localhost:" + std::to_string(server_->port()) +
                                "/api/a?b=1 HTTP/1.1\r\n" + h +
                                "Origin: http://127.0.0.1:" + std::to_string(server_->port()) +
                                "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  ASSERT_EQ(upstream_.requests().size(), 1u);
  // The absolute-form target reaches the vault server in origin form, with its query intact.
  EXPECT_EQ(upstream_.requests()[0].target, "/api/a?b=1");
  EXPECT_EQ(upstream_.requests()[0].body, "hi");
}

TEST_F(ProxyTest, bodies_on_static_routes_do_not_desync_the_connection) {
  // A pipelined stream on one connection. The first GET declares a Content-Length that covers a
  // whole request-shaped body, which the proxy must read as body and not serve. The chunked POST
  // to a file gets 405, but its body must still be consumed so the third request lines up.
  // Connection: close on the last request lets raw_exchange return as soon as the proxy closes.
  std::string h = "Host: " + host() + "\r\n";
  // A GET with a body that looks like a request, then a real second request.
  std::string smuggled = "GET /app.js HTTP/1.1\r\n" + h + "\r\n";
  std::string bytes = "GET /index.html HTTP/1.1\r\n" + h +
                      "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled +
                      "POST /index.html HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n" +
                      "4\r\nbody\r\n0\r\n\r\n" + "GET /sub/ HTTP/1.1\r\n" + h +
                      "Connection: close\r\n\r\n";
  auto reply = raw_exchange(server_->port(), bytes);
  // Three answers: index.html, 405, sub index; never app.js.
  EXPECT_THAT(reply, HasSubstr("<title>UI</title>"));
  EXPECT_THAT(reply, HasSubstr("HTTP/1.1 405"));
  EXPECT_THAT(reply, HasSubstr("sub index"));
  EXPECT_THAT(reply, ::testing::Not(HasSubstr("export {};")));
}

TEST_F(ProxyTest, chunked_request_bodies_go_out_with_their_length) {
  // The chunks are 5 and 6 bytes, so the vault server should get one body of 11 bytes with
  // content-length 11 and no transfer-encoding.
  std::string h = "Host: " + host() + "\r\n";
  auto reply =
      raw_exchange(server_->port(), "POST /api/chunks HTTP/1.1\r\n" + h +
                                        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                        "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  auto seen = upstream_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "hello world");
  EXPECT_THAT(seen[0].values("content-length"), ElementsAre("11"));
  EXPECT_THAT(seen[0].values("transfer-encoding"), IsEmpty());
}

TEST_F(ProxyTest, a_post_redirected_to_a_get_carries_neither_body_nor_length) {
  // A sign-in form's answer: 303 to another page, which the client fetches with a GET.
  auto r = request(http::verb::post, "/api/see-other",
                   {{"Content-Type", "application/x-www-form-urlencoded"}},
                   std::string("user=a&password=b"));
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "ok");
  auto seen = upstream_.requests();
  ASSERT_EQ(seen.size(), 2u);
  // "user=a&password=b" is 17 bytes.
  EXPECT_THAT(seen[0].values("content-length"), ElementsAre("17"));
  EXPECT_EQ(seen[0].body, "user=a&password=b");
  EXPECT_EQ(seen[1].method, "GET");
  // The fake server keeps the "/api" prefix in its 303 location, so the GET goes to /api/after
  // with no body and no length.
  EXPECT_EQ(seen[1].target, "/api/after");
  EXPECT_THAT(seen[1].values("content-length"), IsEmpty());
  EXPECT_EQ(seen[1].body, "");
}

TEST_F(ProxyTest, routes_are_decided_on_the_path_with_dot_segments_resolved) {
  // Routes are chosen after dot segments are resolved, encoded ones included.
  // "/api/../__control/offline" is handled as a proxy route that answers POST with 405 instead of
  // being forwarded, and none of the cases reaches the vault server.
  std::string h = "Host: " + host() + "\r\n";
  struct Case {
    std::string request_line;
    std::string status_line;
  };
  const Case cases[] = {
      {"POST /api/../__control/offline HTTP/1.1", "HTTP/1.1 405"},
      {"POST /api/x/../../__control/offline HTTP/1.1", "HTTP/1.1 405"},
      {"POST /api/%2e%2e/__control/offline HTTP/1.1", "HTTP/1.1 405"},
      {"GET /api/.%2E/index.html HTTP/1.1", "HTTP/1.1 404"},
  };
  for (const auto& c : cases) {
    auto reply =
        raw_exchange(server_->port(), c.request_line + "\r\n" + h +
                                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(reply.starts_with(c.status_line)) << c.request_line << ": " << reply;
  }
  EXPECT_THAT(upstream_.requests(), IsEmpty());
}

TEST_F(ProxyTest, redirects_are_followed_to_http_and_https_only) {
  // The probe listens on a real port, so a connection attempt to the ftp address would sit queued
  // on it.
  asio::io_context ioc;
  tcp::acceptor probe(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  std::string ftp = "ftp://127.0.0.1:" + std::to_string(probe.local_endpoint().port()) + "/x";
  auto r = get("/api/goto?" + ftp);
  EXPECT_EQ(r.status, 502u);
  EXPECT_THAT(r.body, ::testing::StartsWith("upstream: error following redirect"));
  // Nothing connected to the ftp address.
  probe.non_blocking(true);
  beast::error_code ec;
  tcp::socket peer(ioc);
  // A non-blocking accept that returns would_block means nothing connected, so the proxy refused
  // the redirect without trying it.
  probe.accept(peer, ec);
  EXPECT_EQ(ec, asio::error::would_block);
}

TEST_F(ProxyTest, an_upstream_length_that_did_not_frame_the_body_is_not_passed_on) {
  // /api/smuggle frames its body both ways: content-length 5 and a chunked body whose chunk holds
  // a second complete answer. The second request on the connection must get its own answer, not
  // the one hidden in the chunk.
  std::string h = "Host: " + host() + "\r\n";
  auto reply = raw_exchange(server_->port(), "GET /api/smuggle HTTP/1.1\r\n" + h + "\r\n" +
                                                 "GET /api/plain HTTP/1.1\r\n" + h +
                                                 "Connection: close\r\n\r\n");
  // Exactly two answers: the whole decoded body, then the second request's own answer.
  beast::error_code ec;
  http::response_parser<http::string_body> first;
  // put may take only part of the bytes, so the loop feeds it from where it stopped until the
  // first answer is complete. Whatever follows belongs to the second answer.
  std::size_t used = first.put(asio::buffer(reply), ec);
  while (!ec && !first.is_done() && used < reply.size()) {
    used += first.put(asio::buffer(reply.data() + used, reply.size() - used), ec);
  }
  ASSERT_TRUE(first.is_done()) << reply;
  EXPECT_EQ(first.get().body(), FakeUpstream::kSmuggledBody);
  std::string rest = reply.substr(used);
  EXPECT_TRUE(rest.starts_with("HTTP/1.1 200")) << rest;
  // The second answer ends in the fake server's default "ok" body, and "evil" never appears.
  EXPECT_TRUE(rest.ends_with("\r\n\r\nok")) << rest;
  EXPECT_THAT(rest, ::testing::Not(HasSubstr("evil")));
}

TEST_F(ProxyTest, adds_no_request_headers_of_its_own_and_answers_expect_itself) {
  asio::io_context ioc;
  auto s = connect_to_proxy(ioc);
  // The client waits for the interim answer before it sends the body.
  asio::write(s, asio::buffer("POST /api/form HTTP/1.1\r\nHost: " + host() +
                              "\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
  std::string interim;
  // Nothing else is sent before the body, so the buffer holds only the interim answer.
  asio::read_until(s, asio::dynamic_buffer(interim), "\r\n\r\n");
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  beast::flat_buffer buffer;
  asio::write(s, asio::buffer(std::string("a=b")));
  http::response<http::string_body> res;
  http::read(s, buffer, res);
  EXPECT_EQ(res.result_int(), 200u);

  auto seen = upstream_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "a=b");
  // The proxy handles Expect itself and forwards no Accept or Content-Type that the client did not
  // send.
  for (const char* absent : {"accept", "content-type", "expect"}) {
    EXPECT_THAT(seen[0].values(absent), IsEmpty()) << absent;
  }
}

TEST_F(ProxyTest, connections_beyond_the_cap_wait_until_one_ends) {
  // With a cap of two, both HTTP/1.1 connections stay open after their answers, so the cap is
  // reached.
  auto config = proxy::ProxyConfig{upstream_.url(), ui_, 0, 2};
  config.max_connections = 2;
  start(config);
  asio::io_context ioc;
  std::string req = "GET /app.js HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  std::vector<tcp::socket> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(connect_to_proxy(ioc));
    asio::write(held.back(), asio::buffer(req));
    beast::flat_buffer b;
    http::response<http::string_body> res;
    http::read(held.back(), b, res);
    ASSERT_EQ(res.result_int(), 200u);
  }
  // The system completes the third handshake through the listen queue even though the proxy has
  // not accepted it, so the write succeeds.
  auto third = connect_to_proxy(ioc);
  asio::write(third, asio::buffer(req));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After 300 ms no answer has come, so the third connection is waiting for a slot rather than
  // being served.
  EXPECT_EQ(third.available(), 0u);  // still waiting in the listen queue
  // Closing one held connection frees a slot, and the third request is then served.
  held.front().close();
  beast::flat_buffer b;
  http::response<http::string_body> res;
  http::read(third, b, res);
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res.body(), "export {};");
}

// CPU time of the whole process, user and system.
std::chrono::microseconds process_cpu() {
  // RUSAGE_SELF covers every thread of the process, the proxy's included, and the result is user
  // plus system time.
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto us = [](timeval t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return std::chrono::duration_cast<std::chrono::microseconds>(us(u.ru_utime) + us(u.ru_stime));
}

TEST_F(ProxyTest, accepting_backs_off_while_descriptors_run_out) {
#ifdef ZAVO_SANITIZED
  // The undefined-behaviour checker opens a pipe to probe memory; without a free descriptor it
  // reports any virtual call it has not seen before, on any thread, as a bad cast, and its
  // reports cannot be suppressed in a build that stops at the first one.
  GTEST_SKIP() << "needs a build without the sanitizers (-DZAVO_SANITIZE=OFF)";
#endif
  // The client socket is opened before the limit is tightened, so it already has its descriptor.
  asio::io_context ioc;
  tcp::socket client(ioc);
  client.open(tcp::v4());
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  std::size_t open = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
  // No room for another descriptor: the proxy's accept fails with EMFILE.
  rlimit tight = old;
  // For example, if the listing shows 20 entries, 19 belong to the process, and a limit of 19
  // leaves no room once the listing closes.
  tight.rlim_cur = open - 1;  // the count includes the directory listing's own descriptor
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  beast::error_code ec;
  // The handshake completes in the listen queue, while the proxy's accept fails for lack of a
  // descriptor.
  client.connect({asio::ip::make_address("127.0.0.1"), server_->port()}, ec);
  auto cpu_before = process_cpu();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto cpu_used = process_cpu() - cpu_before;
  ::setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_FALSE(ec) << ec.message();
  // Over 500 ms, an accept loop that retried without pausing would use far more than 150 ms of
  // CPU.
  EXPECT_LT(cpu_used, std::chrono::milliseconds(150)) << "accept retried without pause";
  // Once descriptors are free again the waiting connection is served.
  asio::write(client, asio::buffer("GET /app.js HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
  beast::flat_buffer b;
  http::response<http::string_body> res;
  http::read(client, b, res);
  EXPECT_EQ(res.result_int(), 200u);
}

TEST_F(ProxyTest, a_window_that_stops_reading_is_cut_off_and_the_transfer_ends) {
  auto config = proxy::ProxyConfig{upstream_.url(), ui_, 0, 2};
  // stall_limit bounds how long a write to the window may stay blocked.
  config.stall_limit = std::chrono::milliseconds(300);
  start(config);
  asio::io_context ioc;
  auto s = connect_to_proxy(ioc);
  asio::write(s, asio::buffer("GET /api/endless HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
  // The client never reads, so the socket buffers fill and the proxy's writes stop.
  ASSERT_TRUE(eventually([&] { return server_->upstream_transfers() == 1; }));
  // Never read: the socket buffers fill, the proxy's write stalls, and the limit ends it.
  EXPECT_TRUE(eventually([&] { return server_->upstream_transfers() == 0; }));
  // The proxy also closes the window's connection, not just the transfer.
  EXPECT_TRUE(eventually([&] { return server_->open_connections() == 0; }));
}

TEST_F(ProxyTest, foreign_origins_and_oversized_bodies_are_answered_before_any_body_is_read) {
  // Only heads are sent. A proxy that waited for a 10 MiB body before deciding would not answer
  // within the 1.5 s wait.
  std::string h = "Host: " + host() + "\r\n";
  std::string over = "Content-Length: " + std::to_string(10 * 1024 * 1024 + 1) + "\r\n";
  struct Case {
    std::string name;
    std::string head;  // sent without its body
    std::string status_line;
  };
  // The origin check answers first with 403, the forwarded route refuses the declared length with
  // 400, and the file route gives 405 whatever length is declared.
  const Case cases[] = {
      {"foreign origin",
       "POST /api/upload HTTP/1.1\r\n" + h + "Origin: http://attacker.example\r\n" +
           "Content-Length: 10485760\r\n\r\n",
       "HTTP/1.1 403"},
      {"forwarded over the limit", "POST /api/upload HTTP/1.1\r\n" + h + over + "\r\n",
       "HTTP/1.1 400"},
      {"static over the limit", "POST /index.html HTTP/1.1\r\n" + h + over + "\r\n",
       "HTTP/1.1 405"},
  };
  for (const auto& c : cases) {
    auto reply = raw_exchange(server_->port(), c.head, std::chrono::milliseconds(1500));
    EXPECT_TRUE(reply.starts_with(c.status_line)) << c.name << ": " << reply;
  }
  // The 405 carries the same Allow list as before.
  EXPECT_THAT(raw_exchange(server_->port(), cases[2].head), HasSubstr("GET,HEAD"));
  EXPECT_THAT(upstream_.requests(), IsEmpty());
}

TEST_F(ProxyTest, a_server_url_that_leads_back_to_the_proxy_is_refused) {
  // The free port is used both as the proxy's own port and in the server URL, so forwarding would
  // reach the proxy itself. Both loopback names are caught.
  unsigned short own = free_port();
  for (std::string host_name : {"127.0.0.1", "localhost"}) {
    std::string self = "http://" + host_name + ":" + std::to_string(own);
    start(proxy::ProxyConfig{self, ui_, own, 2});
    auto r = get("/healthz");
    EXPECT_EQ(r.status, 502u) << self;
    EXPECT_EQ(r.body, "upstream: the server URL leads back to this local proxy for url (" + self +
                          "/healthz)");
    EXPECT_EQ(r.header("x-zavo-upstream-failure"), "address");
    // No connection the proxy opened to itself is left behind.
    EXPECT_TRUE(eventually([&] { return server_->open_connections() == 0; }));
  }
}

TEST_F(ProxyTest, a_window_that_goes_away_after_pipelining_still_ends_the_transfer) {
  asio::io_context ioc;
  {
    auto s = connect_to_proxy(ioc);
    // The first byte of a following request arrives while the answer is still coming.
    asio::write(s, asio::buffer("GET /api/stall HTTP/1.1\r\nHost: " + host() + "\r\n\r\nG"));
    std::string head;
    asio::read_until(s, asio::dynamic_buffer(head), "\r\n\r\n");
    // The head has arrived, so the transfer from the vault server has begun.
    ASSERT_EQ(server_->upstream_transfers(), 1u);
  }  // closed while the upstream sends nothing
  // The close must still end the transfer even though the vault server is silent and the pipelined
  // byte was pending.
  EXPECT_TRUE(eventually([&] { return server_->upstream_transfers() == 0; }));
}

TEST_F(ProxyTest, nothing_is_served_before_the_listening_line_and_the_ready_message) {
  asio::io_context ioc;
  std::optional<tcp::socket> early;
  std::size_t answered_during_announce = 0;
  server_ = std::make_unique<proxy::ProxyServer>(proxy::ProxyConfig{upstream_.url(), ui_, 0, 2});
  // The callback gets the bound port while start is still announcing. It runs on this thread, so
  // start does not return until the callback has finished.
  auto started = server_->start([&](std::uint16_t port) {
    // The port is bound, so a connection already gets through the handshake; its request must
    // wait until the announcement is over.
    early.emplace(ioc);
    early->connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(*early, asio::buffer("GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(port) + "\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The number of bytes waiting after 300 ms; zero means the request was held back during the
    // announcement.
    answered_during_announce = early->available();
  });
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(answered_during_announce, 0u);
  beast::flat_buffer b;
  http::response<http::string_body> res;
  // Once start has returned, the held request is answered normally.
  http::read(*early, b, res);
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res.body(), "export {};");
}

// The preview cache: pictures the vault server marks immutable are kept below a folder of the
// test's own, and served from disk only to the session that fetched them.
class PreviewCacheTest : public ProxyTest {
 protected:
  // Three 30 KiB pictures plus their headers fit in 100 KiB, while a fourth would bring the total
  // to at least 120 KiB.
  static constexpr std::uint64_t kCap = 100 * 1024;  // three 30 KiB pictures and their headers

  void SetUp() override {
    ProxyTest::SetUp();
    // Named by process id like the UI folder, so concurrent runs keep separate caches.
    root_ = fs::temp_directory_path() / ("zavo-cache-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    start_cached(upstream_.url());
  }
  void TearDown() override {
    ProxyTest::TearDown();
    fs::remove_all(root_);
  }

  void start_cached(std::string upstream_url) {
    auto config = proxy::ProxyConfig{std::move(upstream_url), ui_, 0, 2};
    config.preview_cache_root = root_;
    config.preview_cache_bytes = kCap;
    start(config);
  }

  // Each id is a different picture. The "v=1" query lets a test ask for another generation of the
  // same picture.
  static std::string thumb(int id) {
    return "/api/quick-preview/f-" + std::to_string(id) + "/thumbnail?v=1";
  }

  Reply get_as(const std::string& session, const std::string& target,
               std::vector<std::pair<std::string, std::string>> extra = {}) {
    // Another cookie comes first, so the proxy must find zavo_session within a list. An empty
    // session sends no Cookie header at all.
    if (!session.empty()) extra.emplace_back("Cookie", "theme=dark; zavo_session=" + session);
    return request(http::verb::get, target, std::move(extra));
  }

  // Counts requests with exactly this target among all that this fake server has recorded.
  std::size_t upstream_hits(FakeUpstream& upstream, const std::string& target) {
    auto seen = upstream.requests();
    return std::count_if(seen.begin(), seen.end(), [&](auto& r) { return r.target == target; });
  }

  // Gets `target` for `session`; true when the answer came from disk (the vault server saw no
  // request for it). Either way the answer must be the picture.
  bool from_disk(const std::string& session, const std::string& target) {
    return from_disk(upstream_, session, target);
  }
  // The answer is counted as from disk when the vault server saw no new request for the target.
  // picture(target) embeds the target, so an answer stored for a different target would fail the
  // body check. Cache-control is checked only for pictures marked immutable.
  bool from_disk(FakeUpstream& upstream, const std::string& session, const std::string& target) {
    auto before = upstream_hits(upstream, target);
    auto r = get_as(session, target);
    EXPECT_EQ(r.status, 200u) << target;
    EXPECT_TRUE(r.body == FakeUpstream::picture(target)) << target;
    EXPECT_EQ(r.header("content-type"), "image/jpeg") << target;
    if (target.find("mutable") == std::string::npos) {
      EXPECT_EQ(r.header("cache-control"), "private, max-age=31536000, immutable") << target;
    }
    return upstream_hits(upstream, target) == before;
  }

  // Picture files are the regular files directly inside a folder named "entries"; the salt and
  // grant files lie elsewhere.
  std::vector<fs::path> entry_files() {
    std::vector<fs::path> out;
    for (auto& item : fs::recursive_directory_iterator(root_)) {
      if (item.is_regular_file() && item.path().parent_path().filename() == "entries")
        out.push_back(item.path());
    }
    return out;
  }

  fs::path root_;
};

TEST_F(PreviewCacheTest, serves_from_disk_only_to_a_session_the_vault_server_answered) {
  const std::string picture = thumb(1);
  struct Step {
    std::string what;
    std::string session;  // the zavo_session cookie; empty: no cookie
    std::string target;
    bool from_disk;
  };
  // A session is served from disk only after the vault server has answered that session for the
  // picture. Requests without a cookie, and pictures not marked immutable, always go to the vault
  // server. The large preview and a new "v=2" generation are separate targets, so each is fetched
  // once before disk can serve it.
  const Step steps[] = {
      {"first fetch", "alice", picture, false},
      {"same session", "alice", picture, true},
      {"another member's session", "bob", picture, false},
      {"that session once the server answered it", "bob", picture, true},
      {"no cookie", "", picture, false},
      {"no cookie, again", "", picture, false},
      {"not marked immutable", "alice", "/api/quick-preview/f-2/thumbnail?v=1&mutable", false},
      {"not marked immutable, again", "alice", "/api/quick-preview/f-2/thumbnail?v=1&mutable",
       false},
      {"the large preview", "alice", "/api/quick-preview/f-1/preview?v=1", false},
      {"the large preview, again", "alice", "/api/quick-preview/f-1/preview?v=1", true},
      {"another generation", "alice", "/api/quick-preview/f-1/thumbnail?v=2", false},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(from_disk(step.session, step.target), step.from_disk) << step.what;
  }
  // A range is the vault server's to answer.
  auto before = upstream_hits(upstream_, picture);
  get_as("alice", picture, {{"Range", "bytes=0-9"}});
  EXPECT_EQ(upstream_hits(upstream_, picture), before + 1);
}

TEST_F(PreviewCacheTest, sign_out_and_a_401_forget_the_session_s_grants) {
  const std::string picture = thumb(1);
  // Each of the three sessions first fetches the picture, then gets it from disk.
  for (std::string session : {"alice", "bob", "carol"}) {
    ASSERT_FALSE(from_disk(session, picture));
    ASSERT_TRUE(from_disk(session, picture));
  }
  // Alice signs out; Bob's session has ended on the server, which says so with a 401.
  request(http::verb::post, "/api/logout", {{"Cookie", "zavo_session=alice"}}, std::string("{}"));
  // A 401 for a session, on any target, revokes that session's grants.
  EXPECT_EQ(get_as("bob", "/api/status/401").status, 401u);
  EXPECT_FALSE(from_disk("alice", picture)) << "after sign-out";
  EXPECT_FALSE(from_disk("bob", picture)) << "after a 401";
  EXPECT_TRUE(from_disk("carol", picture)) << "another session keeps its grant";
  // Forgotten on disk too: a restart does not bring the grants back.
  request(http::verb::post, "/api/logout", {{"Cookie", "zavo_session=carol"}}, std::string("{}"));
  // The third session signs out and the proxy restarts; its grant stays gone, so revocation
  // reaches the stored grants.
  start_cached(upstream_.url());
  EXPECT_FALSE(from_disk("carol", picture)) << "signed out before the restart";
}

TEST_F(PreviewCacheTest, a_restart_keeps_entries_and_grants) {
  ASSERT_FALSE(from_disk("alice", thumb(1)));
  ASSERT_FALSE(from_disk("alice", thumb(2)));
  // A new proxy over the same root still has both pictures and the session's grants, while a
  // session it never answered must still fetch.
  start_cached(upstream_.url());
  EXPECT_TRUE(from_disk("alice", thumb(1)));
  EXPECT_TRUE(from_disk("alice", thumb(2)));
  EXPECT_FALSE(from_disk("bob", thumb(1)));
}

TEST_F(PreviewCacheTest, a_damaged_entry_is_dropped_and_fetched_again) {
  struct Damage {
    std::string what;
    std::function<void(const fs::path&)> apply;
  };
  // Four damages: one byte 100 bytes from the end is overwritten, the file is cut by a byte, it is
  // emptied, and it is swapped for a symlink to a system file. Each must be noticed, fetched again
  // and stored again.
  const Damage damages[] = {
      {"a byte of the picture changed",
       [](const fs::path& p) {
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(-100, std::ios::end);
         f.put('#');
       }},
      {"cut short", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1); }},
      {"emptied", [](const fs::path& p) { fs::resize_file(p, 0); }},
      {"replaced by a link", [](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink("/etc/hostname", p);
       }}};
  int id = 1;
  for (const auto& damage : damages) {
    // A fresh picture for each damage, so earlier entries play no part.
    const std::string picture = thumb(id++);
    ASSERT_FALSE(from_disk("alice", picture)) << damage.what;
    auto files = entry_files();
    // Only one entry exists because the previous round removed its file and restarted.
    ASSERT_EQ(files.size(), 1u) << damage.what;
    damage.apply(files[0]);
    EXPECT_FALSE(from_disk("alice", picture)) << damage.what;
    EXPECT_TRUE(from_disk("alice", picture)) << damage.what << ": kept again";
    // Removing the file and restarting leaves an empty cache for the next damage.
    fs::remove(entry_files().at(0));
    start_cached(upstream_.url());  // forgets the removed entry
  }
}

TEST_F(PreviewCacheTest, a_full_cache_lets_the_least_recently_used_picture_go) {
  // Pictures 1, 2 and 3 fill the cache. Reading 1 makes the order 2, 3, 1, so storing 4 evicts 2.
  for (int id : {1, 2, 3}) ASSERT_FALSE(from_disk("alice", thumb(id)));
  ASSERT_TRUE(from_disk("alice", thumb(1)));  // 2 is now the least recently used
  ASSERT_FALSE(from_disk("alice", thumb(4)));
  EXPECT_EQ(entry_files().size(), 3u);
  // Reading 1, 3 and 4 makes the order 1, 3, 4. Fetching 2 again then stores it and evicts 1,
  // leaving 3, 4, 2.
  EXPECT_TRUE(from_disk("alice", thumb(1)));
  EXPECT_TRUE(from_disk("alice", thumb(3)));
  EXPECT_TRUE(from_disk("alice", thumb(4)));
  EXPECT_FALSE(from_disk("alice", thumb(2))) << "evicted";
  std::uintmax_t bytes = 0;
  for (auto& f : entry_files()) bytes += fs::file_size(f);
  // The picture files alone stay within the cap.
  EXPECT_LE(bytes, kCap);
  // Recency outlives a restart: 3 was used before 4 and 2 came back after both, so 3 goes next.
  start_cached(upstream_.url());
  // After the restart, storing 5 must evict 3, the oldest of 3, 4 and 2.
  ASSERT_FALSE(from_disk("alice", thumb(5)));
  EXPECT_TRUE(from_disk("alice", thumb(4)));
  EXPECT_TRUE(from_disk("alice", thumb(2)));
  EXPECT_FALSE(from_disk("alice", thumb(3))) << "least recently used before the restart";
}

TEST_F(PreviewCacheTest, each_vault_server_address_has_its_own_entries) {
  // A second fake server at another port; its picture for the same target is stored apart from the
  // first server's.
  FakeUpstream other;
  ASSERT_FALSE(from_disk("alice", thumb(1)));
  start_cached(other.url());
  EXPECT_FALSE(from_disk(other, "alice", thumb(1)));
  EXPECT_TRUE(from_disk(other, "alice", thumb(1)));
  start_cached(upstream_.url());
  // Switching back finds the first server's entry and grant still in place.
  EXPECT_TRUE(from_disk("alice", thumb(1)));
}

TEST_F(PreviewCacheTest, folders_are_private_and_no_session_is_kept_in_the_clear) {
  // A session value chosen so it can be searched for in file contents and paths.
  const std::string secret = "s3cret-session-token";
  ASSERT_FALSE(from_disk(secret, thumb(1)));
  ASSERT_TRUE(from_disk(secret, thumb(1)));
  std::size_t files = 0;
  for (auto& item : fs::recursive_directory_iterator(root_)) {
    // Folders must be owner-only (0700) and files owner read-write only (0600).
    auto mode = fs::status(item.path()).permissions() & fs::perms::all;
    if (item.is_directory()) {
      EXPECT_EQ(mode, fs::perms::owner_all) << item.path();
      continue;
    }
    ++files;
    EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write) << item.path();
    std::ifstream in(item.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(secret), std::string::npos) << item.path();
    EXPECT_EQ(item.path().string().find(secret), std::string::npos);
  }
  EXPECT_EQ(files, 3u);  // the salt, the picture, the session's grants
  // A cache folder that is not this user's own leaves the proxy without a cache, not broken.
  fs::remove_all(root_);
  fs::create_directories(root_.parent_path());
  // The cache root becomes a symlink into the UI folder. The proxy must then run without a cache,
  // so nothing comes from disk and nothing is written under the UI folder.
  fs::create_symlink(ui_, root_);
  start_cached(upstream_.url());
  EXPECT_FALSE(from_disk(secret, thumb(1)));
  EXPECT_FALSE(from_disk(secret, thumb(1)));
  EXPECT_FALSE(fs::exists(ui_ / "previews"));
  fs::remove(root_);
}

TEST(LocalProxyStart, a_taken_port_ends_the_wait_early_with_the_exit_line) {
  asio::io_context ioc;
  // Holding the port makes the proxy's bind fail at once.
  tcp::acceptor holder(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  auto port = holder.local_endpoint().port();
  auto [sender, receiver] = ReadySignal::make();
  ::testing::internal::CaptureStderr();
  std::thread t([port, s = std::move(sender)]() mutable {
    // The upstream address is never contacted, since the proxy never starts serving.
    proxy::run_local_proxy_on(port, std::move(s), "http://127.0.0.1:1", "");
  });
  auto outcome = receiver.wait_for(std::chrono::seconds(3));
  t.join();
  std::string err = ::testing::internal::GetCapturedStderr();
  // The signal closes without a ready message, and stderr gets exactly one line with the OS error
  // text.
  EXPECT_EQ(outcome, ReadySignal::Outcome::closed);
  EXPECT_EQ(
      err, "local server exited: " + os_error_text(EADDRINUSE) + "\n");  // "(os error 98)" on Linux
}

// The window's proxy: a port its previous instance still holds is retried, and stop() frees it.
TEST(LocalProxyStart, the_window_proxy_binds_once_the_port_is_released_and_frees_it_when_stopped) {
  asio::io_context ioc;
  // The holder is optional so the test can release the port partway through.
  std::optional<tcp::acceptor> holder(std::in_place, ioc,
                                      tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0});
  auto port = holder->local_endpoint().port();
  auto [sender, receiver] = ReadySignal::make();
  ::testing::internal::CaptureStdout();
  auto local = proxy::LocalProxy::start(std::move(sender), "http://127.0.0.1:1", "", port);
  // start returns while the port is still held and binding is being retried.
  EXPECT_FALSE(local->serving());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Releasing the port after 300 ms lets a later retry bind, and the ready message follows within
  // three seconds.
  holder.reset();
  EXPECT_EQ(receiver.wait_for(std::chrono::seconds(3)), ReadySignal::Outcome::ready);
  EXPECT_TRUE(local->serving());
  EXPECT_EQ(local->failure(), "");
  local->stop();
  EXPECT_FALSE(local->serving());
  // Stdout gets exactly one listening line naming the bound port.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Zavo Rader local proxy on http://127.0.0.1:" + std::to_string(port) + "\n");
  // Stopped and joined: the port is free at once.
  boost::system::error_code ec;
  tcp::acceptor again(ioc);
  again.open(tcp::v4());
  // Binding the same port right after stop shows that stop released it.
  again.bind({asio::ip::make_address("127.0.0.1"), port}, ec);
  EXPECT_FALSE(ec) << ec.message();
  local->stop();  // a second stop changes nothing
}

TEST(LocalProxyStart, the_window_proxy_gives_up_on_a_port_held_throughout) {
  asio::io_context ioc;
  tcp::acceptor holder(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  auto [sender, receiver] = ReadySignal::make();
  ::testing::internal::CaptureStderr();
  auto local = proxy::LocalProxy::start(std::move(sender), "http://127.0.0.1:1", "",
                                        holder.local_endpoint().port());
  // The wait allows the whole retry period plus three seconds before expecting the signal to
  // close.
  EXPECT_EQ(receiver.wait_for(proxy::kBindRetryLimit + std::chrono::seconds(3)),
            ReadySignal::Outcome::closed);
  local->stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "local server exited: " + os_error_text(EADDRINUSE) + "\n");
  EXPECT_FALSE(local->serving());
  // failure() holds the same OS error text that was written to stderr.
  EXPECT_EQ(local->failure(), os_error_text(EADDRINUSE));
}

TEST(LocalProxyStart, stopping_during_the_retries_ends_them) {
  asio::io_context ioc;
  tcp::acceptor holder(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  auto [sender, receiver] = ReadySignal::make();
  ::testing::internal::CaptureStderr();
  auto local = proxy::LocalProxy::start(std::move(sender), "http://127.0.0.1:1", "",
                                        holder.local_endpoint().port());
  // Stopping at once, while the bind is still being retried.
  local->stop();
  ::testing::internal::GetCapturedStderr();
  // The wait ends without the ready message: the proxy never served.
  EXPECT_EQ(receiver.wait_for(std::chrono::seconds(0)), ReadySignal::Outcome::closed);
  EXPECT_FALSE(local->serving());
}

}  // namespace
