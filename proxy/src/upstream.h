// The HTTP client that talks to the vault server: libcurl's multi interface driven by the
// proxy's io_context, one shared multi handle so connections are pooled. All curl calls happen
// on the client's own strand; sessions hand work to it with post().
#pragma once

#include <curl/curl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zavo/result.h"

namespace zavo::proxy {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct UpstreamRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // already filtered; sent in this order
  std::string body;    // empty: no body is sent
  // The URL was built on an upstream base already found usable: curl's own parsing suffices.
  bool base_checked = false;
};

struct ResponseHead {
  unsigned status = 0;
  HeaderList headers;  // as received, in order
};

// One request to the vault server. The client produces into it (on the client's strand); the
// session consumes from it (on its own strand). The mutex guards the handover only.
class Exchange {
 public:
  // Body bytes buffered beyond this pause the transfer until the session has written them out.
  static constexpr std::size_t kPauseThreshold = 64 * 1024;

  enum class Phase { waiting, head_ready, streaming, done, failed };

  // What the session finds when it looks.
  struct Progress {
    std::optional<ResponseHead> head;  // handed over once
    std::string body;                  // bytes received since the last look
    bool finished = false;             // no more body will come
    bool failed = false;               // the transfer broke (before the head: see error)
    std::string error;                 // 502 text when it failed before the head
  };

  explicit Exchange(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Consumer side. `into` receives the buffered body (swapped, so buffers are reused).
  // Returns true when the transfer was paused and may now be resumed.
  bool take(Progress& into, std::string& body_buffer);
  // Consumer found nothing to do: the next producer event wakes it.
  bool wait_for_more();

 private:
  friend class UpstreamClient;

  // Producer side, on the client's strand.
  void publish_head(ResponseHead head);
  bool offer_body(const char* data, std::size_t size);  // false: pause
  void finish(bool failed, std::string error);
  void notify_locked(std::unique_lock<std::mutex>& lock);

  std::function<void()> wake_;
  std::mutex mutex_;
  std::optional<ResponseHead> head_;
  bool head_published_ = false;
  std::string body_;
  bool paused_ = false;
  bool finished_ = false;
  bool failed_ = false;
  std::string error_;
  bool consumer_waiting_ = false;

  // Client-side state, touched on the client's strand only.
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  std::string request_body_;
  std::string target_url_;
  ResponseHead pending_head_;
  bool active_ = false;
};

class UpstreamClient : public std::enable_shared_from_this<UpstreamClient> {
 public:
  static Result<std::shared_ptr<UpstreamClient>> create(boost::asio::io_context& ioc);
  ~UpstreamClient();

  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  // Starts an exchange. A URL that cannot be used fails the exchange at once with the builder
  // error; everything else reaches the exchange through its wake callback.
  void start(std::shared_ptr<Exchange> exchange, UpstreamRequest request);
  // Resumes a transfer paused because the session had not caught up.
  void resume(std::shared_ptr<Exchange> exchange);
  // Ends a transfer whose session has gone.
  void cancel(std::shared_ptr<Exchange> exchange);

  // Ends every transfer and closes pooled connections. Call with the io_context stopped.
  void shutdown();

  // Test support: transfers currently running.
  std::size_t active_transfers() const;

  struct Impl;

 private:
  explicit UpstreamClient(boost::asio::io_context& ioc);
  std::unique_ptr<Impl> impl_;
};

// Checks and normalises a target URL the way the client will use it: the parsed form with dot
// segments resolved, or the "builder error" text for the 502 answer.
Result<std::string> parse_target_url(const std::string& url);

}  // namespace zavo::proxy
