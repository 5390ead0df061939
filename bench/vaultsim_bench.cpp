// Load driver for the development vault server: catalog query latency (p50/p99, with facets)
// against a single-record read measured in the same run, and thumbnail throughput (rendered, then
// cached). Talks to 127.0.0.1 only; every phase is bounded in requests.
//
//   zavo-vaultsim-bench --port P [--rounds N] [--thumbnails N] [--concurrency C]
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace http = boost::beast::http;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// One keep-alive connection to the server.
class Client {
 public:
  // Connects at construction, and because `connect` is called without an error code, a refused
  // connection throws and nothing here catches it, so the bench stops before any phase starts.
  explicit Client(std::uint16_t port) : socket_(ioc_), port_(port) {
    socket_.connect({net::ip::make_address("127.0.0.1"), port});
  }
  // Answers the status and fills `body`.
  int get(const std::string& target, std::string& body) {
    // Version 11 is HTTP/1.1, where connections stay open by default, so one Client sends all its
    // requests over the same socket.
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    http::write(socket_, req);
    http::response_parser<http::string_body> parser;
    // Raises the parser's body limit to 256 MiB so that a large catalog page or thumbnail is read
    // whole instead of failing the read.
    parser.body_limit(256 * 1024 * 1024);
    // `buffer_` is a member rather than a local because a read may take in bytes beyond this
    // response, and on a kept-alive socket those bytes belong to the next one.
    http::read(socket_, buffer_, parser);
    body = std::move(parser.get().body());
    return static_cast<int>(parser.get().result_int());
  }

 private:
  net::io_context ioc_;
  net::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::uint16_t port_;
};

// Nearest-rank percentile on a sorted copy: index = p·(n−1) rounded by adding 0.5. With 200
// samples, p50 gives 99.5+0.5 = index 100 and p99 gives 197.01+0.5 → 197. An empty set answers 0,
// and the `min` keeps p above 1 in range.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Latency {
  std::string label;
  std::vector<double> ms;
};

// Each sample covers the write, the wait and the full read. A non-200 answer ends the whole
// program, since a latency taken from an error page would mislead.
Latency measure(Client& client, const std::string& label, const std::string& target, int rounds) {
  Latency result{label, {}};
  std::string body;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    int status = client.get(target, body);
    result.ms.push_back(ms_since(start));
    if (status != 200) {
      std::cerr << target << " answered " << status << ": " << body.substr(0, 200) << "\n";
      std::exit(1);
    }
  }
  return result;
}

// Fetches every URL once with `concurrency` connections; answers pictures per second.
double fetch_all(std::uint16_t port, const std::vector<std::string>& urls, int concurrency) {
  // `next` is the only shared work queue. Each worker takes a distinct index, so every URL is
  // fetched exactly once across all connections.
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < concurrency; ++w)
    workers.emplace_back([&] {
      Client client(port);
      std::string body;
      for (std::size_t i; (i = next++) < urls.size();)
        if (client.get(urls[i], body) != 200) ++failures;
    });
  for (auto& t : workers) t.join();
  double seconds = ms_since(start) / 1000.0;
  if (failures > 0) std::cerr << failures << " thumbnail requests failed\n";
  // The clock starts before the workers connect, so the rate includes connection setup. With no
  // URLs the rate is 0.
  return static_cast<double>(urls.size()) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  int rounds = 200, thumbnails = 60, concurrency = 4;
  // Options are read as flag–value pairs. Unknown flags are skipped, a trailing flag without a
  // value is ignored, and a non-numeric value reads as 0 before clamping.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    int value = std::atoi(argv[i + 1]);
    if (arg == "--port")
      port = static_cast<std::uint16_t>(value);
    else if (arg == "--rounds")
      rounds = std::clamp(value, 1, 10000);
    else if (arg == "--thumbnails")
      thumbnails = std::clamp(value, 0, 2000);
    else if (arg == "--concurrency")
      concurrency = std::clamp(value, 1, 16);
  }
  // A port of 0 means `--port` was missing or unreadable.
  if (port == 0) {
    std::cerr
        << "usage: zavo-vaultsim-bench --port P [--rounds N] [--thumbnails N] [--concurrency C]\n";
    return 2;
  }

  Client client(port);
  std::string body;
  // Limit 0 fetches no assets, only the response's `total`, which is printed as the catalog size.
  client.get("/api/catalog?limit=0", body);
  const auto records = json::parse(body)["total"].get<long>();

  // The page's usual requests: first page with facets, text search, tag filters, sorts.
  const std::vector<std::pair<std::string, std::string>> queries = {
      {"first page (60, facets)", "/api/catalog?visual=true&preview=all&limit=60"},
      {"facets only (limit 0)", "/api/catalog?visual=true&preview=all&limit=0"},
      {"text q=dragon", "/api/catalog?visual=true&preview=all&q=dragon&limit=60"},
      {"two species, any, title sort",
       "/api/catalog?species=Dragon&species=Griffin&tagMatch=any&sort=title&limit=60"},
      {"status + artist + date range",
       "/api/catalog?status=Approved&artists=Ines%20Calder&from=2021-01-01&to=2024-12-31&limit=60"},
      {"visual meaning q=forest", "/api/catalog?q=forest&meaning=true&limit=60"},
      {"page 10 (offset 540)", "/api/catalog?visual=true&preview=all&limit=60&offset=540"},
  };
  std::vector<Latency> results;
  // The floor: one record through the same HTTP, lock and JSON path, without any filtering.
  results.push_back(
      measure(client, "baseline GET /api/assets/{id}", "/api/assets/ast-000001", rounds));
  std::vector<double> all;
  for (auto& [label, target] : queries) {
    // These three results are discarded; they only warm the server and the connection before the
    // measured rounds.
    measure(client, label, target, 3);  // warm-up
    results.push_back(measure(client, label, target, rounds));
    all.insert(all.end(), results.back().ms.begin(), results.back().ms.end());
  }
  // Pools every query's samples so one line gives percentiles across the whole mix.
  results.push_back({"all catalog queries", all});

  std::printf("Catalog over %ld records, %d rounds per query (milliseconds)\n\n", records, rounds);
  std::printf("| request | p50 | p99 | p50 / baseline p50 |\n|---|---|---|---|\n");
  // Every p50 is divided by the single-record read's p50, so the last column shows the cost of
  // filtering and facets above the bare HTTP and JSON path.
  const double floor = percentile(results[0].ms, 0.5);
  for (auto& r : results)
    std::printf("| %s | %.2f | %.2f | %.1f× |\n", r.label.c_str(), percentile(r.ms, 0.5),
                percentile(r.ms, 0.99), percentile(r.ms, 0.5) / floor);

  if (thumbnails > 0) {
    // Asks for twice as many assets as thumbnails wanted, up to 500, because cached, missing or
    // thumbnail-less assets are skipped below.
    client.get(
        "/api/catalog?limit=" + std::to_string(std::min(thumbnails * 2, 500)) + "&sort=title",
        body);
    std::vector<std::string> urls;
    const json page = json::parse(body);
    for (auto& a : page["assets"]) {
      bool missing = a["sourceState"].is_object() && a["sourceState"]["state"] == "missing";
      if (a["media"]["thumbnail"].is_string() && !a["media"]["thumbnailCached"].get<bool>() &&
          !missing)
        urls.push_back(a["media"]["thumbnail"]);
      if (static_cast<int>(urls.size()) == thumbnails) break;
    }
    // The first pass makes and renders each thumbnail; the second pass over the same URLs then
    // finds them cached, and the ratio of the two passes is printed.
    double rendered = fetch_all(port, urls, concurrency);
    double cached = fetch_all(port, urls, concurrency);
    std::printf("\nThumbnails: %zu pictures, %d connections\n\n", urls.size(), concurrency);
    std::printf("| thumbnails | per second | cached / first |\n|---|---|---|\n");
    std::printf("| first request (source made + rendered) | %.1f | 1.0× |\n", rendered);
    std::printf("| cached | %.1f | %.0f× |\n", cached, cached / rendered);
  }
  return 0;
}
