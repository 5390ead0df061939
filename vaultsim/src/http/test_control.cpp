/*
 * Holds test-only levers and answers the /__control/ requests that read or change them. The
 * injected-failure and latency settings are guarded by one mutex, which answer_control holds for
 * each whole request. The preview counters are atomics, so preview handlers bump them without the
 * lock. count_preview wraps a call's Respond, so the in-flight count falls once the answer is
 * handed on.
 */
#include "http/test_control.h"

#include "http/request.h"
#include "http/services.h"

namespace zavo::vaultsim {

void TestControl::reset_locked() {
  fail_count = 0;
  fail_status = 503;
  fail_prefix = Store::kPreviewPath;
  fail_message = "Preview temporarily unavailable.";
  latency_ms.clear();
  promotions.clear();
  // max_in_flight restarts from the current in_flight, so previews still running at reset keep
  // counting toward the new peak.
  max_in_flight = in_flight.load();
  preview_requests = prefetch_requests = prepare_requests = 0;
}

int TestControl::latency(const std::string& path) {
  std::lock_guard lock(mutex);
  std::size_t best = 0;
  int delay = 0;
  for (auto& [prefix, ms] : latency_ms)
    if (path.rfind(prefix, 0) == 0 && prefix.size() >= best) best = prefix.size(), delay = ms;
  return delay;
}

void TestControl::count_preview(Call& call) {
  int now = ++in_flight;
  // Raises max_in_flight to now unless another thread already stored a larger value. A failed
  // compare_exchange_weak reloads seen and retries.
  for (int seen = max_in_flight; now > seen && !max_in_flight.compare_exchange_weak(seen, now);) {
  }
  ++preview_requests;
  // Preview requests whose priority header is "prefetch" are also counted separately.
  if (call.request["X-Rader-Preview-Priority"] == "prefetch") ++prefetch_requests;
  // Decrements in_flight when the answer is handed on, then forwards it. The wrapped Respond has
  // to be called once for the count to balance.
  call.respond = [this, inner = std::move(call.respond)](Response r) {
    --in_flight;
    inner(std::move(r));
  };
}

void answer_control(Services& s, Call& call) {
  const bool post = call.request.method() == http::verb::post;
  json body = json::object();
  // An empty POST body counts as {}, so the defaults below apply.
  if (post && !call.request.body().empty()) {
    body = parse_body(call.request.body());
    if (!body.is_object()) refuse(Refusal::invalid, "The request body is not a JSON object.");
  }
  // The body is parsed before locking, so a malformed body is refused without holding the mutex.
  std::lock_guard lock(s.control.mutex);
  if (call.path == "/__control/counters") {
    return call.json_reply({{"previewRequests", s.control.preview_requests.load()},
                            {"prefetchRequests", s.control.prefetch_requests.load()},
                            {"previewInFlight", s.control.in_flight.load()},
                            {"maxPreviewInFlight", s.control.max_in_flight.load()},
                            {"prepareRequests", s.control.prepare_requests.load()},
                            {"promotionCount", s.control.promotions.size()},
                            {"promotions", s.control.promotions},
                            {"failuresLeft", s.control.fail_count},
                            {"offline", s.store.offline()}});
  }
  // Only /__control/counters may be read with another method. Every change needs POST.
  if (!post) return call.error(405, "Control changes are POST requests.");
  if (call.path == "/__control/reset") {
    s.control.reset_locked();
    s.store.set_offline(false);
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/fail") {
    // With no fields this fails the next single request with 503 under the preview path.
    int count = body.value("count", 1), status = body.value("status", 503);
    if (count < 0 || count > 100000 || status < 400 || status > 599)
      refuse(Refusal::invalid, "“count” must be 0 or more and “status” from 400 to 599.");
    s.control.fail_count = count;
    s.control.fail_status = status;
    s.control.fail_prefix = body.value("path", std::string(Store::kPreviewPath));
    s.control.fail_message = body.value("error", std::string("Preview temporarily unavailable."));
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/latency") {
    std::string prefix = body.value("path", std::string());
    int ms = body.value("ms", 0);
    if (prefix.empty() || prefix[0] != '/' || ms < 0 || ms > 60000)
      refuse(Refusal::invalid, "Send {\"path\": \"/api/...\", \"ms\": 0 to 60000}.");
    // Zero removes the prefix, while any other value in range sets or replaces it.
    if (ms == 0)
      s.control.latency_ms.erase(prefix);
    else
      s.control.latency_ms[prefix] = ms;
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/vocabulary") {
    auto size = s.store.grow_vocabulary(body.value("count", 0));
    if (!size) refuse(Refusal::invalid, size.error());
    return call.json_reply({{"ok", true}, {"terms", *size}});
  }
  if (call.path == "/__control/storage") {
    // null passes nullopt to the store, and a boolean forces that storage state.
    if (!body.contains("storagePaused") ||
        !(body["storagePaused"].is_boolean() || body["storagePaused"].is_null()))
      refuse(Refusal::invalid, "Send {\"storagePaused\": true, false or null}.");
    s.store.force_storage_paused(body["storagePaused"].is_null()
                                     ? std::nullopt
                                     : std::optional<bool>(body["storagePaused"].get<bool>()));
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/offline") {
    if (!body.contains("offline") || !body["offline"].is_boolean())
      refuse(Refusal::invalid, "Send {\"offline\": true} or {\"offline\": false}.");
    s.store.set_offline(body["offline"]);
    return call.json_reply({{"ok", true}, {"offline", s.store.offline()}});
  }
  if (call.path == "/__control/exports") {
    // Every key is checked before anything changes, so one unknown or mistyped key refuses the
    // whole request.
    for (auto& [key, value] : body.items()) {
      bool known = (key == "hold" && value.is_boolean()) ||
                   ((key == "itemDelayMs" || key == "ageHours") && value.is_number_integer());
      if (!known)
        refuse(Refusal::invalid,
               "Send {\"hold\": bool, \"itemDelayMs\": ms, \"ageHours\": hours}.");
    }
    return call.json_reply(s.deliveries->exports().control(body));
  }
  if (call.path == "/__control/moves") return call.json_reply(s.duplicates->hold_moves(body));
  if (call.path == "/__control/recovery-age")
    return call.json_reply(s.duplicates->age_recovery(body));
  // Any path not matched above gets the not-found refusal.
  refuse(Refusal::not_found, "Unknown control request " + call.path + ".");
}

}  // namespace zavo::vaultsim
