#include "http/api.h"

#include "catalog/records.h"
#include "http/routes.h"

#include <boost/asio/steady_timer.hpp>

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

namespace zavo::vaultsim {
namespace net = boost::asio;

namespace {

std::string html_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A sign-in may only send the browser back into this site: a plain path, with no control
// character (a browser drops tabs and line breaks from a URL, so "/\t/host" would read as
// "//host", and CR or LF would end a header), no backslash (read as a slash) and no "//" start.
std::string safe_return(const std::string& target) {
  bool plain = target.size() >= 1 && target[0] == '/' && target.rfind("//", 0) != 0;
  for (unsigned char c : target)
    if (c < 0x20 || c == 0x7f || c == '\\') plain = false;
  return plain ? target : "/";
}

// `text` as one query value: everything but unreserved characters and "/" percent-encoded.
std::string query_value(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

}  // namespace

void TestControl::reset_locked() {
  fail_count = 0;
  fail_status = 503;
  fail_prefix = Store::kPreviewPath;
  fail_message = "Preview temporarily unavailable.";
  latency_ms.clear();
  promotions.clear();
  max_in_flight = in_flight.load();
  preview_requests = prefetch_requests = prepare_requests = 0;
}

std::string Sessions::create(const std::string& user_id) {
  std::random_device random;
  std::string token;
  static const char* digits = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    auto word = random();
    for (int b = 0; b < 4; ++b)
      token += digits[(word >> (b * 8 + 4)) & 15], token += digits[(word >> (b * 8)) & 15];
  }
  std::lock_guard lock(mutex_);
  sessions_[token] = {user_id, std::chrono::steady_clock::now()};
  return token;
}

std::optional<std::string> Sessions::user(const std::string& token, bool touch) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  auto now = std::chrono::steady_clock::now();
  if (now - it->second.last_activity > idle_) {
    sessions_.erase(it);
    return std::nullopt;
  }
  if (touch) it->second.last_activity = now;
  return it->second.user_id;
}

void Sessions::end(const std::string& token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(token);
}

int SignInThrottle::wait_seconds(const std::string& client) {
  std::lock_guard lock(mutex_);
  auto it = clients_.find(client);
  if (it == clients_.end() || it->second.failures < kFreeFailures) return 0;
  auto now = std::chrono::steady_clock::now();
  if (now - it->second.last_failure > kForgetAfter) {
    clients_.erase(it);
    return 0;
  }
  auto ready = it->second.last_failure + delay(it->second.failures);
  if (now >= ready) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(ready - now).count());
}

void SignInThrottle::failed(const std::string& client) {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  if (clients_.size() > 10000)
    std::erase_if(clients_,
                  [&](auto& entry) { return now - entry.second.last_failure > kForgetAfter; });
  auto& record = clients_[client];
  if (now - record.last_failure > kForgetAfter) record.failures = 0;
  ++record.failures;
  record.last_failure = now;
}

void SignInThrottle::succeeded(const std::string& client) {
  std::lock_guard lock(mutex_);
  clients_.erase(client);
}

std::chrono::seconds SignInThrottle::delay(int failures) {
  int doublings = std::min(failures - kFreeFailures, 6);
  return std::min(std::chrono::seconds(1 << doublings), kLongestWait);
}

Services::Services(net::io_context& ioc, Store& store, RenditionCache& cache,
                   PreviewService& previews, const Options& options)
    : ioc(ioc),
      store(store),
      cache(cache),
      previews(previews),
      options(options),
      sessions(std::chrono::minutes(options.idle_minutes)),
      folders(std::make_unique<Folders>(store, options.browse_roots,
                                        options.data_dir / "share" / "Art",
                                        options.data_dir / "cache")),
      deliveries(std::make_unique<Deliveries>(options.data_dir, store, previews)) {
  const bool small = store.record_count() <= 1000;
  duplicates =
      std::make_unique<Duplicates>(store, cache, previews, small, small && !options.lazy_images);
}

Api::Api(net::io_context& ioc, Store& store, RenditionCache& cache, PreviewService& previews,
         const Options& options)
    : s_(ioc, store, cache, previews, options) {}

void Api::handle(Request&& request, Respond respond, const Client& client) {
  auto call = std::make_shared<Call>();
  call->request = std::move(request);
  call->respond = [arrived = std::chrono::steady_clock::now(),
                   inner = std::move(respond)](Response r) {
    r.set("Server-Timing", server_timing(arrived));
    inner(std::move(r));
  };
  call->client = client;
  try {
    std::string_view target(call->request.target().data(), call->request.target().size());
    auto question = target.find('?');
    call->path = percent_decode(target.substr(0, question), false);
    if (question != std::string_view::npos) call->params = parse_pairs(target.substr(question + 1));
  } catch (...) {
    return answer_refusal(*call, std::current_exception());
  }

  int delay = 0;
  if (s_.options.test_control) {
    if (call->path.rfind(Store::kPreviewPath, 0) == 0) count_preview(*call);
    std::lock_guard lock(s_.control.mutex);
    std::size_t best = 0;
    for (auto& [prefix, ms] : s_.control.latency_ms)
      if (call->path.rfind(prefix, 0) == 0 && prefix.size() >= best)
        best = prefix.size(), delay = ms;
  }
  if (delay <= 0) return dispatch(call);
  auto timer = std::make_shared<net::steady_timer>(s_.ioc, std::chrono::milliseconds(delay));
  timer->async_wait([this, call, timer](boost::system::error_code) { dispatch(call); });
}

// Counts a preview request from its arrival until its answer is on its way.
void Api::count_preview(Call& call) {
  int now = ++s_.control.in_flight;
  for (int seen = s_.control.max_in_flight;
       now > seen && !s_.control.max_in_flight.compare_exchange_weak(seen, now);) {
  }
  ++s_.control.preview_requests;
  if (call.request["X-Rader-Preview-Priority"] == "prefetch") ++s_.control.prefetch_requests;
  call.respond = [this, inner = std::move(call.respond)](Response r) {
    --s_.control.in_flight;
    inner(std::move(r));
  };
}

void Api::dispatch(const std::shared_ptr<Call>& shared) {
  Call& call = *shared;
  try {
    if (call.path == "/healthz") return call.json_reply({{"ok", true}});
    if (s_.options.test_control && call.path.rfind("/__control/", 0) == 0)
      return route_control(call);
    if (call.path == "/login" && s_.options.studio) {
      if (call.request.method() == http::verb::post) return login_form(call);
      return login_page(call);
    }
    if (call.path.rfind("/api/", 0) == 0) return answer_api(s_, shared);
    call.error(404, "Nothing is served at " + call.path + ".");
  } catch (...) {
    answer_refusal(call, std::current_exception());
  }
}

void Api::login_page(Call& call) {
  std::string return_to = safe_return(param(call.params, "returnTo"));
  // After a failed attempt the name that was tried stays chosen; only the secret is typed again.
  const std::string tried = param(call.params, "name");
  std::string options;
  for (auto& u : s_.store.users())
    options += std::string(u.name == tried ? "<option selected>" : "<option>") +
               html_escape(u.name) + "</option>";
  std::string failed;
  if (int wait = std::atoi(param(call.params, "wait").c_str()); wait > 0)
    failed = "<p class=\"error\" role=\"alert\">" + too_many_failures(wait) + "</p>";
  else if (param(call.params, "failed") == "1")
    failed = "<p class=\"error\" role=\"alert\">The name or the sign-in secret is not right.</p>";
  Response response{http::status::ok, 11};
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() =
      R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in · Zavo Studio</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>body{font-family:system-ui,sans-serif;background:#14161c;color:#eee;display:grid;place-items:center;height:100vh;margin:0}
form{background:#1f232c;padding:2rem;border-radius:12px;display:grid;gap:.8rem;min-width:18rem}
label{display:grid;gap:.3rem}input,select,button{font:inherit;padding:.5rem;border-radius:6px;border:1px solid #444}
button{background:#e8a33d;border:0;color:#111;font-weight:600}.error{color:#ff8a80}</style></head>
<body><main><form method="post" action="/login"><h1>Zavo Studio</h1>)" +
      failed + R"(<label>Name <select name="name">)" + options +
      R"(</select></label><label>Sign-in secret <input type="password" name="secret" required autocomplete="current-password"></label>
<input type="hidden" name="returnTo" value=")" +
      html_escape(return_to) +
      R"("><button type="submit">Sign in</button></form></main></body></html>
)";
  call.send(std::move(response));
}

void Api::login_form(Call& call) {
  Params form = parse_pairs(call.request.body());
  std::string return_to = safe_return(param(form, "returnTo"));
  const User* user = s_.store.user_by_name(param(form, "name"));
  // The page shown again keeps the member that was chosen and where to go afterwards.
  const std::string again = "&name=" + query_value(user ? user->name : std::string()) +
                            "&returnTo=" + query_value(return_to);
  Response response{http::status::see_other, 11};
  if (int wait = s_.sign_ins.wait_seconds(call.client)) {
    response.set(http::field::location, "/login?wait=" + std::to_string(wait) + again);
  } else if (!user || !constant_time_equal(param(form, "secret"), s_.options.studio_secret)) {
    s_.sign_ins.failed(call.client);
    response.set(http::field::location, "/login?failed=1" + again);
  } else {
    s_.sign_ins.succeeded(call.client);
    call.set_cookies.push_back(std::string(kSessionCookie) + "=" + s_.sessions.create(user->id) +
                               "; Path=/; HttpOnly; SameSite=Lax");
    // A page that moves on by itself rather than a redirect: a client that follows redirects
    // for the window (the desktop client's local proxy does) would drop the cookie with the
    // redirect's own headers.
    response.result(http::status::ok);
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    std::string target = html_escape(return_to);
    response.body() =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"0;url=" +
        target + "\"><title>Signed in</title></head><body><a href=\"" + target +
        "\">Continue to the library</a></body></html>\n";
  }
  call.send(std::move(response));
}

void Api::route_control(Call& call) {
  const bool post = call.request.method() == http::verb::post;
  json body = json::object();
  if (post && !call.request.body().empty()) {
    body = parse_body(call.request.body());
    if (!body.is_object()) refuse(Refusal::invalid, "The request body is not a JSON object.");
  }
  std::lock_guard lock(s_.control.mutex);
  if (call.path == "/__control/counters") {
    return call.json_reply({{"previewRequests", s_.control.preview_requests.load()},
                            {"prefetchRequests", s_.control.prefetch_requests.load()},
                            {"previewInFlight", s_.control.in_flight.load()},
                            {"maxPreviewInFlight", s_.control.max_in_flight.load()},
                            {"prepareRequests", s_.control.prepare_requests.load()},
                            {"promotionCount", s_.control.promotions.size()},
                            {"promotions", s_.control.promotions},
                            {"failuresLeft", s_.control.fail_count},
                            {"offline", s_.store.offline()}});
  }
  if (!post) return call.error(405, "Control changes are POST requests.");
  if (call.path == "/__control/reset") {
    s_.control.reset_locked();
    s_.store.set_offline(false);
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/fail") {
    int count = body.value("count", 1), status = body.value("status", 503);
    if (count < 0 || count > 100000 || status < 400 || status > 599)
      refuse(Refusal::invalid, "“count” must be 0 or more and “status” from 400 to 599.");
    s_.control.fail_count = count;
    s_.control.fail_status = status;
    s_.control.fail_prefix = body.value("path", std::string(Store::kPreviewPath));
    s_.control.fail_message = body.value("error", std::string("Preview temporarily unavailable."));
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/latency") {
    std::string prefix = body.value("path", std::string());
    int ms = body.value("ms", 0);
    if (prefix.empty() || prefix[0] != '/' || ms < 0 || ms > 60000)
      refuse(Refusal::invalid, "Send {\"path\": \"/api/...\", \"ms\": 0 to 60000}.");
    if (ms == 0)
      s_.control.latency_ms.erase(prefix);
    else
      s_.control.latency_ms[prefix] = ms;
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/vocabulary") {
    auto size = s_.store.grow_vocabulary(body.value("count", 0));
    if (!size) refuse(Refusal::invalid, size.error());
    return call.json_reply({{"ok", true}, {"terms", *size}});
  }
  if (call.path == "/__control/storage") {
    if (!body.contains("storagePaused") ||
        !(body["storagePaused"].is_boolean() || body["storagePaused"].is_null()))
      refuse(Refusal::invalid, "Send {\"storagePaused\": true, false or null}.");
    s_.store.force_storage_paused(body["storagePaused"].is_null()
                                      ? std::nullopt
                                      : std::optional<bool>(body["storagePaused"].get<bool>()));
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/offline") {
    if (!body.contains("offline") || !body["offline"].is_boolean())
      refuse(Refusal::invalid, "Send {\"offline\": true} or {\"offline\": false}.");
    s_.store.set_offline(body["offline"]);
    return call.json_reply({{"ok", true}, {"offline", s_.store.offline()}});
  }
  if (auto answer = s_.deliveries->route_control(call.path, body))
    return call.send(std::move(*answer));
  if (auto answer = s_.duplicates->control(call.path, body)) return call.json_reply(*answer);
  refuse(Refusal::not_found, "Unknown control request " + call.path + ".");
}

}  // namespace zavo::vaultsim
