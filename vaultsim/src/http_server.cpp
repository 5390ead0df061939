/*
 * Serves HTTP/1.1 with Boost.Beast. The acceptor runs on its own strand and gives each socket a
 * Session on a fresh strand. The session reads a request with a body limit, hands it to the
 * handler with a Respond callback, writes the answer and reads again while keep-alive holds.
 * Respond posts onto the session's strand, so a handler may answer later from any thread.
 */
#include "http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <optional>

namespace zavo::vaultsim {
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// One connection: reads a request, waits for the handler's answer, writes it, repeats.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, std::shared_ptr<Handler> handler)
      : stream_(std::move(socket)), handler_(std::move(handler)) {}

  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read(); });
  }

 private:
  void do_read() {
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(std::chrono::minutes(2));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  // End of stream, cancellation, timeout or reset close the connection without an answer.
  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
        ec == beast::error::timeout || ec == net::error::connection_reset)
      return close();
    // The oversized body is left unread in the stream, so after the 413 the connection is closed.
    if (ec == http::error::body_limit) {
      keep_alive_ = false;
      return write(json_response(http::status::payload_too_large,
                                 R"({"error":"The request body is too large."})"));
    }
    if (ec) {
      keep_alive_ = false;
      return write(json_response(http::status::bad_request, R"({"error":"Malformed request."})"));
    }
    Request request = parser_->release();
    keep_alive_ = request.keep_alive();
    unsigned version = request.version();
    auto self = shared_from_this();
    // Captures the session so it outlives the handler's work, and posts the write onto the strand
    // because the callback may run on any thread.
    Respond respond = [self, version](Response response) {
      response.version(version);
      net::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->write(std::move(response));
      });
    };
    // The read deadline is lifted while the handler works, and write sets a fresh one.
    stream_.expires_never();
    (*handler_)(std::move(request), std::move(respond));
  }

  void write(Response response) {
    response.keep_alive(keep_alive_);
    response.prepare_payload();
    // Kept in a shared_ptr captured by the completion handler, because async_write needs it until
    // it finishes.
    auto message = std::make_shared<Response>(std::move(response));
    stream_.expires_after(std::chrono::minutes(2));
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        // Closes on error or without keep-alive, otherwise reads the next request.
                        if (ec || !self->keep_alive_) return self->close();
                        self->do_read();
                      });
  }

  void close() {
    beast::error_code ignored;
    // Shuts down only the sending side. The socket closes when the last reference to the session
    // goes.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Handler> handler_;
  bool keep_alive_ = false;
};

}  // namespace

Response json_response(http::status status, const std::string& body, unsigned version) {
  Response response{status, version};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = body;
  return response;
}

HttpServer::HttpServer(net::io_context& ioc, Handler handler)
    : ioc_(ioc),
      acceptor_(net::make_strand(ioc)),
      handler_(std::make_shared<Handler>(std::move(handler))) {}

std::string HttpServer::listen(const tcp::endpoint& endpoint) {
  beast::error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  // Failure returns the system's message for the first failing step, and success returns an empty
  // string.
  if (ec) return ec.message();
  do_accept();
  return {};
}

std::uint16_t HttpServer::port() const {
  return acceptor_.local_endpoint().port();
}

void HttpServer::close() {
  // Closing on the acceptor's strand makes the pending accept finish with operation_aborted, which
  // stops the loop.
  net::post(acceptor_.get_executor(), [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
  });
}

void HttpServer::do_accept() {
  acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) std::make_shared<Session>(std::move(socket), handler_)->run();
    // Other accept errors skip only that connection.
    if (acceptor_.is_open()) do_accept();
  });
}

}  // namespace zavo::vaultsim
