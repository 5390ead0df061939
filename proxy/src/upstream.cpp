// libcurl's multi-socket interface on one Boost.Asio io_context: sockets are watched with posix
// descriptors that never own the fd (curl opens and closes them), the timer is one
// steady_timer, and every finished transfer is drained after each socket_action.
#include "upstream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/defer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace zavo::proxy {

namespace asio = boost::asio;

namespace {

constexpr long kMaxRedirects = 10;
constexpr long kReceiveBlock = 64 * 1024;
constexpr std::size_t kSpareHandles = 64;
constexpr const char* kWebProtocols = "http,https";

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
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

// True when connecting to `addr` would reach this proxy's own listener on 127.0.0.1:`port`
// (the wildcard address reaches local listeners too).
bool leads_back(const curl_sockaddr& addr, std::uint16_t port) {
  if (port == 0) return false;
  auto is_local_v4 = [](std::uint32_t a) { return a == INADDR_LOOPBACK || a == INADDR_ANY; };
  if (addr.family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &addr.addr, sizeof in);
    return ntohs(in.sin_port) == port && is_local_v4(ntohl(in.sin_addr.s_addr));
  }
  if (addr.family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &addr.addr, sizeof in6);
    if (ntohs(in6.sin6_port) != port || !IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return false;
    std::uint32_t v4 = 0;
    std::memcpy(&v4, in6.sin6_addr.s6_addr + 12, 4);
    return is_local_v4(ntohl(v4));
  }
  return false;
}

}  // namespace

std::string_view to_string(UpstreamFailure failure) {
  switch (failure) {
    case UpstreamFailure::unreachable:
      return "unreachable";
    case UpstreamFailure::timeout:
      return "timeout";
    case UpstreamFailure::tls:
      return "tls";
    case UpstreamFailure::redirects:
      return "redirects";
    case UpstreamFailure::address:
      return "address";
  }
  return "unreachable";
}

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

bool Exchange::take(Progress& into, std::string& body) {
  if (head_) {
    into.head = std::move(head_);
    head_.reset();
  }
  body.clear();
  std::swap(body, body_);
  into.finished = finished_;
  into.failed = failed_;
  into.error = error_;
  into.failure = failure_;
  return std::exchange(paused_, false);
}

bool Exchange::wait_for_more() {
  if (head_ || !body_.empty() || finished_) return false;
  consumer_waiting_ = true;
  return true;
}

void Exchange::publish_head(ResponseHead head) {
  if (head_published_) return;
  head_published_ = true;
  last_byte_ = std::chrono::steady_clock::now();  // the idle limit starts with the head
  head_ = std::move(head);
  notify();
}

bool Exchange::offer_body(const char* data, std::size_t size) {
  if (!body_.empty() && body_.size() + size > kPauseThreshold) {
    paused_ = true;
    return false;
  }
  if (body_.capacity() < kPauseThreshold) body_.reserve(kPauseThreshold);
  body_.append(data, size);
  notify();
  return true;
}

void Exchange::finish(bool failed, std::string error, UpstreamFailure failure) {
  if (finished_) return;
  finished_ = true;
  failed_ = failed;
  error_ = std::move(error);
  failure_ = failure;
  notify();
  // Nothing more will come: let go of the consumer (the wake callback holds its session).
  wake_ = nullptr;
}

// ---- Client -------------------------------------------------------------------------------

struct UpstreamClient::Impl {
  // One socket curl asked us to watch.
  struct SocketWatch {
    SocketWatch(asio::io_context& ioc, curl_socket_t s) : fd(s), descriptor(ioc, s) {}
    curl_socket_t fd;
    asio::posix::stream_descriptor descriptor;
    int want = 0;
    bool reading = false;
    bool writing = false;
    bool closed = false;
  };

  Impl(asio::io_context& io, std::atomic<std::size_t>& count) : ioc(io), timer(io), active(count) {}

  asio::io_context& ioc;
  asio::steady_timer timer;
  std::atomic<std::size_t>& active;
  CURLM* multi = nullptr;
  std::uint16_t own_port = 0;
  SystemNetwork network;
  UpstreamLimits limits;
  bool shutting_down = false;
  // curl_multi_add_handle is running, and curl asked for an action as soon as it returns.
  bool adding = false;
  bool act_after_add = false;
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets;
  // The running transfers; each exchange knows its own place here, and CURLOPT_PRIVATE leads
  // from a curl handle to its exchange.
  std::list<std::shared_ptr<Exchange>> running;
  std::vector<CURL*> spare;
  // Consumers to wake once the current socket action is over (see wake_consumers).
  std::vector<std::function<void()>> to_wake;
  std::vector<std::function<void()>> waking;
  // libcurl leaves an upper-case HTTP_PROXY alone (a CGI server could be steered through it);
  // this client is no CGI program, so the upper-case form counts like the lower-case one.
  std::string http_proxy_upper;

  static int on_socket(CURL*, curl_socket_t s, int what, void* userp, void*) {
    auto* self = static_cast<Impl*>(userp);
    if (self->shutting_down) return 0;
    if (what == CURL_POLL_REMOVE) {
      // The connection goes idle in the pool: it stays registered with the loop until curl
      // closes it, so that its next transfer costs no registration.
      if (auto it = self->sockets.find(s); it != self->sockets.end()) it->second->want = 0;
      return 0;
    }
    auto& watch = self->sockets[s];
    if (!watch) watch = std::make_shared<SocketWatch>(self->ioc, s);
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
    // Zero means "as soon as possible", which is not "from inside this callback": right after
    // curl_multi_add_handle when a transfer is being started, else queued behind the running
    // handler instead of arming the timer.
    if (timeout_ms == 0) {
      self->timer.cancel();
      if (self->adding) {
        self->act_after_add = true;
        return 0;
      }
      asio::defer(self->ioc, [self] {
        if (!self->shutting_down) self->action(CURL_SOCKET_TIMEOUT, 0);
      });
      return 0;
    }
    self->timer.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer.async_wait([self](boost::system::error_code ec) {
      if (ec) return;
      self->action(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  // Opens the sockets curl connects with: close-on-exec, and never one that would reach this
  // proxy itself, which would forward to itself until it ran out of descriptors.
  static curl_socket_t on_open_socket(void* clientp, curlsocktype purpose, curl_sockaddr* addr) {
    auto* exchange = static_cast<Exchange*>(clientp);
    Impl* self = exchange->client_;
    if (purpose == CURLSOCKTYPE_IPCXN && leads_back(*addr, self->own_port)) {
      exchange->leads_back_ = true;
      return CURL_SOCKET_BAD;
    }
    curl_socket_t fd = ::socket(addr->family, addr->socktype, addr->protocol);
    if (fd == CURL_SOCKET_BAD) return fd;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    self->forget(fd);  // a watch left from an earlier socket with this number is stale
    return fd;
  }

  // Every socket curl opened through on_open_socket is closed here, also when its connection
  // ends while idle in the pool: the watch ends with the socket.
  static int on_close_socket(void* clientp, curl_socket_t fd) {
    static_cast<Impl*>(clientp)->forget(fd);
    return ::close(fd);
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
      watch->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                   [this, watch](boost::system::error_code ec) {
                                     watch->reading = false;
                                     if (ec || watch->closed || !(watch->want & CURL_POLL_IN))
                                       return;
                                     action(watch->fd, CURL_CSELECT_IN);
                                     if (!watch->closed) arm(watch);
                                   });
    }
    if ((watch->want & CURL_POLL_OUT) && !watch->writing) {
      watch->writing = true;
      watch->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                                   [this, watch](boost::system::error_code ec) {
                                     watch->writing = false;
                                     if (ec || watch->closed || !(watch->want & CURL_POLL_OUT))
                                       return;
                                     action(watch->fd, CURL_CSELECT_OUT);
                                     if (!watch->closed) arm(watch);
                                   });
    }
  }

  void action(curl_socket_t s, int events) {
    int running_handles = 0;
    curl_multi_socket_action(multi, s, events, &running_handles);
    drain_finished();
    wake_consumers();
  }

  // Runs the wake-ups that curl's callbacks asked for, now that curl has returned: a consumer
  // may call back into the client (resume, cancel, start the next exchange) from its wake-up.
  void wake_consumers() {
    while (!to_wake.empty()) {
      waking.swap(to_wake);
      for (auto& wake : waking) wake();
      waking.clear();
    }
  }

  static Exchange* exchange_of(CURL* easy) {
    char* owner = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
    return reinterpret_cast<Exchange*>(owner);
  }

  void drain_finished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Exchange* exchange = exchange_of(msg->easy_handle);
      if (!exchange || !exchange->active_) continue;
      CURLcode result = msg->data.result;
      Failure failure;
      if (result != CURLE_OK) failure = failure_of(*exchange, result);
      if (result == CURLE_OK) exchange->publish_head(std::move(exchange->pending_head_));
      // Keeps the exchange alive past its release from the running list.
      auto keep = *exchange->running_;
      release(*exchange);
      exchange->finish(result != CURLE_OK, std::move(failure.text), failure.kind);
    }
  }

  struct Failure {
    std::string text;
    UpstreamFailure kind = UpstreamFailure::unreachable;
  };

  // The 502 text and its kind for a transfer that curl ended with `result`.
  static Failure failure_of(const Exchange& exchange, CURLcode result) {
    CURL* easy = exchange.easy_;
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    std::string url_part = url ? std::string(" for url (") + url + ")" : std::string();
    if (exchange.leads_back_) {
      return {"the server URL leads back to this local proxy" + url_part, UpstreamFailure::address};
    }
    if (result == CURLE_URL_MALFORMAT) return {"builder error", UpstreamFailure::address};
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    // A redirect to a scheme other than http or https is refused like an endless chain.
    bool bad_redirect = result == CURLE_TOO_MANY_REDIRECTS ||
                        (result == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0);
    if (bad_redirect) return {"error following redirect" + url_part, UpstreamFailure::redirects};
    if (result == CURLE_UNSUPPORTED_PROTOCOL) {
      return {"builder error" + url_part, UpstreamFailure::address};
    }
    return {"error sending request" + url_part, sending_failure(result)};
  }

  // What kept a well-formed request from its answer.
  static UpstreamFailure sending_failure(CURLcode result) {
    switch (result) {
      case CURLE_OPERATION_TIMEDOUT:
        return UpstreamFailure::timeout;
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ENGINE_NOTFOUND:
      case CURLE_SSL_ENGINE_SETFAILED:
      case CURLE_SSL_ENGINE_INITFAILED:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
      case CURLE_SSL_CRL_BADFILE:
      case CURLE_SSL_CLIENTCERT:
      case CURLE_SSL_SHUTDOWN_FAILED:
      case CURLE_USE_SSL_FAILED:
        return UpstreamFailure::tls;
      default:
        return UpstreamFailure::unreachable;
    }
  }

  // Arms the exchange's one timer for `due`. The timer holds no reference: an exchange that is
  // released or gone is left alone.
  void watch_limits(const std::shared_ptr<Exchange>& exchange,
                    std::chrono::steady_clock::time_point due) {
    exchange->limit_timer_->expires_at(due);
    exchange->limit_timer_->async_wait(
        [this, weak = std::weak_ptr<Exchange>(exchange)](boost::system::error_code ec) {
          if (ec || shutting_down) return;
          auto exchange = weak.lock();
          if (exchange && exchange->active_) check_limits(exchange);
        });
  }

  // The head limit until the head has come, then the idle limit, counted from the last byte or
  // from the moment the window caught up with a paused transfer.
  void check_limits(const std::shared_ptr<Exchange>& exchange) {
    auto now = std::chrono::steady_clock::now();
    if (!exchange->head_published_) {
      if (now < exchange->started_ + limits.head) {
        return watch_limits(exchange, exchange->started_ + limits.head);
      }
      return expire(exchange, "error sending request", UpstreamFailure::timeout);
    }
    if (exchange->paused_) exchange->last_byte_ = now;
    auto idle_until = exchange->last_byte_ + limits.body_idle;
    if (now < idle_until) return watch_limits(exchange, idle_until);
    // The status and headers have gone out: the body ends short and the window sees it cut.
    expire(exchange, "", UpstreamFailure::timeout);
  }

  void expire(const std::shared_ptr<Exchange>& exchange, std::string kind, UpstreamFailure why) {
    if (!kind.empty()) {
      char* url = nullptr;
      curl_easy_getinfo(exchange->easy_, CURLINFO_EFFECTIVE_URL, &url);
      if (url) kind += std::string(" for url (") + url + ")";
    }
    release(*exchange);
    exchange->finish(true, std::move(kind), why);
    wake_consumers();
  }

  void release(Exchange& exchange) {
    if (!exchange.active_) return;
    exchange.active_ = false;
    exchange.limit_timer_->cancel();
    curl_multi_remove_handle(multi, exchange.easy_);
    // Handles are kept for reuse: a reset handle keeps its allocations and caches.
    if (spare.size() < kSpareHandles) {
      curl_easy_reset(exchange.easy_);
      spare.push_back(exchange.easy_);
    } else {
      curl_easy_cleanup(exchange.easy_);
    }
    exchange.easy_ = nullptr;
    curl_slist_free_all(exchange.header_list_);
    exchange.header_list_ = nullptr;
    --active;
    running.erase(exchange.running_);  // may drop the last reference: nothing after this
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
                                  [](auto& h) { return iequals(h.first, "location"); });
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
    exchange->last_byte_ = std::chrono::steady_clock::now();
    exchange->publish_head(exchange->pending_head_);
    if (!exchange->offer_body(data, size * count)) return CURL_WRITEFUNC_PAUSE;
    return size * count;
  }

  // The system's proxy for this URL where no environment variable names one.
  void apply_system_proxy(CURL* easy, std::string_view url) {
    bool https = url.starts_with("https://");
    const std::string& system = https ? network.https_proxy : network.http_proxy;
    if (system.empty()) return;
    if (env("all_proxy") || env("ALL_PROXY")) return;
    if (https ? (env("https_proxy") || env("HTTPS_PROXY"))
              : (env("http_proxy") || env("HTTP_PROXY")))
      return;
    curl_easy_setopt(easy, CURLOPT_PROXY, system.c_str());
    if (!network.no_proxy.empty() && !env("no_proxy") && !env("NO_PROXY")) {
      curl_easy_setopt(easy, CURLOPT_NOPROXY, network.no_proxy.c_str());
    }
  }

  void start(const std::shared_ptr<Exchange>& exchange, UpstreamRequest request) {
    if (!request.base_checked) {
      if (auto url = parse_target_url(request.url); !url) {
        exchange->finish(true, url.error(), UpstreamFailure::address);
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
    exchange->request_body_ = std::move(request.body);
    exchange->client_ = this;

    bool has_accept = false;
    bool has_content_type = false;
    for (auto& [name, value] : request.headers) {
      // "Name:" would tell curl to drop the header; "Name;" sends it with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      exchange->header_list_ = curl_slist_append(exchange->header_list_, line.c_str());
      has_accept = has_accept || iequals(name, "accept");
      has_content_type = has_content_type || iequals(name, "content-type");
    }
    // Headers curl would add by itself: none goes out that the window did not send. "Expect"
    // would also hold back bodies over 1 KiB waiting for "100 Continue"; the body is here in full.
    auto suppress = [&](const char* line) {
      exchange->header_list_ = curl_slist_append(exchange->header_list_, line);
    };
    suppress("Expect:");
    if (!has_accept) suppress("Accept:");
    if (request.has_body && !has_content_type) suppress("Content-Type:");

    // The text goes to curl as it is: its own parsing resolves dot segments and, unlike the
    // parsed form, keeps an empty query ("?") that the vault server may care about.
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, exchange.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBlock);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange->header_list_);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, exchange.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange.get());
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::on_open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, exchange.get());
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::on_close_socket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    if (!network.ca_pem.empty()) {
      curl_blob blob{network.ca_pem.data(), network.ca_pem.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (!http_proxy_upper.empty() && request.url.starts_with("http://") && !env("http_proxy") &&
        !env("all_proxy") && !env("ALL_PROXY")) {
      curl_easy_setopt(easy, CURLOPT_PROXY, http_proxy_upper.c_str());
    } else {
      apply_system_proxy(easy, request.url);
    }

    const std::string& method = request.method;
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.has_body) {
      // curl frames the body and sends its length; a redirect to a GET drops both.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(exchange->request_body_.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange->request_body_.data());
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    exchange->pending_head_ = ResponseHead{};
    exchange->started_ = std::chrono::steady_clock::now();
    if (!exchange->limit_timer_) exchange->limit_timer_.emplace(ioc);
    watch_limits(exchange, exchange->started_ + limits.head);
    exchange->active_ = true;
    exchange->running_ = running.insert(running.end(), exchange);
    ++active;
    adding = true;
    curl_multi_add_handle(multi, easy);
    adding = false;
    if (std::exchange(act_after_add, false)) action(CURL_SOCKET_TIMEOUT, 0);
  }

  void shutdown() {
    if (shutting_down) return;
    shutting_down = true;
    timer.cancel();
    for (auto& [fd, watch] : sockets) {
      watch->closed = true;
      boost::system::error_code ignored;
      watch->descriptor.cancel(ignored);
      watch->descriptor.release();
    }
    sockets.clear();
    while (!running.empty()) {
      auto exchange = running.front();
      release(*exchange);
      exchange->finish(true, "error sending request");
    }
    for (CURL* easy : spare) curl_easy_cleanup(easy);
    spare.clear();
    if (multi) curl_multi_cleanup(multi);
    multi = nullptr;
  }
};

void Exchange::notify() {
  if (!std::exchange(consumer_waiting_, false) || !wake_) return;
  // Only the client's own handlers produce while a consumer waits; they wake it once curl has
  // returned. Wake-ups queued while the client shuts down never run.
  client_->to_wake.push_back(wake_);
}

UpstreamClient::UpstreamClient() = default;

Result<std::unique_ptr<UpstreamClient>> UpstreamClient::create(asio::io_context& ioc,
                                                               std::uint16_t own_port,
                                                               const SystemNetwork& network,
                                                               UpstreamLimits limits) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return Error{"HTTP client could not be built"};
  std::unique_ptr<UpstreamClient> client(new UpstreamClient());
  client->impl_ = std::make_unique<Impl>(ioc, client->active_);
  auto& impl = *client->impl_;
  impl.multi = curl_multi_init();
  if (!impl.multi) return Error{"HTTP client could not be built"};
  impl.own_port = own_port;
  impl.network = network;
  impl.limits = limits;
  curl_multi_setopt(impl.multi, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
  curl_multi_setopt(impl.multi, CURLMOPT_SOCKETDATA, &impl);
  curl_multi_setopt(impl.multi, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
  curl_multi_setopt(impl.multi, CURLMOPT_TIMERDATA, &impl);
  curl_multi_setopt(impl.multi, CURLMOPT_MAXCONNECTS, 64L);
  if (const char* p = env("HTTP_PROXY")) impl.http_proxy_upper = p;
  return client;
}

UpstreamClient::~UpstreamClient() {
  if (impl_) impl_->shutdown();
}

void UpstreamClient::start(const std::shared_ptr<Exchange>& exchange, UpstreamRequest request) {
  impl_->start(exchange, std::move(request));
}

void UpstreamClient::resume(Exchange& exchange) {
  if (!exchange.active_) return;
  // The wait for the window is not the vault server's silence.
  exchange.last_byte_ = std::chrono::steady_clock::now();
  curl_easy_pause(exchange.easy_, CURLPAUSE_CONT);
}

void UpstreamClient::cancel(Exchange& exchange) {
  impl_->release(exchange);
}

}  // namespace zavo::proxy
