// The vault API's front: sessions, the sign-in throttle, the test control and the services the
// route table (http/routes.h) hands to its handlers.
#pragma once

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "catalog/previews.h"
#include "catalog/store.h"
#include "deliveries/deliveries.h"
#include "files/folders.h"
#include "http/request.h"
#include "http/server.h"
#include "review/duplicates.h"
#include "zavo/vaultsim.h"

namespace zavo::vaultsim {

// What tests can steer and observe through /__control/ (only with --test-control).
struct TestControl {
  std::mutex mutex;
  int fail_count = 0;
  int fail_status = 503;
  std::string fail_prefix = Store::kPreviewPath;
  std::string fail_message = "Preview temporarily unavailable.";
  std::map<std::string, int> latency_ms;  // path prefix → added milliseconds
  std::vector<json> promotions;
  std::atomic<int> in_flight{0}, max_in_flight{0};
  std::atomic<int> preview_requests{0}, prefetch_requests{0}, prepare_requests{0};
  void reset_locked();  // with `mutex` held
};

// Signed-in studio sessions, by cookie token.
class Sessions {
 public:
  explicit Sessions(std::chrono::minutes idle) : idle_(idle) {}
  std::string create(const std::string& user_id);
  // The user of a live session; `touch` counts the request as activity.
  std::optional<std::string> user(const std::string& token, bool touch);
  void end(const std::string& token);

 private:
  struct Session {
    std::string user_id;
    std::chrono::steady_clock::time_point last_activity;
  };
  std::chrono::minutes idle_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
};

// Slows down guessing of the sign-in secret: from the fifth failed sign-in of one client on,
// each further attempt waits 1, 2, 4 … seconds (at most a minute) after the last failure, and
// is refused before the secret is looked at. A success clears the count; so do 15 quiet minutes.
class SignInThrottle {
 public:
  // Seconds until `client` may try again; 0 when it may try now.
  int wait_seconds(const std::string& client);
  void failed(const std::string& client);
  void succeeded(const std::string& client);

  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::seconds kLongestWait{60};
  static constexpr std::chrono::minutes kForgetAfter{15};

 private:
  struct Record {
    int failures = 0;
    std::chrono::steady_clock::time_point last_failure;
  };
  static std::chrono::seconds delay(int failures);
  std::mutex mutex_;
  std::map<std::string, Record> clients_;
};

// Everything the routes work with, owned by the Api for the server's life.
struct Services {
  Services(boost::asio::io_context& ioc, Store& store, RenditionCache& cache,
           PreviewService& previews, const Options& options);

  boost::asio::io_context& ioc;
  Store& store;
  RenditionCache& cache;
  PreviewService& previews;
  Options options;
  Sessions sessions;
  SignInThrottle sign_ins;
  TestControl control;
  std::unique_ptr<Folders> folders;
  std::unique_ptr<Deliveries> deliveries;
  std::unique_ptr<Duplicates> duplicates;
};

// The server's front door: the health check, the test control and the sign-in page, then every
// /api request through the route table (http/routes.h).
class Api {
 public:
  Api(boost::asio::io_context& ioc, Store& store, RenditionCache& cache, PreviewService& previews,
      const Options& options);
  void handle(Request&& request, Respond respond, const Client& client);

 private:
  void dispatch(const std::shared_ptr<Call>& call);
  void route_control(Call& call);
  void count_preview(Call& call);
  void login_page(Call& call);
  void login_form(Call& call);

  Services s_;
};

}  // namespace zavo::vaultsim
