/*
 * Runs an HTTP/1.1 server on Boost.Beast. The acceptor runs on its own strand and hands each
 * accepted socket to a Session on a fresh strand. The session loops through read, check, hand to
 * the handler, write. Before any handler sees a request, refuse_foreign matches its Host against
 * the authorities of the listening endpoint, and its Origin against those authorities or the
 * configured page origins. The handler answers through a Respond callback that posts back onto the
 * session's strand. A response naming a file in kSendFileHeader is streamed from disk. A Session
 * lives only while a pending operation or a Respond callback holds a shared_ptr to it.
 */
#include "http/server.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <optional>
#include <vector>

namespace zavo::vaultsim {
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// Strips spaces and tabs from both ends, then lowercases byte by byte, so "  LocalHost:8080\t"
// becomes "localhost:8080". The cast through unsigned char keeps tolower defined for bytes above
// 127.
std::string lower_trimmed(boost::beast::string_view field) {
  std::string_view text(field.data(), field.size());
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The authorities ("host:port") under which a client may address this server at `local`.
std::vector<std::string> own_authorities(const tcp::endpoint& local) {
  net::ip::address address = local.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  const std::string port = ":" + std::to_string(local.port());
  std::vector<std::string> names = {"localhost"};
  // IPv6 literals appear in brackets in Host headers, so ::1 is listed as [::1].
  names.push_back(address.is_v6() ? "[" + address.to_string() + "]" : address.to_string());
  if (address.is_loopback()) names.insert(names.end(), {"127.0.0.1", "[::1]"});
  std::vector<std::string> out;
  for (auto& name : names) {
    out.push_back(name + port);
    if (local.port() == 80) out.push_back(name);
  }
  return out;
}

// One connection: reads a request, waits for the handler's answer, writes it, repeats.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, std::shared_ptr<Handler> handler,
          std::shared_ptr<const std::vector<std::string>> page_origins)
      : stream_(std::move(socket)),
        handler_(std::move(handler)),
        page_origins_(std::move(page_origins)) {}

  // Dispatches onto the socket's strand, so the first read and every later step of this connection
  // run serialized there.
  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read(); });
  }

 private:
  void do_read() {
    // Emplaces a fresh parser for each request, because a Beast parser handles one message. The
    // body limit has to be set again on each new parser.
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    // Two minutes to receive a whole request. An idle keep-alive connection ends here with a
    // timeout, which on_read treats as a quiet close.
    stream_.expires_after(std::chrono::minutes(2));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  // Peer closed, timed out or reset, or the read was cancelled: the connection is closed without
  // an answer.
  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
        ec == beast::error::timeout || ec == net::error::connection_reset)
      return close();
    // The rest of the oversized body is still unread in the stream, so the connection cannot carry
    // another request. It answers 413 and then closes.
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
    beast::error_code endpoint_error;
    // The local endpoint drives the Host check, and the peer address becomes the Client string
    // handed to the handler. If either cannot be read, the connection is closed unanswered.
    auto local = stream_.socket().local_endpoint(endpoint_error);
    auto peer = stream_.socket().remote_endpoint(endpoint_error);
    if (endpoint_error) return close();
    if (auto refusal = refuse_foreign(request, local, *page_origins_)) {
      // json_response defaults to HTTP/1.1, so the refusal takes the request's own version.
      refusal->version(version);
      return write(std::move(*refusal));
    }
    auto self = shared_from_this();
    // Holds the session alive for as long as the handler keeps the callback. It posts the write
    // onto the session's strand, because the handler may answer from any thread.
    Respond respond = [self, version](Response response) {
      response.version(version);
      net::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->write(std::move(response));
      });
    };
    // Stops the read deadline while the handler works, so a slow answer does not time out the
    // connection. write arms a new deadline.
    stream_.expires_never();
    (*handler_)(std::move(request), std::move(respond), peer.address().to_string());
  }

  void write(Response response) {
    // A send-file response leaves here for write_file. The JSON error that write_file may send
    // back has no such header, so this cannot loop.
    if (auto file = response.find(kSendFileHeader); file != response.end())
      return write_file(std::move(response), std::string(file->value()));
    // keep_alive_ comes from the request just read, or is false after a parse error.
    // prepare_payload then sets Content-Length from the body.
    response.keep_alive(keep_alive_);
    response.prepare_payload();
    // async_write needs the message alive until it completes, so it is kept in a shared_ptr that
    // the completion handler captures.
    auto message = std::make_shared<Response>(std::move(response));
    stream_.expires_after(std::chrono::minutes(2));
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        // Either closes or reads the next request on the same connection, which
                        // closes the read-handle-write loop.
                        if (ec || !self->keep_alive_) return self->close();
                        self->do_read();
                      });
  }

  // Sends `head` with the file at `path` as its body, read as the socket takes it.
  void write_file(Response head, const std::string& path) {
    beast::error_code ec;
    http::file_body::value_type body;
    // Opens in scan mode for reading straight through. The body reads from the file in pieces as
    // async_write sends them.
    body.open(path.c_str(), beast::file_mode::scan, ec);
    // If the file cannot be opened, it answers 410 with the head's HTTP version in place of the
    // file.
    if (ec)
      return write(json_response(http::status::gone, R"({"error":"The file is no longer there."})",
                                 head.version()));
    // Builds the body from the opened file, and the header from the head's status and version.
    auto message = std::make_shared<http::response<http::file_body>>(
        std::piecewise_construct, std::make_tuple(std::move(body)),
        std::make_tuple(head.result(), head.version()));
    // Copies every header except the send-file marker, so the marker never reaches the client.
    for (auto& field : head)
      if (!beast::iequals(field.name_string(), kSendFileHeader))
        message->set(field.name_string(), field.value());
    message->keep_alive(keep_alive_);
    // Sets Content-Length from the file's size.
    message->prepare_payload();
    // Large files take a while on a slow link; the limit is for a reader that stopped.
    stream_.expires_after(std::chrono::minutes(30));
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        if (ec || !self->keep_alive_) return self->close();
                        self->do_read();
                      });
  }

  // Only shuts down the sending side, so the peer sees end of stream. The socket itself closes
  // when the last shared_ptr to the session is released.
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Handler> handler_;
  std::shared_ptr<const std::vector<std::string>> page_origins_;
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

std::optional<Response> refuse_foreign(const Request& request, const tcp::endpoint& local,
                                       const std::vector<std::string>& page_origins) {
  // Zero Host headers or more than one get a 400 before any address is compared.
  if (request.count(http::field::host) != 1)
    return json_response(http::status::bad_request,
                         R"({"error":"The request must name this server in one Host header."})");
  const auto own = own_authorities(local);
  auto is_own = [&](const std::string& authority) {
    return std::find(own.begin(), own.end(), authority) != own.end();
  };
  if (!is_own(lower_trimmed(request[http::field::host])))
    return json_response(
        http::status::forbidden,
        R"({"error":"This server answers only requests addressed to its own address."})");
  // Only checked when an Origin header is present. A request without one passes on its Host alone.
  if (request.count(http::field::origin)) {
    std::string origin = lower_trimmed(request[http::field::origin]);
    bool allowed =
        (origin.starts_with("http://") && is_own(origin.substr(7))) ||
        std::find(page_origins.begin(), page_origins.end(), origin) != page_origins.end();
    if (!allowed)
      return json_response(http::status::forbidden,
                           R"({"error":"Requests from pages of another site are refused."})");
  }
  return std::nullopt;
}

// The acceptor gets its own strand, so its accept handler and close() never run at the same time.
HttpServer::HttpServer(net::io_context& ioc, Handler handler, std::vector<std::string> page_origins)
    : ioc_(ioc),
      acceptor_(net::make_strand(ioc)),
      handler_(std::make_shared<Handler>(std::move(handler))),
      page_origins_(std::make_shared<const std::vector<std::string>>(std::move(page_origins))) {}

Result<void> HttpServer::listen(const tcp::endpoint& endpoint) {
  beast::error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  // reuse_address lets a restarted server bind a port whose old connections are still in
  // TIME_WAIT.
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  // The first failing step stops the chain, and its system error text is returned.
  if (ec) return Error{os_error_text(ec)};
  do_accept();
  return {};
}

// Gives the port actually bound, which differs from the requested one when the endpoint asked for
// port 0.
std::uint16_t HttpServer::port() const {
  return acceptor_.local_endpoint().port();
}

void HttpServer::close() {
  // Closing on the acceptor's strand cancels the pending accept, which then completes with
  // operation_aborted and is not re-armed.
  net::post(acceptor_.get_executor(), [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
  });
}

void HttpServer::do_accept() {
  // Each accepted socket gets a new strand, so separate connections can run on separate threads of
  // the io_context.
  acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    // operation_aborted comes from close(), and ends the accept loop.
    if (ec == net::error::operation_aborted) return;
    if (!ec) std::make_shared<Session>(std::move(socket), handler_, page_origins_)->run();
    // Other accept errors drop just that connection. Accepting carries on while the acceptor is
    // open.
    if (acceptor_.is_open()) do_accept();
  });
}

}  // namespace zavo::vaultsim
