// Test support: a blocking HTTP client for the vault server and a fixture server on a temporary
// data directory.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "vaultsim_child.h"
#include "zavo/percent.h"
#include "zavo/vaultsim.h"

namespace zavo::vaultsim::test {

using json = nlohmann::json;
namespace http = boost::beast::http;

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  json data;                                   // parsed body when it is JSON

  std::string error() const { return data.is_object() ? data.value("error", "") : ""; }
};

inline Reply request(std::uint16_t port, http::verb method, const std::string& target,
                     const std::string& body = {},
                     const std::map<std::string, std::string>& headers = {}) {
  namespace net = boost::asio;
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  http::request<http::string_body> req{method, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!body.empty()) req.set(http::field::content_type, "application/json");
  for (auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  req.prepare_payload();
  http::write(socket, req);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  http::read(socket, buffer, parser);
  auto& res = parser.get();
  Reply reply;
  reply.status = static_cast<int>(res.result_int());
  reply.body = res.body();
  for (auto& field : res) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] +=
        reply.headers.count(name) ? "\n" + std::string(field.value()) : std::string(field.value());
  }
  if (reply.headers["content-type"].rfind("application/json", 0) == 0)
    reply.data = json::parse(reply.body, nullptr, false);
  boost::system::error_code ignored;
  socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  return reply;
}

// Sends `head` as typed (request line and headers) and reads the answer's status line.
inline std::string raw_status_line(std::uint16_t port, const std::string& head) {
  namespace net = boost::asio;
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  net::write(socket, net::buffer(head));
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  http::read_header(socket, buffer, parser);
  return std::to_string(parser.get().result_int());
}

// `text` as one query value.
inline std::string query_value(const std::string& text) {
  return percent_encode(text);
}

inline std::filesystem::path temp_dir(const std::string& stem) {
  std::random_device random;
  auto dir = std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  return dir;
}

// `options` made quick for a test: a library in `data` on a free port, its pictures drawn small
// and on demand, two threads.
inline Options quick(Options options, const std::filesystem::path& data, int records) {
  options.data_dir = data;
  options.port = 0;
  options.records = records;
  options.small_images = true;
  options.lazy_images = true;
  options.threads = 2;
  return options;
}

// A running server on 127.0.0.1:0 over a fresh data directory; removed again at the end.
class TestServer {
 public:
  explicit TestServer(Options options = {}) : dir_(temp_dir("zavo-vaultsim-test")) {
    const int records = options.records == 300 ? 40 : options.records;
    server_ = start_server_under_test(quick(std::move(options), dir_, records));
  }
  ~TestServer() {
    server_->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::uint16_t port() const { return server_->port(); }
  const std::filesystem::path& dir() const { return dir_; }

  Reply get(const std::string& target,
            const std::map<std::string, std::string>& headers = {}) const {
    return request(port(), http::verb::get, target, {}, headers);
  }
  Reply post(const std::string& target, const json& body,
             const std::map<std::string, std::string>& headers = {}) const {
    return request(port(), http::verb::post, target, body.dump(), headers);
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Server> server_;
};

}  // namespace zavo::vaultsim::test
