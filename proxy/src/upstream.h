// The HTTP client that talks to the vault server: one libcurl multi handle, and so one pool of
// connections, driven by one worker's io_context. A client belongs to one worker and is only
// ever used on that worker's thread, so nothing in it takes a lock.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system_network.h"
#include "zavo/result.h"

namespace zavo::proxy {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Why an exchange failed before the vault server's response head; the 502 answer names it in
// its "x-zavo-upstream-failure" header, so that the page can tell an outage from a refusal.
enum class UpstreamFailure {
  unreachable,  // refused, reset, closed without an answer, name lookup
  timeout,      // no response head within the head limit
  tls,          // the TLS handshake or the certificate check failed
  redirects,    // more than 10 redirects in a row, or one to a scheme other than http(s)
  address,      // the target URL cannot be used (does not parse, no host, other scheme, itself)
};

// The header's value: the enumerator's name.
std::string_view to_string(UpstreamFailure failure);

// How long the vault server may take. The head limit runs from the moment the request is handed
// to the client until the response head has arrived; then the body may take as long as it needs,
// but ends once the vault server has sent no byte for the idle limit (a download of many GiB
// over a slow link is whole, a stalled one does not hang for ever). Time in which the transfer
// waits for the window to take what came does not count.
struct UpstreamLimits {
  std::chrono::steady_clock::duration head = std::chrono::seconds(60);
  std::chrono::steady_clock::duration body_idle = std::chrono::seconds(60);
};

struct UpstreamRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // already filtered; sent in this order
  // The window declared a body (a length or chunks), possibly an empty one. curl frames it and
  // sends its own content-length, so that a redirect that turns the request into a GET drops
  // both the body and its length.
  bool has_body = false;
  std::string body;
  // The URL was built on an upstream base already found usable: curl's own parsing suffices.
  bool base_checked = false;
};

struct ResponseHead {
  unsigned status = 0;
  HeaderList headers;  // as received, in order
};

class Exchange;

class UpstreamClient {
 public:
  // `own_port` is the proxy's listening port on 127.0.0.1: a transfer that would connect there
  // fails instead of forwarding to itself.
  static Result<std::unique_ptr<UpstreamClient>> create(boost::asio::io_context& ioc,
                                                        std::uint16_t own_port,
                                                        const SystemNetwork& network,
                                                        UpstreamLimits limits = {});
  // Ends every transfer. Only once the worker's loop no longer runs: the loop's pending handlers
  // refer to the client and are destroyed with the loop without running.
  ~UpstreamClient();

  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  // Starts an exchange and sends its request at once where it can. A URL that cannot be used
  // fails the exchange at once with the builder error; everything else reaches the exchange
  // through its wake callback. Other exchanges' consumers may be woken before this returns.
  void start(const std::shared_ptr<Exchange>& exchange, UpstreamRequest request);
  // Resumes a transfer paused because the session had not caught up.
  void resume(Exchange& exchange);
  // Ends a transfer whose session has gone.
  void cancel(Exchange& exchange);

  // Transfers currently running; read from other threads by the tests.
  std::size_t active_transfers() const { return active_.load(std::memory_order_relaxed); }

  struct Impl;

 private:
  UpstreamClient();
  std::unique_ptr<Impl> impl_;
  std::atomic<std::size_t> active_{0};
};

// One request to the vault server and its answer on the way back. The client produces into it
// and the session consumes from it, both on the worker's thread.
class Exchange {
 public:
  // Body bytes buffered beyond this pause the transfer until the session has written them out.
  static constexpr std::size_t kPauseThreshold = 64 * 1024;

  // What the session finds when it looks.
  struct Progress {
    std::optional<ResponseHead> head;  // handed over once
    bool finished = false;             // no more body will come
    bool failed = false;               // the transfer broke (before the head: see error)
    std::string error;                 // 502 text when it failed before the head
    UpstreamFailure failure = UpstreamFailure::unreachable;  // and why
  };

  // `wake` is called when something arrives for a session that found nothing to do: from the
  // client's socket and timer handlers once curl has returned, never from inside a curl
  // callback, so the session may go on at once.
  explicit Exchange(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Consumer side. `body` receives the buffered body (swapped, so buffers are reused).
  // Returns true when the transfer was paused and may now be resumed.
  bool take(Progress& into, std::string& body);
  // The consumer found nothing to do: the next producer event wakes it.
  bool wait_for_more();

 private:
  friend class UpstreamClient;

  void publish_head(ResponseHead head);
  bool offer_body(const char* data, std::size_t size);  // false: pause
  void finish(bool failed, std::string error,
              UpstreamFailure failure = UpstreamFailure::unreachable);
  void notify();

  std::function<void()> wake_;
  std::optional<ResponseHead> head_;
  bool head_published_ = false;
  std::string body_;
  bool paused_ = false;
  bool finished_ = false;
  bool failed_ = false;
  std::string error_;
  UpstreamFailure failure_ = UpstreamFailure::unreachable;
  bool consumer_waiting_ = false;

  // The client's side of a running transfer.
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  std::string request_body_;
  ResponseHead pending_head_;
  std::list<std::shared_ptr<Exchange>>::iterator running_;
  bool active_ = false;
  UpstreamClient::Impl* client_ = nullptr;  // the client running it (curl's socket callbacks)
  // The head and idle limits: one timer, moved on lazily rather than at every block.
  std::optional<boost::asio::steady_timer> limit_timer_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_byte_;
  bool leads_back_ = false;  // curl was about to connect to this proxy itself
};

// Checks and normalises a target URL the way the client will use it: the parsed form with dot
// segments resolved, or the "builder error" text for the 502 answer (an address failure).
Result<std::string> parse_target_url(const std::string& url);

}  // namespace zavo::proxy
