// A small Beast HTTP/1.1 server: accepts on one endpoint, reads requests with a body limit and
// hands each to one handler that answers through a callback (now or later, from any thread).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zavo/result.h"

namespace zavo::vaultsim {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
// Sends the answer; call exactly once, from any thread.
using Respond = std::function<void(Response)>;
// The address a request came from, as text, for limits kept per client.
using Client = std::string;
using Handler = std::function<void(Request&&, Respond, const Client&)>;

// A response carrying this header is answered with the named file's bytes as its body, read
// from disk as the connection sends them (never held in memory); the header itself is not sent.
inline constexpr const char* kSendFileHeader = "X-Vaultsim-Send-File";

// Largest request body accepted; bigger ones get 413.
constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

class HttpServer {
 public:
  // `page_origins`: see refuse_foreign.
  HttpServer(boost::asio::io_context& ioc, Handler handler, std::vector<std::string> page_origins);
  // Binds and starts accepting; the error is the system's text.
  Result<void> listen(const boost::asio::ip::tcp::endpoint& endpoint);
  std::uint16_t port() const;
  void close();

 private:
  void do_accept();

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<Handler> handler_;
  std::shared_ptr<const std::vector<std::string>> page_origins_;
};

// A JSON answer with the given status.
Response json_response(http::status status, const std::string& body, unsigned version = 11);

// Why a request that reached `local` is refused before any route sees it, or nothing. The Host
// must name this server (its address, or localhost, with its port) so that a web page whose name
// was rebound to this address gets nothing; a browser's Origin must be this server or one of
// `page_origins` (the desktop client's local proxy forwards its own page's Origin), so that no
// other site, nor another program's page on this machine, can send its browser here.
std::optional<Response> refuse_foreign(const Request& request,
                                       const boost::asio::ip::tcp::endpoint& local,
                                       const std::vector<std::string>& page_origins);

}  // namespace zavo::vaultsim
