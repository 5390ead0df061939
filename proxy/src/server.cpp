// The loopback HTTP server: a listener, one session per connection (HTTP/1.1 keep-alive), the
// route table, and the pool of threads that runs the io_context.
#include <sys/socket.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "forward.h"
#include "framing.h"
#include "ui_files.h"
#include "upstream.h"
#include "zavo/proxy_server.h"

namespace zavo::proxy {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kIdleLimit = std::chrono::seconds(120);
constexpr auto kStaticWriteLimit = std::chrono::seconds(60);
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr auto kLingerLimit = std::chrono::seconds(2);

struct ServerContext {
  std::shared_ptr<const ProxyState> state;
  UiDirectory ui_dir;
  unsigned port = 0;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, std::shared_ptr<const ServerContext> ctx)
      : stream_(std::move(socket)), ctx_(std::move(ctx)) {}

  void run() {
    asio::dispatch(stream_.get_executor(),
                   beast::bind_front_handler(&Session::read_head, shared_from_this()));
  }

 private:
  // ---- reading a request -------------------------------------------------------------------

  void read_head() {
    parser_.emplace();
    // The scan accepts a head whose header section reaches kHeaderLimit bytes and then feeds the
    // parser that section plus the final CRLF CRLF, so the parser needs up to 4 more bytes.
    // Example: with end = 65534, end + 2 = 65536 passes the scan, and 65538 bytes go to the
    // parser.
    parser_->header_limit(kHeaderLimit + 4);
    // Beast compares a declared Content-Length against this limit once the header is complete, so
    // put() below can already report body_limit before any body byte is read.
    parser_->body_limit(kBodyLimit);
    // Bytes left over from a previous keep-alive request may already hold a whole head, so the
    // buffer is scanned before any new read is started.
    if (scan_head()) return;
    // The idle limit covers the whole wait for a head. A timeout reaches on_read_some as an error
    // and closes the connection.
    stream_.expires_after(kIdleLimit);
    stream_.async_read_some(buffer_.prepare(kReadBlock),
                            beast::bind_front_handler(&Session::on_read_some, shared_from_this()));
  }

  void on_read_some(beast::error_code ec, std::size_t n) {
    if (ec) return close();  // end of stream, idle limit or a broken connection
    buffer_.commit(n);
    if (scan_head()) return;
    stream_.async_read_some(buffer_.prepare(kReadBlock),
                            beast::bind_front_handler(&Session::on_read_some, shared_from_this()));
  }

  // Looks for a complete head in the buffer; true when it has taken over from there.
  bool scan_head() {
    std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    // Empty lines before a request line are ignored.
    std::size_t skip = 0;
    while (data.substr(skip).starts_with("\r\n")) skip += 2;
    if (skip) {
      buffer_.consume(skip);
      data.remove_prefix(skip);
    }
    auto end = data.find("\r\n\r\n");
    // There is no blank line yet and no more than kHeaderLimit bytes, so the head may still be
    // arriving: the caller reads more.
    if (end == std::string_view::npos && data.size() <= kHeaderLimit) return false;
    // Reaching here with no terminator means more than kHeaderLimit bytes arrived without one. The
    // limit counts the header section without the final empty line, which is why the check uses
    // end + 2.
    if (end == std::string_view::npos || end + 2 > kHeaderLimit) {
      auto line_end = data.find("\r\n");
      // The refusal is chosen by the first line. Example: a 70000-byte request line with no CRLF
      // gives uri_too_long, while a short request line followed by huge headers gives
      // headers_too_large.
      bool long_line = line_end == std::string_view::npos || line_end > kHeaderLimit;
      // The head is not parsed yet, so its version is unknown and the answer uses HTTP/1.1.
      refuse(long_line ? Refusal::uri_too_long : Refusal::headers_too_large, 11);
      return true;
    }
    if (has_obs_fold(data.substr(0, end + 2))) {
      refuse(Refusal::bad_framing, 11);
      return true;
    }
    beast::error_code ec;
    // Only the head through its blank line is fed to the parser. Any body bytes stay in buffer_,
    // where http::async_read in read_body picks them up with the same parser.
    auto used = parser_->put(asio::buffer(data.data(), end + 4), ec);
    buffer_.consume(used);
    if (ec == http::error::body_limit) {
      refuse(Refusal::body_too_large, 11);
      return true;
    }
    if (ec || !parser_->is_header_done()) {
      refuse(Refusal::bad_framing, 11);
      return true;
    }
    const auto& head = parser_->get();
    if (auto refusal = check_request_head(head.base(), ctx_->port, target_)) {
      refuse(*refusal, head.version());
      return true;
    }
    // is_done() is already true after the head when the request declares no body, for example with
    // no Content-Length or with Content-Length: 0.
    if (parser_->is_done()) {
      on_request();
      return true;
    }
    // The interim 100 Continue is sent only to HTTP/1.1 or later clients that asked for it; other
    // clients send the body without waiting.
    if (beast::iequals(head[http::field::expect], "100-continue") && head.version() >= 11) {
      // A static string outlives the asynchronous write that refers to it.
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (ec) return self->close();
                          self->read_body();
                        });
      return true;
    }
    read_body();
    return true;
  }

  void read_body() {
    stream_.expires_after(kIdleLimit);
    http::async_read(
        stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec == http::error::body_limit) {
            return self->refuse(Refusal::body_too_large, self->parser_->get().version());
          }
          if (ec) {
            return self->refuse(Refusal::unreadable_body, self->parser_->get().version(),
                                ec.message());
          }
          self->on_request();
        });
  }

  // ---- routing -----------------------------------------------------------------------------

  void on_request() {
    // Forwarding can take as long as the upstream transfer, so the read deadline is cleared here.
    // Each later write sets its own deadline or none.
    stream_.expires_never();
    auto& req = parser_->get();
    version_ = req.version();
    keep_alive_ = req.keep_alive();
    // Routing ignores the query. Example: "/x?a=1" is routed on "/x".
    std::string_view path = std::string_view(target_).substr(0, target_.find('?'));
    if (is_forwarded_path(path)) {
      if (req.count(http::field::origin) && !is_own_origin(req[http::field::origin], ctx_->port)) {
        return refuse(Refusal::foreign_origin, version_, {}, keep_alive_);
      }
      // Saved because the parser is released on the next line, and the answer head still has to
      // know that a HEAD request gets no body.
      request_was_head_ = req.method() == http::verb::head;
      return start_forward(parser_->release());
    }
    auto response = serve_ui_file(ctx_->ui_dir, req.method(), target_, version_, keep_alive_);
    // serve_ui_file returns a variant of response types, and the generic lambda passes each one to
    // the matching send<Body>.
    std::visit([this](auto& res) { send(std::move(res)); }, response);
  }

  template <class Body>
  void send(http::response<Body>&& res) {
    // The message is moved into shared ownership and captured by the completion handler, so it
    // lives until async_write is done with it.
    auto message = std::make_shared<http::response<Body>>(std::move(res));
    stream_.expires_after(kStaticWriteLimit);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        // If the answer closes the connection, the session lingers before closing.
                        // Otherwise it reads the next request on the same connection.
                        if (!message->keep_alive()) return self->linger_close();
                        self->read_head();
                      });
  }

  // Answers with a made-up plain-text response; framing errors also end the connection, since
  // where the next request would begin is no longer known.
  void refuse(Refusal refusal, unsigned version, std::string_view detail = {},
              bool keep_alive = false) {
    auto answer = answer_for(refusal, detail);
    // A version below 1.0, such as 9 for HTTP/0.9, is answered as HTTP/1.1.
    http::response<http::string_body> res{answer.status, version < 10 ? 11 : version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.keep_alive(keep_alive);
    res.body() = std::move(answer.text);
    res.prepare_payload();
    send(std::move(res));
  }

  // ---- forwarding --------------------------------------------------------------------------

  void start_forward(http::request<http::string_body>&& req) {
    auto self = shared_from_this();
    // The exchange calls this to wake the session when it has something new.
    exchange_ = std::make_shared<Exchange>(
        // Deferred: it runs after the client's current handler, on the same thread when the
        // session's strand is free, and never inside a curl callback.
        [self] { asio::defer(self->stream_.get_executor(), [self] { self->pump(); }); });
    forward_request(ctx_->state, std::move(req), target_, exchange_);
    head_sent_ = false;
    watch_client();
    pump();
  }

  // Moves whatever the exchange has to the window. One write at a time: while it runs, the
  // transfer fills its buffer up to the pause threshold and then waits for us.
  void pump() {
    if (!exchange_ || writing_) return;
    Exchange::Progress p;
    // When take() returns true, the session asks the client to resume the exchange's transfer,
    // which had stopped at its pause threshold.
    if (exchange_->take(p, body_)) ctx_->state->http_client->resume(exchange_);
    // No response head has reached the window yet. A failure at this point can still be answered
    // with a whole 502; otherwise the session waits.
    if (!head_sent_ && !p.head) {
      if (p.failed) {
        exchange_.reset();
        return refuse_502(p.error);
      }
      // When wait_for_more() returns true, the wake callback will run pump later. When it returns
      // false, pump is posted to look again.
      if (exchange_->wait_for_more()) return;
      return asio::post(stream_.get_executor(),
                        beast::bind_front_handler(&Session::pump, shared_from_this()));
    }
    std::vector<asio::const_buffer> out;
    if (p.head) {
      // The head text and framing_ are kept as members because the buffers given to async_write
      // point into them until the write completes. framing_ decides below how body bytes are sent.
      head_text_ = response_head_text(*p.head, request_was_head_, version_, keep_alive_, framing_);
      head_sent_ = true;
      out.emplace_back(asio::buffer(head_text_));
    }
    if (!body_.empty() && framing_ != BodyFraming::none) {
      if (framing_ == BodyFraming::chunked) {
        char line[24];
        // Each chunk is a hex size line, the data and a CRLF. Example: 4096 bytes of body give
        // "1000\r\n". 24 bytes hold any 64-bit size in hex plus CRLF and the terminating NUL.
        int n = std::snprintf(line, sizeof line, "%zx\r\n", body_.size());
        chunk_line_.assign(line, static_cast<std::size_t>(n));
        out.emplace_back(asio::buffer(chunk_line_));
        out.emplace_back(asio::buffer(body_));
        out.emplace_back(asio::buffer("\r\n", 2));
      } else {
        out.emplace_back(asio::buffer(body_));
      }
    }
    bool last = p.finished;
    // After a failed transfer the closing "0\r\n\r\n" is left out, so the client sees the chunked
    // body end without its terminator.
    bool broken = p.finished && p.failed;
    if (last && !broken && framing_ == BodyFraming::chunked)
      out.emplace_back(asio::buffer("0\r\n\r\n", 5));
    if (out.empty()) {
      if (last) return end_forward(broken);
      if (exchange_->wait_for_more()) return;
      return asio::post(stream_.get_executor(),
                        beast::bind_front_handler(&Session::pump, shared_from_this()));
    }
    // While this is true, calls to pump return at once, so body_ and chunk_line_ are not replaced
    // during the write.
    writing_ = true;
    asio::async_write(stream_.socket(), out,
                      [self = shared_from_this(), last, broken](beast::error_code ec, std::size_t) {
                        self->writing_ = false;
                        if (ec) return self->abandon();
                        if (!last) return self->pump();
                        self->end_forward(broken);
                      });
  }

  void end_forward(bool broken) {
    exchange_.reset();
    // A body cut short upstream is cut short here too: the window must not take a partial
    // file for a whole one.
    if (broken || !keep_alive_) return close();
    read_head();
  }

  void refuse_502(const std::string& error) {
    // Unlike refuse, this uses version_ as the request gave it.
    http::response<http::string_body> res{http::status::bad_gateway, version_};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.keep_alive(keep_alive_);
    res.body() = "upstream: " + error;
    res.prepare_payload();
    send(std::move(res));
  }

  // Notices a window that goes away mid-download even while nothing is being written, so the
  // transfer upstream ends with it.
  void watch_client() {
    stream_.socket().async_wait(
        tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
          // Closing the socket cancels the wait and gives an error. If the exchange has already
          // ended, the watch is no longer needed.
          if (ec || !self->exchange_) return;
          char probe;
          // MSG_PEEK leaves the byte in the socket for later reads. A result of 0 means the window
          // closed its side of the connection.
          ssize_t n =
              ::recv(self->stream_.socket().native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return self->abandon();
          // Data of a pipelined request: leave it for the next read.
        });
  }

  void abandon() {
    // Cancelling the exchange ends its upstream transfer.
    if (exchange_) ctx_->state->http_client->cancel(exchange_);
    exchange_.reset();
    close();
  }

  // Ends the connection after an answer while the window may still be sending: stop sending,
  // then read and drop what arrives for a moment, so the window gets the answer instead of a
  // reset that would throw it away.
  void linger_close() {
    beast::error_code ec;
    // The shutdown sends the window its end of stream. Errors are ignored because the connection
    // is closing anyway.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerLimit);
    drain();
  }

  void drain() {
    // Whatever the window still sends is thrown away. The loop ends on the two-second deadline, on
    // end of stream or on any error, each of which calls close.
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kReadBlock),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<const ServerContext> ctx_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string target_;
  unsigned version_ = 11;
  bool keep_alive_ = true;

  std::shared_ptr<Exchange> exchange_;
  bool request_was_head_ = false;
  bool head_sent_ = false;
  bool writing_ = false;
  BodyFraming framing_ = BodyFraming::none;
  std::string head_text_;
  std::string chunk_line_;
  std::string body_;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& ioc, std::shared_ptr<ServerContext> ctx)
      : ioc_(ioc), acceptor_(asio::make_strand(ioc)), ctx_(std::move(ctx)) {}

  Result<void> bind(std::uint16_t port) {
    beast::error_code ec;
    // Only the loopback address is bound, so only local clients can connect.
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    auto fail = [&] { return Error{os_error_text(ec)}; };
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) return fail();
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) return fail();
    acceptor_.bind(endpoint, ec);
    if (ec) return fail();
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail();
    // With port 0 the system picks a free port. The real port is stored for Host and Origin checks
    // and for port().
    ctx_->port = acceptor_.local_endpoint().port();
    return {};
  }

  std::uint16_t port() const { return static_cast<std::uint16_t>(ctx_->port); }

  void accept() {
    // Each accepted connection gets a new strand, so its session's handlers never run at the same
    // time.
    acceptor_.async_accept(asio::make_strand(ioc_),
                           beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
  }

  void close() {
    // Posted to the acceptor's strand so the close does not run at the same time as an accept
    // handler.
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->acceptor_.close(ec);
    });
  }

 private:
  void on_accept(beast::error_code ec, tcp::socket socket) {
    // A closed acceptor completes the pending accept with operation_aborted. Returning here ends
    // the accept loop.
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<Session>(std::move(socket), ctx_)->run();
    }
    // A failed accept concerns one connection (or a momentary shortage of descriptors): go on.
    accept();
  }

  asio::io_context& ioc_;
  tcp::acceptor acceptor_;
  std::shared_ptr<ServerContext> ctx_;
};

}  // namespace

struct ProxyServer::Impl {
  // The concurrency hint matches the thread count used by start(): config.threads, or the hardware
  // concurrency but at least 1.
  explicit Impl(ProxyConfig c)
      : config(std::move(c)),
        ioc(static_cast<int>(config.threads ? config.threads
                                            : std::max(1u, std::thread::hardware_concurrency()))) {}

  ProxyConfig config;
  asio::io_context ioc;
  std::shared_ptr<UpstreamClient> client;
  std::shared_ptr<Listener> listener;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopped = false;
};

ProxyServer::ProxyServer(ProxyConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

ProxyServer::~ProxyServer() {
  stop();
}

Result<void> ProxyServer::start() {
  auto& impl = *impl_;
  auto client = UpstreamClient::create(impl.ioc);
  if (!client) return Error{client.error()};
  impl.client = *client;
  auto ctx = std::make_shared<ServerContext>();
  ctx->state =
      std::make_shared<const ProxyState>(ProxyState::make(impl.config.upstream_url, impl.client));
  ctx->ui_dir = impl.config.ui_dir;
  impl.listener = std::make_shared<Listener>(impl.ioc, ctx);
  // Binding happens before any thread starts, so a port in use is reported from start() and
  // nothing runs.
  if (auto bound = impl.listener->bind(impl.config.port); !bound) return bound;
  impl.listener->accept();
  unsigned n =
      impl.config.threads ? impl.config.threads : std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) {
    // Capturing impl by reference is possible because stop(), which the destructor also calls,
    // joins every thread before impl goes away.
    impl.threads.emplace_back([&impl] {
      // The work guard keeps run() from returning while there is no work; only ioc.stop() ends it.
      auto guard = asio::make_work_guard(impl.ioc);
      impl.ioc.run();
    });
  }
  return {};
}

std::uint16_t ProxyServer::port() const {
  // Before start(), this returns the configured port, which may be 0.
  return impl_->listener ? impl_->listener->port() : impl_->config.port;
}

void ProxyServer::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->stopped_cv.wait(lock, [&] { return impl_->stopped; });
}

void ProxyServer::stop() {
  auto& impl = *impl_;
  {
    std::lock_guard lock(impl.mutex);
    // The stopped flag makes stop idempotent, so an explicit stop followed by the destructor does
    // the shutdown only once.
    if (impl.stopped) return;
    impl.stopped = true;
  }
  // Waiters in wait() are released first, before the threads are joined.
  impl.stopped_cv.notify_all();
  if (impl.listener) impl.listener->close();
  // stop() makes every run() return even though work guards remain, which lets the joins below
  // finish.
  impl.ioc.stop();
  for (auto& t : impl.threads) {
    if (t.joinable()) t.join();
  }
  impl.threads.clear();
  // Exchanges and sessions still queued in the io_context hold the client; end its transfers
  // and connections now rather than whenever the last of them goes.
  if (impl.client) impl.client->shutdown();
  impl.listener.reset();
}

std::size_t ProxyServer::upstream_transfers() const {
  return impl_->client ? impl_->client->active_transfers() : 0;
}

void run_local_proxy_on(std::uint16_t port, ReadySignal::Sender ready, std::string upstream_url,
                        UiDirectory ui_dir) {
  std::unique_ptr<ProxyServer> server;
  try {
    // Port as given, and 0 threads, meaning one per hardware thread.
    server = std::make_unique<ProxyServer>(
        ProxyConfig{std::move(upstream_url), std::move(ui_dir), port, 0});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "local proxy: could not create its runtime: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
  if (auto started = server->start(); !started) {
    // On failure the ready signal is released without a send, so whoever waits on it is not left
    // blocked.
    ready.release();
    std::string line = "local server exited: " + started.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return;
  }
  std::string line =
      "Zavo Rader local proxy on http://127.0.0.1:" + std::to_string(server->port()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  // The ready signal is sent only after the address line is flushed. wait() then blocks until
  // stop() is called.
  ready.send();
  server->wait();
}

void run_local_proxy(ReadySignal::Sender ready, std::string upstream_url, UiDirectory ui_dir) {
  run_local_proxy_on(kListenPort, std::move(ready), std::move(upstream_url), std::move(ui_dir));
}

}  // namespace zavo::proxy
