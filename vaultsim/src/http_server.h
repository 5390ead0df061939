// A small Beast HTTP/1.1 server: accepts on one endpoint, reads requests with a body limit and
// hands each to one handler that answers through a callback (now or later, from any thread).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <memory>

namespace zavo::vaultsim {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
// Sends the answer; call exactly once, from any thread.
using Respond = std::function<void(Response)>;
using Handler = std::function<void(Request&&, Respond)>;

// Largest request body accepted; bigger ones get 413.
constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

class HttpServer {
 public:
  HttpServer(boost::asio::io_context& ioc, Handler handler);
  // Binds and starts accepting; returns an error text on failure.
  std::string listen(const boost::asio::ip::tcp::endpoint& endpoint);
  std::uint16_t port() const;
  void close();

 private:
  void do_accept();

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<Handler> handler_;
};

// A JSON answer with the given status.
Response json_response(http::status status, const std::string& body, unsigned version = 11);

}  // namespace zavo::vaultsim
