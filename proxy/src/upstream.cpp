// libcurl multi on Boost.Asio: sockets are watched with posix descriptors that never own the
// fd (curl opens and closes them), the timer is one steady_timer, and every curl call runs on
// the client's strand because a multi handle must not be used from two threads at once.
#include "upstream.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdlib>
#include <unordered_map>

namespace zavo::proxy {

namespace asio = boost::asio;

namespace {

constexpr long kExchangeLimitMs = 60'000;
constexpr long kMaxRedirects = 10;
constexpr long kReceiveBlock = 64 * 1024;
constexpr std::size_t kSpareHandles = 64;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  std::optional<std::string> get(CURLUPart part) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, 0) != CURLUE_OK) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

}  // namespace

Result<std::string> parse_target_url(const std::string& url) {
  CurlUrl u;
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return Error{"builder error"};
  }
  auto parsed = u.get(CURLUPART_URL);
  if (!parsed) return Error{"builder error"};
  auto scheme = u.get(CURLUPART_SCHEME);
  auto host = u.get(CURLUPART_HOST);
  if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty()) {
    return Error{"builder error for url (" + *parsed + ")"};
  }
  return *parsed;
}

// ---- Exchange -------------------------------------------------------------------------------

bool Exchange::take(Progress& into, std::string& body_buffer) {
  std::lock_guard lock(mutex_);
  if (head_) {
    into.head = std::move(head_);
    head_.reset();
  }
  body_buffer.clear();
  std::swap(body_buffer, body_);
  into.finished = finished_;
  into.failed = failed_;
  into.error = error_;
  bool resume = paused_;
  paused_ = false;
  return resume;
}

bool Exchange::wait_for_more() {
  std::lock_guard lock(mutex_);
  if (head_ || !body_.empty() || finished_) return false;
  consumer_waiting_ = true;
  return true;
}

void Exchange::notify_locked(std::unique_lock<std::mutex>& lock) {
  if (!consumer_waiting_) return;
  consumer_waiting_ = false;
  lock.unlock();
  wake_();
}

void Exchange::publish_head(ResponseHead head) {
  std::unique_lock lock(mutex_);
  if (head_published_) return;
  head_published_ = true;
  head_ = std::move(head);
  notify_locked(lock);
}

bool Exchange::offer_body(const char* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  if (!body_.empty() && body_.size() + size > kPauseThreshold) {
    paused_ = true;
    return false;
  }
  if (body_.capacity() < kPauseThreshold) body_.reserve(kPauseThreshold);
  body_.append(data, size);
  notify_locked(lock);
  return true;
}

void Exchange::finish(bool failed, std::string error) {
  std::unique_lock lock(mutex_);
  if (finished_) return;
  finished_ = true;
  failed_ = failed;
  error_ = std::move(error);
  // Nothing more will come: let go of the consumer (the wake callback holds its session).
  auto wake = std::move(wake_);
  wake_ = nullptr;
  bool waiting = std::exchange(consumer_waiting_, false);
  lock.unlock();
  if (waiting && wake) wake();
}

// ---- Client -------------------------------------------------------------------------------

struct UpstreamClient::Impl {
  struct SocketWatch {
    SocketWatch(asio::strand<asio::io_context::executor_type>& strand, curl_socket_t s)
        : fd(s), descriptor(strand, s) {}
    curl_socket_t fd;
    asio::posix::stream_descriptor descriptor;
    int want = 0;
    bool reading = false;
    bool writing = false;
    bool closed = false;
  };

  explicit Impl(asio::io_context& ioc) : strand(asio::make_strand(ioc)), timer(strand) {}

  asio::strand<asio::io_context::executor_type> strand;
  asio::steady_timer timer;
  CURLM* multi = nullptr;
  bool shutting_down = false;
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets;
  std::unordered_map<CURL*, std::shared_ptr<Exchange>> transfers;
  std::vector<CURL*> spare;
  std::atomic<std::size_t> active{0};
  // libcurl leaves an upper-case HTTP_PROXY alone (a CGI server could be steered through it);
  // this client is no CGI program, so the upper-case form counts like the lower-case one.
  std::string http_proxy_upper;

  static int on_socket(CURL*, curl_socket_t s, int what, void* userp, void*) {
    auto* self = static_cast<Impl*>(userp);
    if (self->shutting_down) return 0;
    if (what == CURL_POLL_REMOVE) {
      self->forget(s);
      return 0;
    }
    auto& watch = self->sockets[s];
    if (!watch) watch = std::make_shared<SocketWatch>(self->strand, s);
    watch->want = what;
    self->arm(watch);
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    if (self->shutting_down) return 0;
    if (timeout_ms < 0) {
      self->timer.cancel();
      return 0;
    }
    // Zero means "as soon as possible", which is not "from inside this callback": queue it
    // behind the running handler on this thread instead of arming the timer.
    if (timeout_ms == 0) {
      self->timer.cancel();
      asio::defer(self->strand, [self] {
        if (!self->shutting_down) self->action(CURL_SOCKET_TIMEOUT, 0);
      });
      return 0;
    }
    self->timer.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer.async_wait(asio::bind_executor(self->strand, [self](boost::system::error_code ec) {
      if (ec) return;
      self->action(CURL_SOCKET_TIMEOUT, 0);
    }));
    return 0;
  }

  void forget(curl_socket_t s) {
    auto it = sockets.find(s);
    if (it == sockets.end()) return;
    auto& watch = it->second;
    watch->closed = true;
    boost::system::error_code ignored;
    watch->descriptor.cancel(ignored);
    watch->descriptor.release();  // curl closes the fd itself
    sockets.erase(it);
  }

  void arm(const std::shared_ptr<SocketWatch>& watch) {
    if ((watch->want & CURL_POLL_IN) && !watch->reading) {
      watch->reading = true;
      watch->descriptor.async_wait(
          asio::posix::descriptor_base::wait_read,
          asio::bind_executor(strand, [this, watch](boost::system::error_code ec) {
            watch->reading = false;
            if (ec || watch->closed) return;
            action(watch->fd, CURL_CSELECT_IN);
            if (!watch->closed) arm(watch);
          }));
    }
    if ((watch->want & CURL_POLL_OUT) && !watch->writing) {
      watch->writing = true;
      watch->descriptor.async_wait(
          asio::posix::descriptor_base::wait_write,
          asio::bind_executor(strand, [this, watch](boost::system::error_code ec) {
            watch->writing = false;
            if (ec || watch->closed) return;
            action(watch->fd, CURL_CSELECT_OUT);
            if (!watch->closed) arm(watch);
          }));
    }
  }

  void action(curl_socket_t s, int events) {
    int running = 0;
    curl_multi_socket_action(multi, s, events, &running);
    drain_finished();
  }

  void drain_finished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode result = msg->data.result;
      auto it = transfers.find(easy);
      if (it == transfers.end()) continue;
      auto exchange = it->second;
      std::string error;
      if (result != CURLE_OK) error = failure_text(easy, result);
      if (result == CURLE_OK) exchange->publish_head(std::move(exchange->pending_head_));
      release(exchange);
      exchange->finish(result != CURLE_OK, std::move(error));
    }
  }

  static std::string failure_text(CURL* easy, CURLcode result) {
    if (result == CURLE_URL_MALFORMAT) return "builder error";
    const char* kind = result == CURLE_TOO_MANY_REDIRECTS     ? "error following redirect"
                       : result == CURLE_UNSUPPORTED_PROTOCOL ? "builder error"
                                                              : "error sending request";
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    if (!url) return kind;
    return std::string(kind) + " for url (" + url + ")";
  }

  void release(const std::shared_ptr<Exchange>& exchange) {
    if (!exchange->active_) return;
    exchange->active_ = false;
    curl_multi_remove_handle(multi, exchange->easy_);
    transfers.erase(exchange->easy_);
    // Handles are kept for reuse: a reset handle keeps its allocations and caches.
    if (spare.size() < kSpareHandles) {
      curl_easy_reset(exchange->easy_);
      spare.push_back(exchange->easy_);
    } else {
      curl_easy_cleanup(exchange->easy_);
    }
    exchange->easy_ = nullptr;
    curl_slist_free_all(exchange->header_list_);
    exchange->header_list_ = nullptr;
    --active;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* userp) {
    auto* exchange = static_cast<Exchange*>(userp);
    std::string_view line(data, size * count);
    auto& head = exchange->pending_head_;
    if (line.starts_with("HTTP/")) {
      head = ResponseHead{};
      auto sp = line.find(' ');
      if (sp != std::string_view::npos)
        head.status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    } else if (line == "\r\n" || line == "\n") {
      // End of one response head. Interim answers and redirects that the client follows are
      // not the vault server's answer; the last head is published when the body starts or the
      // transfer ends.
      bool interim = head.status < 200;
      bool followed = head.status >= 300 && head.status < 400 && head.status != 304 &&
                      std::any_of(head.headers.begin(), head.headers.end(),
                                  [](auto& h) { return lower(h.first) == "location"; });
      if (!interim && !followed) exchange->publish_head(head);
    } else if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
      auto& value = head.headers.back().second;
      value += ' ';
      value += trim_ows(line);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      head.headers.emplace_back(std::string(line.substr(0, colon)),
                                std::string(trim_ows(line.substr(colon + 1))));
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* userp) {
    auto* exchange = static_cast<Exchange*>(userp);
    exchange->publish_head(exchange->pending_head_);
    if (!exchange->offer_body(data, size * count)) return CURL_WRITEFUNC_PAUSE;
    return size * count;
  }

  void start(const std::shared_ptr<Exchange>& exchange, UpstreamRequest request) {
    if (!request.base_checked) {
      if (auto url = parse_target_url(request.url); !url) {
        exchange->finish(true, url.error());
        return;
      }
    }
    CURL* easy = nullptr;
    if (!spare.empty()) {
      easy = spare.back();
      spare.pop_back();
    } else {
      easy = curl_easy_init();
    }
    if (!easy) {
      exchange->finish(true, "error sending request for url (" + request.url + ")");
      return;
    }
    exchange->easy_ = easy;
    // The text goes to curl as it is: its own parsing resolves dot segments and, unlike the
    // parsed form, keeps an empty query ("?") that the vault server may care about.
    exchange->target_url_ = request.url;
    exchange->request_body_ = std::move(request.body);

    bool has_expect = false;
    for (auto& [name, value] : request.headers) {
      // "Name:" would tell curl to drop the header; "Name;" sends it with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      exchange->header_list_ = curl_slist_append(exchange->header_list_, line.c_str());
      if (lower(name) == "expect") has_expect = true;
    }
    // curl would otherwise hold back bodies over 1 KiB for up to a second waiting for
    // "100 Continue"; the body is already here in full.
    if (!has_expect) exchange->header_list_ = curl_slist_append(exchange->header_list_, "Expect:");

    curl_easy_setopt(easy, CURLOPT_URL, exchange->target_url_.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, exchange.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kExchangeLimitMs);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBlock);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange->header_list_);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, exchange.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange.get());
    if (!http_proxy_upper.empty() && exchange->target_url_.starts_with("http://") &&
        !env("http_proxy") && !env("all_proxy") && !env("ALL_PROXY")) {
      curl_easy_setopt(easy, CURLOPT_PROXY, http_proxy_upper.c_str());
    }

    const std::string& method = request.method;
    if (!exchange->request_body_.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(exchange->request_body_.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange->request_body_.data());
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    exchange->pending_head_ = ResponseHead{};
    exchange->active_ = true;
    ++active;
    transfers.emplace(easy, exchange);
    curl_multi_add_handle(multi, easy);
  }
};

UpstreamClient::UpstreamClient(asio::io_context& ioc) : impl_(std::make_unique<Impl>(ioc)) {}

Result<std::shared_ptr<UpstreamClient>> UpstreamClient::create(asio::io_context& ioc) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return Error{"HTTP client could not be built"};
  std::shared_ptr<UpstreamClient> client(new UpstreamClient(ioc));
  auto& impl = *client->impl_;
  impl.multi = curl_multi_init();
  if (!impl.multi) return Error{"HTTP client could not be built"};
  curl_multi_setopt(impl.multi, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
  curl_multi_setopt(impl.multi, CURLMOPT_SOCKETDATA, &impl);
  curl_multi_setopt(impl.multi, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
  curl_multi_setopt(impl.multi, CURLMOPT_TIMERDATA, &impl);
  curl_multi_setopt(impl.multi, CURLMOPT_MAXCONNECTS, 64L);
  if (const char* p = env("HTTP_PROXY")) impl.http_proxy_upper = p;
  return client;
}

UpstreamClient::~UpstreamClient() {
  shutdown();
}

void UpstreamClient::shutdown() {
  auto& impl = *impl_;
  if (impl.shutting_down) return;
  impl.shutting_down = true;
  impl.timer.cancel();
  for (auto& [fd, watch] : impl.sockets) {
    watch->closed = true;
    boost::system::error_code ignored;
    watch->descriptor.cancel(ignored);
    watch->descriptor.release();
  }
  impl.sockets.clear();
  for (auto& [easy, exchange] : impl.transfers) {
    curl_multi_remove_handle(impl.multi, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(exchange->header_list_);
    exchange->easy_ = nullptr;
    exchange->header_list_ = nullptr;
    exchange->active_ = false;
    exchange->finish(true, "error sending request");
  }
  impl.transfers.clear();
  for (CURL* easy : impl.spare) curl_easy_cleanup(easy);
  impl.spare.clear();
  impl.active = 0;
  if (impl.multi) curl_multi_cleanup(impl.multi);
  impl.multi = nullptr;
}

// Calls from sessions run at once on the calling thread when the client's strand is free
// (dispatch), so a request does not bounce between threads; never from inside a curl callback.
void UpstreamClient::start(std::shared_ptr<Exchange> exchange, UpstreamRequest request) {
  asio::dispatch(impl_->strand, [self = shared_from_this(), exchange = std::move(exchange),
                                 request = std::move(request)]() mutable {
    self->impl_->start(exchange, std::move(request));
  });
}

void UpstreamClient::resume(std::shared_ptr<Exchange> exchange) {
  asio::dispatch(impl_->strand, [self = shared_from_this(), exchange = std::move(exchange)] {
    if (exchange->active_) curl_easy_pause(exchange->easy_, CURLPAUSE_CONT);
  });
}

void UpstreamClient::cancel(std::shared_ptr<Exchange> exchange) {
  asio::dispatch(impl_->strand, [self = shared_from_this(), exchange = std::move(exchange)] {
    self->impl_->release(exchange);
  });
}

std::size_t UpstreamClient::active_transfers() const {
  return impl_->active.load();
}

}  // namespace zavo::proxy
