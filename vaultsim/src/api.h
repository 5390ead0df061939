// The vault API's routes: decodes requests, checks who is asking, calls the store or the preview
// service and turns every failure into {"error": message} with its status in one place.
#pragma once

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "http_server.h"
#include "previews.h"
#include "store.h"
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

class Api {
 public:
  Api(boost::asio::io_context& ioc, Store& store, RenditionCache& cache, PreviewService& previews,
      const Options& options);
  void handle(Request&& request, Respond respond);

 private:
  struct Call;
  void dispatch(const std::shared_ptr<Call>& call);
  void route_api(const std::shared_ptr<Call>& call);
  void route_control(Call& call);
  void serve_preview(const std::shared_ptr<Call>& call, const std::string& file_id,
                     const std::string& kind);
  void count_preview(Call& call);
  void login_page(Call& call);
  void login_form(Call& call);
  const User* identify(Call& call);
  json me(const User& user, bool studio_user) const;

  boost::asio::io_context& ioc_;
  Store& store_;
  RenditionCache& cache_;
  PreviewService& previews_;
  Options options_;
  Sessions sessions_;
  TestControl control_;
};

}  // namespace zavo::vaultsim
