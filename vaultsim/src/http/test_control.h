// Test control: what tests steer and observe through /__control/ (only with --test-control):
// failures and latency injected into requests, preview counters, and the domains' own test
// levers (offline source, storage state, export jobs, recovery ages, held moves).
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/store.h"

namespace zavo::vaultsim {

struct Call;
struct Services;

struct TestControl {
  std::mutex mutex;
  int fail_count = 0;
  int fail_status = 503;
  std::string fail_prefix = Store::kPreviewPath;
  std::string fail_message = "Preview temporarily unavailable.";
  std::map<std::string, int> latency_ms;  // path prefix → added milliseconds
  std::vector<nlohmann::json> promotions;
  std::atomic<int> in_flight{0}, max_in_flight{0};
  std::atomic<int> preview_requests{0}, prefetch_requests{0}, prepare_requests{0};
  void reset_locked();  // with `mutex` held

  // The milliseconds added to a request for `path` (the longest matching prefix), or 0.
  int latency(const std::string& path);
  // Counts a preview request from its arrival until its answer is on its way.
  void count_preview(Call& call);
};

// Answers one request under /__control/.
void answer_control(Services& s, Call& call);

}  // namespace zavo::vaultsim
