/*
 * Runs the HTTP server. ServerImpl::start optionally clears the server's own files from the data
 * directory, opens the rendition cache and the catalog store with a seeding callback, and then
 * builds previews, API and HTTP server on one shared io_context before listening and starting the
 * worker threads. stop tears this down in reverse, runs once and is also called by the destructor.
 */
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "catalog/previews.h"
#include "catalog/store.h"
#include "http/api.h"
#include "http/server.h"
#include "sample/seed.h"
#include "zavo/vaultsim.h"

namespace zavo::vaultsim {
namespace net = boost::asio;
namespace fs = std::filesystem;

namespace {

// Above this size the sample pictures are made on first request only.
constexpr int kEagerPictureLimit = 1000;

// --reset removes only what this server keeps in the data directory, never anything else there.
Result<void> reset_data_dir(const fs::path& dir) {
  // One error_code serves every removal. remove_all reports no error for a missing path, and the
  // first real failure ends the loop, leaving later names untouched.
  std::error_code ec;
  for (const char* name :
       {"catalog.db", "catalog.db-wal", "catalog.db-shm", "share", "cache", "snapshots", "backups",
        "google-client-secret", "deliveries.db", "deliveries.db-wal", "deliveries.db-shm",
        "exports", "duplicates.db", "duplicates.db-wal", "duplicates.db-shm", "scratch"}) {
    fs::remove_all(dir / name, ec);
    if (ec) return Error{"Cannot remove " + (dir / name).string() + ": " + os_error_text(ec)};
  }
  return {};
}

class ServerImpl : public Server {
 public:
  // The work guard keeps ioc_.run() from returning while no request is queued, and stop releases
  // it.
  explicit ServerImpl(const Options& options)
      : options_(options), work_(net::make_work_guard(ioc_)) {}
  ~ServerImpl() override { stop(); }

  Result<void> start() {
    init_pictures();
    std::error_code ec;
    if (options_.reset) {
      auto removed = reset_data_dir(options_.data_dir);
      if (!removed) return Error{removed.error()};
    }
    fs::create_directories(options_.data_dir, ec);
    if (ec)
      return Error{"Cannot create the data directory " + options_.data_dir.string() + ": " +
                   os_error_text(ec)};
    cache_ = std::make_unique<RenditionCache>(options_.data_dir / "cache");
    cache_->scan();
    auto store = Store::open(
        {options_.data_dir, options_.data_dir / "catalog.db", options_.data_dir / "share" / "Art"},
        *cache_,
        [this](Database& db) { seed_library(db, options_.records, options_.small_images); });
    if (!store) return Error{store.error()};
    store_ = std::move(*store);
    previews_ = std::make_unique<PreviewService>(*store_, *cache_, 2);
    api_ = std::make_unique<Api>(ioc_, *store_, *cache_, *previews_, options_);
    http_ = std::make_unique<HttpServer>(
        ioc_,
        [api = api_.get()](Request&& request, Respond respond, const Client& client) {
          api->handle(std::move(request), std::move(respond), client);
        },
        options_.page_origins);

    std::string host = options_.host == "localhost" ? "127.0.0.1" : options_.host;
    boost::system::error_code address_error;
    auto address = net::ip::make_address(host, address_error);
    if (address_error) return Error{"Cannot listen on " + options_.host + ": not an IP address."};
    if (auto listening = http_->listen({address, options_.port}); !listening)
      return Error{"Cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
                   ": " + listening.error()};
    url_ = "http://" + (address.is_v6() ? "[" + host + "]" : host) + ":" +
           std::to_string(http_->port());

    // A threads option of zero or below means one thread per hardware thread, with at least two. 8
    // gives 8, while 1 or an unknown count (0) gives 2.
    int threads = options_.threads > 0
                      ? options_.threads
                      : std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { ioc_.run(); });
    // 1000 records get their pictures queued in the background, while 1001 leave every picture to
    // its first request.
    if (!options_.lazy_images && store_->record_count() <= kEagerPictureLimit)
      previews_->materialize_in_background(store_->files_to_materialize());
    return {};
  }

  std::uint16_t port() const override { return http_->port(); }
  std::string url() const override { return url_; }
  int record_count() const override { return store_->record_count(); }

  // The threads are joined only after the HTTP side closes, previews stop and the context stops,
  // so no worker still uses the objects reset next.
  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    if (http_) http_->close();
    if (previews_) previews_->stop();
    work_.reset();
    ioc_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    http_.reset();
    api_.reset();
    previews_.reset();
    store_.reset();  // closes the catalog; WAL keeps every committed change
  }

 private:
  Options options_;
  net::io_context ioc_;
  net::executor_work_guard<net::io_context::executor_type> work_;
  std::unique_ptr<RenditionCache> cache_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<PreviewService> previews_;
  std::unique_ptr<Api> api_;
  std::unique_ptr<HttpServer> http_;
  std::vector<std::thread> threads_;
  std::string url_;
  bool stopped_ = false;
};

}  // namespace

// If start fails, the partly built server is destroyed here, and its destructor's stop skips the
// parts that do not exist.
Result<std::unique_ptr<Server>> Server::start(const Options& options) {
  auto server = std::make_unique<ServerImpl>(options);
  if (auto started = server->start(); !started) return Error{started.error()};
  return std::unique_ptr<Server>(std::move(server));
}

}  // namespace zavo::vaultsim
