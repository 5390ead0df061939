// The proxy's runtime: one worker per core, each a thread running its own io_context with its
// own HTTP client (curl multi handle and connection pool), and one acceptor that hands each
// accepted connection to the next worker. A connection stays on its worker for life, so nothing
// inside a worker takes a lock or needs a strand.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "preview_cache.h"
#include "session.h"
#include "system_network.h"
#include "upstream.h"
#include "zavo/proxy_server.h"

namespace zavo::proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// How long accepting pauses when the process is out of descriptors (or memory), instead of
// retrying at once and spinning a core while nothing can be accepted.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// How often a full house looks again for a free connection slot.
constexpr auto kCapacityPoll = std::chrono::milliseconds(10);

// One thread, its loop, and everything that loop's handlers refer to. Members are destroyed in
// reverse order: the client ends its transfers before the loop destroys the handlers (sessions,
// socket watches) that it never ran.
struct Worker {
  asio::io_context ioc{1};
  std::unique_ptr<UpstreamClient> client;
  std::shared_ptr<const WorkerContext> context;
  std::thread thread;
};

bool out_of_resources(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec.value() == ENFILE;
}

}  // namespace

struct ProxyServer::Impl {
  explicit Impl(ProxyConfig c) : config(std::move(c)) {}

  // Runs on the first worker's thread: accepts, and gives each connection to the next worker.
  void accept() {
    if (open_connections >= config.max_connections) {
      // Full: leave further connections waiting in the listen queue until one ends.
      retry->expires_after(kCapacityPoll);
      retry->async_wait([this](boost::system::error_code ec) {
        if (!ec) accept();
      });
      return;
    }
    Worker& target = *workers[next_worker];
    next_worker = (next_worker + 1) % workers.size();
    acceptor->async_accept(
        target.ioc, [this, &target](boost::system::error_code ec, tcp::socket socket) {
          if (ec == asio::error::operation_aborted) return;
          if (out_of_resources(ec)) {
            fail(ec, "accept");
            retry->expires_after(kAcceptBackoff);
            retry->async_wait([this](boost::system::error_code wait_ec) {
              if (!wait_ec) accept();
            });
            return;
          }
          if (!ec) {
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            asio::post(target.ioc, [ctx = target.context, s = std::move(socket),
                                    slot = ConnectionSlot(open_connections)]() mutable {
              start_session(std::move(s), std::move(ctx), std::move(slot));
            });
          }
          // Any other failure concerns that one connection: go on.
          if (ec) fail(ec, "accept");
          accept();
        });
  }

  ProxyConfig config;
  std::vector<std::unique_ptr<Worker>> workers;
  std::optional<tcp::acceptor> acceptor;  // on the first worker's loop
  std::optional<asio::steady_timer> retry;
  std::size_t next_worker = 0;
  std::atomic<std::size_t> open_connections{0};
  std::uint16_t port = 0;

  std::mutex mutex;
  std::condition_variable stopped_cv;
  bool started = false;
  bool stopped = false;
};

ProxyServer::ProxyServer(ProxyConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

ProxyServer::~ProxyServer() {
  stop();
}

Result<void> ProxyServer::start(const std::function<void(std::uint16_t)>& announce) {
  auto& impl = *impl_;
  {
    std::lock_guard lock(impl.mutex);
    if (impl.started || impl.stopped) return Error{"the local proxy was started before"};
    impl.started = true;
  }
  unsigned count =
      impl.config.threads ? impl.config.threads : std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) impl.workers.push_back(std::make_unique<Worker>());

  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), impl.config.port);
  auto& acceptor = impl.acceptor.emplace(impl.workers.front()->ioc);
  auto failed = [&] { return Error{os_error_text(ec)}; };
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return failed();
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) return failed();
  acceptor.bind(endpoint, ec);
  if (ec) return failed();
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return failed();
  impl.port = acceptor.local_endpoint().port();
  impl.retry.emplace(impl.workers.front()->ioc);

  SystemNetwork network = read_system_network();
  // A cache folder that cannot be used leaves the proxy without one; forwarding is not hurt.
  std::shared_ptr<PreviewCache> previews;
  if (!impl.config.preview_cache_root.empty() && impl.config.preview_cache_bytes > 0) {
    auto opened = PreviewCache::open(impl.config.preview_cache_root, impl.config.upstream_url,
                                     impl.config.preview_cache_bytes);
    if (opened) previews = std::move(*opened);
  }
  for (auto& worker : impl.workers) {
    auto client = UpstreamClient::create(
        worker->ioc, impl.port, network,
        UpstreamLimits{impl.config.upstream_head_limit, impl.config.upstream_idle_limit});
    if (!client) return Error{client.error()};
    worker->client = std::move(*client);
    auto ctx = std::make_shared<WorkerContext>();
    ctx->state = std::make_shared<const ProxyState>(
        ProxyState::make(impl.config.upstream_url, worker->client.get()));
    ctx->ui_dir = impl.config.ui_dir;
    ctx->port = impl.port;
    ctx->stall_limit = impl.config.stall_limit;
    ctx->previews = previews;
    worker->context = std::move(ctx);
  }

  // Every worker runs its loop before anything is announced or accepted.
  std::latch running(static_cast<std::ptrdiff_t>(impl.workers.size()));
  for (auto& worker : impl.workers) {
    asio::post(worker->ioc, [&running] { running.count_down(); });
    worker->thread = std::thread([w = worker.get()] {
      auto guard = asio::make_work_guard(w->ioc);
      w->ioc.run();
    });
  }
  running.wait();
  if (announce) announce(impl.port);
  asio::post(impl.workers.front()->ioc, [&impl] { impl.accept(); });
  return {};
}

std::uint16_t ProxyServer::port() const {
  return impl_->port ? impl_->port : impl_->config.port;
}

void ProxyServer::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->stopped_cv.wait(lock, [&] { return impl_->stopped; });
}

void ProxyServer::stop() {
  auto& impl = *impl_;
  {
    std::lock_guard lock(impl.mutex);
    if (impl.stopped) return;
    impl.stopped = true;
  }
  impl.stopped_cv.notify_all();
  for (auto& worker : impl.workers) worker->ioc.stop();
  for (auto& worker : impl.workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  // No loop runs any more: close the listener, then end every worker (transfers, connections).
  boost::system::error_code ignored;
  if (impl.acceptor) impl.acceptor->close(ignored);
  impl.retry.reset();
  impl.acceptor.reset();
  impl.workers.clear();
}

std::size_t ProxyServer::upstream_transfers() const {
  std::size_t n = 0;
  for (auto& worker : impl_->workers) {
    if (worker->client) n += worker->client->active_transfers();
  }
  return n;
}

std::size_t ProxyServer::open_connections() const {
  return impl_->open_connections.load();
}

}  // namespace zavo::proxy
