// A small vault-server stand-in for the proxy tests: a thread per connection, a few canned
// routes, and a record of every request it received.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zavo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct SeenRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (auto& [n, v] : headers) {
      if (beast::iequals(n, name)) out.push_back(v);
    }
    return out;
  }
};

// Routes:
// (each also under /api/)
//   /redirect/N        302 to /redirect/N-1; /redirect/0 answers 200 "done"
//   /status/CODE       that status with body "status CODE"
//   /bytes/N           N bytes with a content-length;   /chunked/N  the same, chunked
//   /endless           64 KiB blocks until the reader goes away (counts `endless_closed`)
//   /cookies           two set-cookie headers and a keep-alive header
//   /quick-preview/ID/KIND?Q  picture(target), an immutable JPEG; with "mutable" in Q, not
//   immutable /see-other         303 to /after, as a sign-in form's answer does /goto?URL 302 to
//   URL /smuggle           a chunked body beside a content-length that does not frame it /stall a
//   chunked head and one block, then nothing until the reader goes away /silent            nothing
//   at all until the reader goes away /trickle/N/MS      pattern(N KiB), chunked, one KiB every MS
//   milliseconds anything else      200 "ok"
class FakeUpstream {
 public:
  FakeUpstream() : acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~FakeUpstream() {
    stopping_ = true;
    beast::error_code ec;
    // Wake the accept loop with a connection of our own.
    tcp::socket s(ioc_);
    s.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    for (auto& t : workers_) t.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  std::vector<SeenRequest> requests() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  int endless_closed() const { return endless_closed_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      tcp::socket socket(ioc_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) break;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  void serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      beast::error_code ec;
      http::read(socket, buffer, parser, ec);
      if (ec) return;
      auto req = parser.release();
      SeenRequest seen{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
      for (auto& f : req)
        seen.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
      }
      if (!answer(socket, req, ec) || ec || !req.keep_alive()) return;
    }
  }

  bool answer(tcp::socket& socket, const http::request<http::string_body>& req,
              beast::error_code& ec) {
    // Routes answer with or without the forwarded "/api" prefix.
    std::string_view full_target = req.target();
    std::string_view target =
        full_target.starts_with("/api/") ? full_target.substr(4) : full_target;
    std::string prefix(full_target.substr(0, full_target.size() - target.size()));
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.keep_alive(req.keep_alive());
    if (target.starts_with("/redirect/")) {
      int n = std::stoi(std::string(target.substr(10)));
      if (n > 0) {
        res.result(http::status::found);
        res.set(http::field::location, prefix + "/redirect/" + std::to_string(n - 1));
      } else {
        res.body() = "done";
      }
    } else if (target.starts_with("/status/")) {
      int code = std::stoi(std::string(target.substr(8)));
      res.result(static_cast<unsigned>(code));
      res.body() = "status " + std::to_string(code);
    } else if (target.starts_with("/bytes/") || target.starts_with("/chunked/")) {
      bool chunked = target.starts_with("/chunked/");
      std::size_t n = std::stoul(std::string(target.substr(target.find('/', 1) + 1)));
      res.body() = pattern(n);
      if (chunked) {
        res.chunked(true);
      }
    } else if (target == "/see-other") {
      res.result(http::status::see_other);
      res.set(http::field::location, prefix + "/after");
    } else if (target.starts_with("/goto?")) {
      res.result(http::status::found);
      res.set(http::field::location, target.substr(6));
    } else if (target == "/smuggle") {
      asio::write(socket, asio::buffer(kSmuggle), ec);
      return true;
    } else if (target == "/stall") {
      return stall(socket);
    } else if (target.starts_with("/trickle/")) {
      auto rest = target.substr(9);
      auto slash = rest.find('/');
      return trickle(socket, std::stoul(std::string(rest.substr(0, slash))),
                     std::chrono::milliseconds(std::stoul(std::string(rest.substr(slash + 1)))));
    } else if (target == "/silent") {
      return hold_until_closed(socket);
    } else if (target == "/endless") {
      return endless(socket);
    } else if (target.starts_with("/quick-preview/")) {
      res.set(http::field::content_type, "image/jpeg");
      res.set(http::field::cache_control, target.find("mutable") == std::string_view::npos
                                              ? "private, max-age=31536000, immutable"
                                              : "private, max-age=60");
      res.body() = picture(full_target);
    } else if (target == "/cookies") {
      res.insert(http::field::set_cookie, "a=1; HttpOnly");
      res.insert(http::field::set_cookie, "b=2");
      res.set("keep-alive", "timeout=5");
      res.body() = "cookies";
    } else {
      res.body() = "ok";
    }
    if (req.method() == http::verb::head) res.body().clear();
    if (!res.chunked()) res.prepare_payload();
    http::write(socket, res, ec);
    return true;
  }

  bool stall(tcp::socket& socket) {
    std::string head =
        "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n400\r\n" + pattern(1024) + "\r\n";
    beast::error_code ec;
    asio::write(socket, asio::buffer(head), ec);
    if (ec) return false;
    return hold_until_closed(socket);
  }

  // Sends nothing more and waits for the reader to close the connection.
  bool hold_until_closed(tcp::socket& socket) {
    beast::error_code ec;
    socket.non_blocking(true);
    char probe[16];
    while (!ec && !stopping_) {
      socket.read_some(asio::buffer(probe), ec);
      if (ec == asio::error::would_block) {
        ec = {};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return false;
  }

  bool trickle(tcp::socket& socket, std::size_t kib, std::chrono::milliseconds pause) {
    beast::error_code ec;
    asio::write(socket,
                asio::buffer(std::string("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n")),
                ec);
    std::string body = pattern(kib * 1024);
    for (std::size_t i = 0; i < kib && !ec && !stopping_; ++i) {
      std::this_thread::sleep_for(pause);
      asio::write(socket,
                  std::vector<asio::const_buffer>{asio::buffer("400\r\n", 5),
                                                  asio::buffer(body.data() + i * 1024, 1024),
                                                  asio::buffer("\r\n", 2)},
                  ec);
    }
    asio::write(socket, asio::buffer("0\r\n\r\n", 5), ec);
    return !ec;
  }

  bool endless(tcp::socket& socket) {
    std::string head =
        "HTTP/1.1 200 OK\r\ncontent-type: application/octet-stream\r\ntransfer-encoding: "
        "chunked\r\n\r\n";
    beast::error_code ec;
    asio::write(socket, asio::buffer(head), ec);
    std::string block = pattern(64 * 1024);
    char line[16];
    std::snprintf(line, sizeof line, "%zx\r\n", block.size());
    while (!ec && !stopping_) {
      asio::write(socket,
                  std::vector<asio::const_buffer>{asio::buffer(line, std::strlen(line)),
                                                  asio::buffer(block), asio::buffer("\r\n", 2)},
                  ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ec) ++endless_closed_;
    return false;
  }

 public:
  // What /smuggle sends: the chunk holds a whole second answer, which a window that trusted the
  // length would read as the answer to its next request.
  static constexpr std::string_view kSmuggledBody =
      "hello"
      "HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nevil";
  static inline const std::string kSmuggle =
      "HTTP/1.1 200 OK\r\ncontent-length: 5\r\ntransfer-encoding: chunked\r\n\r\n" +
      (std::stringstream() << std::hex << kSmuggledBody.size()).str() + "\r\n" +
      std::string(kSmuggledBody) + "\r\n0\r\n\r\n";

  // A 30 KiB "thumbnail" of its own for each target.
  static std::string picture(std::string_view target) {
    return std::string(target) + pattern(30 * 1024 - target.size());
  }

  static std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
  }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> endless_closed_{0};
};

// Sends raw bytes to 127.0.0.1:port and reads until the peer closes or `wait` passes.
inline std::string raw_exchange(unsigned short port, const std::string& bytes,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(2000),
                                bool* closed = nullptr) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(s, asio::buffer(bytes));
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + wait;
  s.non_blocking(true);
  if (closed) *closed = false;
  char buf[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    beast::error_code ec;
    std::size_t n = s.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (ec) {
      if (closed) *closed = true;
      break;
    }
    out.append(buf, n);
  }
  return out;
}

}  // namespace zavo::test
