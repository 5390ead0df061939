#include "session.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "request_checks.h"
#include "ui_files.h"
#include "upstream.h"

namespace zavo::proxy {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

void fail([[maybe_unused]] const boost::system::error_code& ec, [[maybe_unused]] const char* what) {
#ifdef ZAVO_PROXY_LOG_FAILURES
  std::fprintf(stderr, "local proxy: %s: %s\n", what, ec.message().c_str());
#endif
}

namespace {

constexpr auto kIdleLimit = std::chrono::seconds(120);
constexpr auto kStaticWriteLimit = std::chrono::seconds(60);
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr auto kLingerLimit = std::chrono::seconds(2);
// Bytes of a following request kept while a forwarded answer is sent; beyond them the window
// is not read until the answer is done.
constexpr std::size_t kPipelinedLimit = kHeaderLimit + kReadBlock;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, std::shared_ptr<const WorkerContext> ctx, ConnectionSlot slot)
      : stream_(std::move(socket)), ctx_(std::move(ctx)), slot_(std::move(slot)) {}

  void run() {
    // Writes of forwarded answers are tried at once and only wait when the socket is full.
    beast::error_code ignored;
    stream_.socket().non_blocking(true, ignored);
    read_head();
  }

 private:
  // ---- reading a request -------------------------------------------------------------------

  void read_head() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit + 4);
    // The body limit depends on the route, which is known once the head is in.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (scan_head()) return;
    stream_.expires_after(kIdleLimit);
    stream_.async_read_some(buffer_.prepare(kReadBlock),
                            beast::bind_front_handler(&Session::on_read_some, shared_from_this()));
  }

  void on_read_some(beast::error_code ec, std::size_t n) {
    if (ec == asio::error::eof || ec == beast::error::timeout) return close();
    if (ec) return fail(ec, "read"), close();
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
    if (end == std::string_view::npos && data.size() <= kHeaderLimit) return false;
    if (end == std::string_view::npos || end + 2 > kHeaderLimit) {
      auto line_end = data.find("\r\n");
      bool long_line = line_end == std::string_view::npos || line_end > kHeaderLimit;
      refuse(long_line ? Refusal::uri_too_long : Refusal::headers_too_large, 11);
      return true;
    }
    if (has_obs_fold(data.substr(0, end + 2))) {
      refuse(Refusal::bad_framing, 11);
      return true;
    }
    beast::error_code ec;
    auto used = parser_->put(asio::buffer(data.data(), end + 4), ec);
    buffer_.consume(used);
    if (ec || !parser_->is_header_done()) {
      refuse(Refusal::bad_framing, 11);
      return true;
    }
    const auto& head = parser_->get();
    if (auto refusal = check_request_head(head.base(), ctx_->port, target_)) {
      refuse(*refusal, head.version());
      return true;
    }
    route_head();
    return true;
  }

  // Routes on the head alone, so that refusals and the file service's answers never wait for
  // (or buffer) a body the answer does not need.
  void route_head() {
    auto& req = parser_->get();
    version_ = req.version();
    bool body_pending = !parser_->is_done();
    keep_alive_ = req.keep_alive();
    std::string_view path = std::string_view(target_).substr(0, target_.find('?'));
    forwarding_ = routes_to_forwarder(path);
    auto declared = parser_->content_length();
    bool over_limit = declared && *declared > kBodyLimit;
    if (forwarding_) {
      if (req.count(http::field::origin) && !is_own_origin(req[http::field::origin], ctx_->port)) {
        return refuse(Refusal::foreign_origin, version_, {}, keep_alive_ && !body_pending);
      }
      if (over_limit) return refuse(Refusal::body_too_large, version_);
    } else if (over_limit) {
      return answer_from_files(false);
    }
    if (!body_pending) return on_request();
    parser_->body_limit(kBodyLimit);
    if (beast::iequals(req[http::field::expect], "100-continue") && version_ >= 11) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (ec) return fail(ec, "write 100 Continue"), self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    stream_.expires_after(kIdleLimit);
    http::async_read(
        stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec == http::error::body_limit) {
            if (!self->forwarding_) return self->answer_from_files(false);
            return self->refuse(Refusal::body_too_large, self->version_);
          }
          if (ec) return self->refuse(Refusal::unreadable_body, self->version_, ec.message());
          self->on_request();
        });
  }

  // ---- routing -----------------------------------------------------------------------------

  void on_request() {
    stream_.expires_never();
    if (!forwarding_) return answer_from_files(keep_alive_);
    request_was_head_ = parser_->get().method() == http::verb::head;
    if (ctx_->previews && answer_from_previews()) return;
    start_forward(parser_->release());
  }

  // The preview cache's part before forwarding: a sign-out forgets the session's grants, and a
  // picture that this session has been granted is answered from disk. True when answered.
  bool answer_from_previews() {
    auto& cache = *ctx_->previews;
    const auto& req = parser_->get();
    keeping_ = false;
    preview_key_ = cache.key_for(req, target_);
    session_ = preview_key_ ? std::optional(preview_key_->session) : cache.session_of(req);
    std::string_view path = std::string_view(target_).substr(0, target_.find('?'));
    if (session_ && req.method() == http::verb::post && without_dot_segments(path) == "/api/logout")
      cache.forget(*session_);
    if (!preview_key_) return false;
    auto picture = cache.find(*preview_key_);
    if (!picture) return false;
    http::response<http::string_body> res{http::status::ok, version_};
    res.set(http::field::content_type, picture->content_type);
    if (!picture->cache_control.empty())
      res.set(http::field::cache_control, picture->cache_control);
    res.keep_alive(keep_alive_);
    res.body() = std::move(picture->body);
    res.prepare_payload();
    send(std::move(res));
    return true;
  }

  // The vault server's answer as the preview cache sees it: a 401 ends the session's grants, and
  // a picture that may be kept is collected as it passes.
  void note_answer(const ResponseHead& head) {
    auto& cache = *ctx_->previews;
    if (head.status == 401 && session_) cache.forget(*session_);
    keeping_ = preview_key_ && !request_was_head_ && cache.keeps(head);
    if (keeping_) kept_head_ = head;
  }

  // The picture is whole once the vault server's body has ended (before its last bytes go to
  // the window, so that the window's next request for it finds it kept).
  void store_kept(bool broken) {
    keeping_ = false;
    if (!broken) ctx_->previews->store(*preview_key_, kept_head_, kept_body_);
    std::string().swap(kept_body_);
  }

  void keep(const std::string& block) {
    if (kept_body_.size() + block.size() > ctx_->previews->entry_limit()) {
      keeping_ = false;
      std::string().swap(kept_body_);
      return;
    }
    kept_body_ += block;
  }

  void answer_from_files(bool keep_alive) {
    auto& req = parser_->get();
    auto response = serve_ui_file(ctx_->ui_dir, req.method(), target_, version_, keep_alive);
    std::visit([this](auto& res) { send(std::move(res)); }, response);
  }

  template <class Body>
  void send(http::response<Body>&& res) {
    auto message = std::make_shared<http::response<Body>>(std::move(res));
    stream_.expires_after(kStaticWriteLimit);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        if (ec) return fail(ec, "write"), self->close();
                        if (!message->keep_alive()) return self->linger_close();
                        self->read_head();
                      });
  }

  // Answers with a made-up plain-text response; framing errors also end the connection, since
  // where the next request would begin is no longer known.
  void refuse(Refusal refusal, unsigned version, std::string_view detail = {},
              bool keep_alive = false) {
    auto answer = answer_for(refusal, detail);
    http::response<http::string_body> res{answer.status, version < 10 ? 11 : version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.keep_alive(keep_alive);
    res.body() = std::move(answer.text);
    res.prepare_payload();
    send(std::move(res));
  }

  // ---- forwarding --------------------------------------------------------------------------

  void start_forward(http::request<http::string_body>&& req) {
    // The client wakes the session outside curl's callbacks, so it goes on at once.
    exchange_ = std::make_shared<Exchange>([self = shared_from_this()] { self->pump(); });
    head_sent_ = false;
    watch_client();
    forward_request(ctx_->state, std::move(req), target_, exchange_);
    pump();
  }

  // Moves whatever the exchange has to the window. One write at a time: while it runs, the
  // transfer fills its buffer up to the pause threshold and then waits for us.
  void pump() {
    while (exchange_ && !writing_) {
      Exchange::Progress p;
      if (exchange_->take(p, body_)) ctx_->state->http_client->resume(*exchange_);
      if (!head_sent_ && !p.head) {
        if (p.failed) {
          exchange_.reset();
          auto error = std::move(p.error);
          return after_watch([this, error = std::move(error), failure = p.failure] {
            refuse_502(error, failure);
          });
        }
        return wait_or_retry();
      }
      std::vector<asio::const_buffer> out;
      if (p.head && ctx_->previews) note_answer(*p.head);
      if (keeping_ && !body_.empty()) keep(body_);
      if (keeping_ && p.finished) store_kept(p.failed);
      if (p.head) {
        head_text_ =
            response_head_text(*p.head, request_was_head_, version_, keep_alive_, framing_);
        head_sent_ = true;
        out.emplace_back(asio::buffer(head_text_));
      }
      if (!body_.empty() && framing_ != BodyFraming::none) {
        if (framing_ == BodyFraming::chunked) {
          char line[24];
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
      bool broken = p.finished && p.failed;
      if (last && !broken && framing_ == BodyFraming::chunked)
        out.emplace_back(asio::buffer("0\r\n\r\n", 5));
      if (out.empty()) {
        if (last) return end_forward(broken);
        return wait_or_retry();
      }
      if (!write_now(std::move(out), last, broken)) return;
      if (last) return end_forward(broken);
    }
  }

  void wait_or_retry() {
    if (exchange_->wait_for_more()) return;
    asio::post(stream_.get_executor(),
               beast::bind_front_handler(&Session::pump, shared_from_this()));
  }

  // Writes what the socket takes at once (a small answer all of it) without arming a timer;
  // true when everything went. The rest is written asynchronously, and only a write that has
  // to wait is subject to the stall limit.
  bool write_now(std::vector<asio::const_buffer> out, bool last, bool broken) {
    beast::error_code ec;
    std::size_t total = asio::buffer_size(out);
    std::size_t written = stream_.socket().write_some(out, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      ec = {};
      written = 0;
    }
    if (ec) {
      fail(ec, "forward");
      abandon();
      return false;
    }
    if (written == total) return true;
    beast::buffers_suffix<std::vector<asio::const_buffer>> rest(std::move(out));
    rest.consume(written);
    writing_ = true;
    // A window that takes nothing for this long is cut off, which also ends the transfer.
    stream_.expires_after(ctx_->stall_limit);
    asio::async_write(stream_, rest,
                      [self = shared_from_this(), last, broken](beast::error_code ec, std::size_t) {
                        self->writing_ = false;
                        self->stream_.expires_never();
                        // Also the stall limit: a window that took nothing for that long.
                        if (ec) return fail(ec, "forward"), self->abandon();
                        if (!last) return self->pump();
                        self->end_forward(broken);
                      });
    return false;
  }

  void end_forward(bool broken) {
    exchange_.reset();

    after_watch([this, broken] {
      // A body cut short upstream is cut short here too: the window must not take a partial
      // file for a whole one.
      if (broken || !keep_alive_) return close();
      read_head();
    });
  }

  // The vault server gave no answer: the text says what the client saw, the header why, in a
  // word the page can act on.
  void refuse_502(const std::string& error, UpstreamFailure failure) {
    http::response<http::string_body> res{http::status::bad_gateway, version_};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set("x-zavo-upstream-failure", to_string(failure));
    res.keep_alive(keep_alive_);
    res.body() = "upstream: " + error;
    res.prepare_payload();
    send(std::move(res));
  }

  // Notices a window that goes away mid-download even while nothing is being written, so the
  // transfer upstream ends with it. Bytes of a following (pipelined) request are read into the
  // buffer, where the next read_head finds them, and the watch goes on. A read rather than a
  // readiness wait: the loop re-registers the socket with epoll for every readiness wait, while
  // a read costs at most one attempt that finds nothing before it is queued.
  void watch_client() {
    if (watching_ || buffer_.size() >= kPipelinedLimit) return;
    watching_ = true;
    stream_.socket().async_read_some(
        buffer_.prepare(std::min(kReadBlock, kPipelinedLimit - buffer_.size())),
        [self = shared_from_this()](beast::error_code ec, std::size_t n) {
          self->watching_ = false;
          if (!ec) self->buffer_.commit(n);
          if (self->after_watch_) return std::exchange(self->after_watch_, {})();
          if (ec == asio::error::operation_aborted || !self->exchange_) return;
          if (ec) return self->abandon();  // the window closed or broke the connection
          self->watch_client();
        });
  }

  // Ends the watch and then runs `next`, once no read of the watch is outstanding: nothing
  // else may touch the buffer while one is.
  void after_watch(std::function<void()> next) {
    if (!watching_) return next();
    after_watch_ = std::move(next);
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
  }

  void abandon() {
    keeping_ = false;
    if (exchange_) ctx_->state->http_client->cancel(*exchange_);
    exchange_.reset();
    close();
  }

  // Ends the connection after an answer while the window may still be sending: stop sending,
  // then read and drop what arrives for a moment, so the window gets the answer instead of a
  // reset that would throw it away.
  void linger_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerLimit);
    drain();
  }

  void drain() {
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
  std::shared_ptr<const WorkerContext> ctx_;
  ConnectionSlot slot_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string target_;
  unsigned version_ = 11;
  bool keep_alive_ = true;
  bool forwarding_ = false;

  std::shared_ptr<Exchange> exchange_;
  bool request_was_head_ = false;
  bool head_sent_ = false;
  bool writing_ = false;
  bool watching_ = false;
  std::function<void()> after_watch_;
  BodyFraming framing_ = BodyFraming::none;
  std::string head_text_;
  std::string chunk_line_;
  std::string body_;

  // The preview cache's view of the current request.
  std::optional<PreviewKey> preview_key_;
  std::optional<std::string> session_;
  bool keeping_ = false;
  ResponseHead kept_head_;
  std::string kept_body_;
};

}  // namespace

void start_session(tcp::socket&& socket, std::shared_ptr<const WorkerContext> ctx,
                   ConnectionSlot slot) {
  std::make_shared<Session>(std::move(socket), std::move(ctx), std::move(slot))->run();
}

}  // namespace zavo::proxy
