/*
 * Turns each HTTP request into a shared Call, decodes its path and query, and may delay it by a
 * test-control latency before dispatch picks the health check, the control routes, the sign-in
 * page or the /api routes. route_api parses JSON bodies and handles sign-in and invitation
 * redemption before it identifies the user. The user comes from a session cookie in studio mode
 * and a local-user cookie otherwise; route_api then checks roles and hands off to Store,
 * Deliveries, Folders, the preview service, route_admin and Duplicates in that order. Sessions and
 * SignInThrottle keep mutex-guarded state shared by all worker threads, and TestControl holds
 * counters and injected failures used only with test_control. A thrown ApiError becomes a JSON
 * error reply.
 */
#include "api.h"

#include "admin_routes.h"
#include "records.h"

#include <boost/asio/steady_timer.hpp>

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

namespace zavo::vaultsim {
namespace net = boost::asio;

namespace {

constexpr const char* kSessionCookie = "zavo_session";
constexpr const char* kLocalUserCookie = "zavo_local_user";

// No indentation, no escaping of non-ASCII, and invalid UTF-8 is replaced rather than making dump
// throw.
std::string to_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Returns -1 for anything that is not a hex digit, so the caller can reject it.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// plus_is_space is false for the path, so "+" stays literal there, and true for query and form
// values. The path is decoded before routing, so "/api/assets/a%2Fb" is matched as
// "/api/assets/a/b".
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%') {
      // Two characters must follow "%": in "ab%41" (size 5, i = 2) i + 2 = 4 < 5 decodes "A",
      // while a trailing "%4" is refused with 400.
      if (i + 2 >= text.size()) throw ApiError{400, "Malformed percent-encoding in the address."};
      int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
      if (hi < 0 || lo < 0) throw ApiError{400, "Malformed percent-encoding in the address."};
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two hex digits just consumed.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Splits on "&", then on the first "="; empty pairs as in "a=1&&b" are skipped, a key with no "="
// gets an empty value, and order and duplicates are kept.
Params parse_pairs(std::string_view text) {
  Params params;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq), true);
    std::string value =
        eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), true);
    params.emplace_back(std::move(key), std::move(value));
  }
  return params;
}

// Last occurrence wins; absent means an empty string.
std::string param(const Params& params, const std::string& key) {
  std::string value;
  for (auto& [k, v] : params)
    if (k == key) value = v;
  return value;
}

// Splits the Cookie header on ";" and trims leading spaces. A part counts only if the exact name
// is followed by "=", so "zavo_session2=x" never matches "zavo_session". An absent cookie and
// "name=" both give an empty string.
std::string cookie(const Request& request, const std::string& name) {
  auto it = request.find(http::field::cookie);
  if (it == request.end()) return {};
  std::string_view header(it->value().data(), it->value().size());
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name &&
        part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
  }
  return {};
}

// Escapes the five characters that matter in HTML text and in quoted attribute values.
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
  // rfind("//", 0) tests for a prefix. "/catalog?x=1" is kept, while "", "catalog", "//host" and
  // anything with a control character or backslash become "/".
  bool plain = target.size() >= 1 && target[0] == '/' && target.rfind("//", 0) != 0;
  for (unsigned char c : target)
    if (c < 0x20 || c == 0x7f || c == '\\') plain = false;
  return plain ? target : "/";
}

// `text` as one query value: everything but unreserved characters and "/" percent-encoded.
std::string query_value(const std::string& text) {
  // Uppercase hex, high nibble first: a space becomes "%20" and "?" becomes "%3F".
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

// Compares a typed secret with the real one in time that does not depend on where they differ.
bool constant_time_equal(const std::string& typed, const std::string& secret) {
  // A length mismatch sets diff up front. The loop still runs over the whole secret, so its time
  // follows the secret's length and not the typed text; "abc" against "abcd" gives diff 1.
  unsigned diff = typed.size() == secret.size() ? 0u : 1u;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(secret[i]) ^
            static_cast<unsigned char>(i < typed.size() ? typed[i] : 0);
  return diff == 0;
}

// Deeper JSON than any request needs is refused before parsing: nesting costs stack depth in
// every later step that walks the value.
bool nested_too_deep(const std::string& text, int limit = 32) {
  // Only brackets outside strings count, and an escaped quote does not end a string. With the
  // limit of 32, a 33rd unclosed "[" or "{" returns true.
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Depth is checked first. Parsing with exceptions off yields a discarded value for bad JSON, which
// becomes a 400 here instead of escaping as an exception.
json parse_body(const std::string& text) {
  if (nested_too_deep(text)) throw ApiError{400, "The request body is nested too deeply."};
  json body = json::parse(text, nullptr, false);
  if (body.is_discarded()) throw ApiError{400, "The request body is not valid JSON."};
  return body;
}

// Singular for exactly one second.
std::string too_many_failures(int wait_seconds) {
  return "Too many failed sign-ins. Try again in " + std::to_string(wait_seconds) +
         (wait_seconds == 1 ? " second." : " seconds.");
}

// Same ranking as in route_admin: the index in kRoles, -1 when absent.
int role_rank(const std::string& role) {
  for (std::size_t i = 0; i < kRoles.size(); ++i)
    if (kRoles[i] == role) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The caller must hold control.mutex. max_in_flight restarts at the current in_flight, so previews
// still running are not lost from the peak.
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

// Built from 16 draws of random_device, each split into 4 bytes of two hex digits, giving 128
// characters. The lock is taken only to store the token.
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

// Expired sessions are removed only when looked up. touch pushes the idle deadline out, and
// identify passes it only for POST, so GET polling alone lets a session expire.
std::optional<std::string> Sessions::user(const std::string& token, bool touch) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  auto now = std::chrono::steady_clock::now();
  // idle_ comes from options.idle_minutes via the Api constructor.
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

// The first kFreeFailures failures cost nothing. A record whose last failure is older than
// kForgetAfter is dropped; otherwise the client waits until last_failure plus delay, rounded up to
// whole seconds.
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
  // Stale records are pruned only once the map passes 10000 entries, so a stream of distinct
  // clients does not keep every old record.
  if (clients_.size() > 10000)
    std::erase_if(clients_,
                  [&](auto& entry) { return now - entry.second.last_failure > kForgetAfter; });
  auto& record = clients_[client];
  // An old run of failures starts over instead of adding to its count.
  if (now - record.last_failure > kForgetAfter) record.failures = 0;
  ++record.failures;
  record.last_failure = now;
}

void SignInThrottle::succeeded(const std::string& client) {
  std::lock_guard lock(mutex_);
  clients_.erase(client);
}

// Doubling from one second, capped at six doublings and at kLongestWait. The failure count at
// kFreeFailures waits 1 s, three past it waits 8 s, and six or more wait 64 s unless kLongestWait
// is shorter.
std::chrono::seconds SignInThrottle::delay(int failures) {
  int doublings = std::min(failures - kFreeFailures, 6);
  return std::min(std::chrono::seconds(1 << doublings), kLongestWait);
}

// One request on its way through the routes.
struct Api::Call {
  // Kept alive by shared_ptr until the last callback that can answer it has run.
  Request request;
  Respond respond;
  Client client;
  std::string path;
  Params params;
  json body;
  // Points at a user owned by the store; null until identify succeeds.
  const User* user = nullptr;
  // True only when the user came from a studio session cookie.
  bool studio_user = false;
  // Filled while routing and attached by send, so every reply path carries cookies set by sign-in.
  std::vector<std::string> set_cookies;

  void send(Response response) {
    for (auto& c : set_cookies) response.insert(http::field::set_cookie, c);
    respond(std::move(response));
  }
  void json_reply(const json& value, http::status status = http::status::ok) {
    send(json_response(status, to_text(value)));
  }
  void error(int status, const std::string& message) {
    // The numeric status is cast to http::status; an ApiError's status flows through unchanged.
    json_reply({{"error", message}}, static_cast<http::status>(status));
  }
};

// Folders gets the browse roots, data_dir/share/Art as its default root and data_dir/cache.
// Deliveries works under the data directory.
Api::Api(net::io_context& ioc, Store& store, RenditionCache& cache, PreviewService& previews,
         const Options& options)
    : ioc_(ioc),
      store_(store),
      cache_(cache),
      previews_(previews),
      options_(options),
      sessions_(std::chrono::minutes(options.idle_minutes)),
      folders_(std::make_unique<Folders>(store, options.browse_roots,
                                         options.data_dir / "share" / "Art",
                                         options.data_dir / "cache")),
      deliveries_(std::make_unique<Deliveries>(options.data_dir, store, previews)) {
  // A library of at most 1000 records counts as small. The last flag also needs lazy_images off,
  // so small libraries with lazy images get only the first.
  const bool small = store.record_count() <= 1000;
  duplicates_ =
      std::make_unique<Duplicates>(store, cache, previews, small, small && !options.lazy_images);
}

void Api::handle(Request&& request, Respond respond, const Client& client) {
  auto call = std::make_shared<Call>();
  call->request = std::move(request);
  // Wrapping respond here means every reply carries Server-Timing measured from arrival, including
  // replies delayed by the latency timer or answered by a preview worker.
  call->respond = [arrived = std::chrono::steady_clock::now(),
                   inner = std::move(respond)](Response r) {
    r.set("Server-Timing", server_timing(arrived));
    inner(std::move(r));
  };
  call->client = client;
  // A decoding error answers at once, since dispatch's own catch is not yet in place.
  try {
    std::string_view target(call->request.target().data(), call->request.target().size());
    auto question = target.find('?');
    call->path = percent_decode(target.substr(0, question), false);
    if (question != std::string_view::npos) call->params = parse_pairs(target.substr(question + 1));
  } catch (const ApiError& e) {
    return call->error(e.status, e.message);
  }

  int delay = 0;
  if (options_.test_control) {
    // Previews are counted before any injected delay, so in-flight figures include the waiting
    // time.
    if (call->path.rfind(Store::kPreviewPath, 0) == 0) count_preview(*call);
    std::lock_guard lock(control_.mutex);
    // The longest matching prefix wins: with "/api/" at 100 ms and "/api/previews/" at 500 ms, a
    // preview path waits 500 ms. On equal lengths the later one in iteration wins because of >=.
    std::size_t best = 0;
    for (auto& [prefix, ms] : control_.latency_ms)
      if (call->path.rfind(prefix, 0) == 0 && prefix.size() >= best)
        best = prefix.size(), delay = ms;
  }
  if (delay <= 0) return dispatch(call);
  auto timer = std::make_shared<net::steady_timer>(ioc_, std::chrono::milliseconds(delay));
  // The timer captures itself to stay alive until it fires. The error code is ignored, so a
  // cancelled wait still dispatches.
  timer->async_wait([this, call, timer](boost::system::error_code) { dispatch(call); });
}

// Counts a preview request from its arrival until its answer is on its way.
void Api::count_preview(Call& call) {
  // On failure compare_exchange_weak reloads seen; the loop stops once the stored peak is at least
  // now.
  int now = ++control_.in_flight;
  for (int seen = control_.max_in_flight;
       now > seen && !control_.max_in_flight.compare_exchange_weak(seen, now);) {
  }
  ++control_.preview_requests;
  if (call.request["X-Rader-Preview-Priority"] == "prefetch") ++control_.prefetch_requests;
  // The decrement rides on the reply itself, so errors and cached answers lower in_flight as well.
  call.respond = [this, inner = std::move(call.respond)](Response r) {
    --control_.in_flight;
    inner(std::move(r));
  };
}

void Api::dispatch(const std::shared_ptr<Call>& shared) {
  Call& call = *shared;
  // A json::exception typically comes from reading a body field of the wrong type and is reported
  // as a bad shape (400).
  try {
    if (call.path == "/healthz") return call.json_reply({{"ok", true}});
    // Without test_control these paths fall through to the 404 below.
    if (options_.test_control && call.path.rfind("/__control/", 0) == 0) return route_control(call);
    // The HTML sign-in exists only in studio mode; POST is the form submission.
    if (call.path == "/login" && options_.studio) {
      if (call.request.method() == http::verb::post) return login_form(call);
      return login_page(call);
    }
    if (call.path.rfind("/api/", 0) == 0) return route_api(shared);
    call.error(404, "Nothing is served at " + call.path + ".");
  } catch (const ApiError& e) {
    call.error(e.status, e.message);
  } catch (const json::exception&) {
    call.error(400, "The request does not have the expected shape.");
  } catch (const std::exception& e) {
    call.error(500, std::string("The server failed: ") + e.what());
  }
}

const User* Api::identify(Call& call) {
  // In studio mode only a live session counts; no cookie or an expired session gives nullptr and
  // the caller answers 401.
  if (options_.studio) {
    std::string token = cookie(call.request, kSessionCookie);
    bool touch = call.request.method() == http::verb::post;
    auto user_id = token.empty() ? std::nullopt : sessions_.user(token, touch);
    if (!user_id) return nullptr;
    call.studio_user = true;
    return store_.user_by_id(*user_id);
  }
  // Outside studio mode no request is unauthenticated: a cookie naming an unknown user falls back
  // to the default user.
  if (auto* u = store_.user_by_id(cookie(call.request, kLocalUserCookie))) return u;
  return &store_.default_user();
}

// Lists every user so a local client can offer switching.
json Api::me(const User& user, bool studio_user) const {
  json users = json::array();
  for (auto& u : store_.users())
    users.push_back({{"id", u.id}, {"name", u.name}, {"role", u.role}});
  return {{"user",
           {{"id", user.id}, {"name", user.name}, {"role", user.role}, {"studio", studio_user}}},
          {"users", users},
          {"studio",
           {{"enabled", options_.studio},
            {"name", "Zavo Studio"},
            {"idleMinutes", options_.idle_minutes}}}};
}

void Api::route_api(const std::shared_ptr<Call>& shared) {
  Call& call = *shared;
  const bool post = call.request.method() == http::verb::post;
  const bool get = call.request.method() == http::verb::get;
  // An empty POST body becomes {}. A non-empty one must declare JSON, checked as a prefix so
  // "application/json; charset=utf-8" passes.
  if (post) {
    const std::string& text = call.request.body();
    if (text.empty()) {
      call.body = json::object();
    } else {
      std::string type(call.request[http::field::content_type]);
      if (type.rfind("application/json", 0) != 0)
        throw ApiError{415, "Changes must be sent as JSON (Content-Type: application/json)."};
      call.body = parse_body(text);
    }
  }
  const std::string& path = call.path;

  // Sign-in comes before identify because the caller has no session yet. During a throttle wait
  // the name and secret are not even checked.
  if (path == "/api/login" && post && options_.studio) {
    if (int wait = sign_ins_.wait_seconds(call.client)) {
      auto response = json_response(http::status::too_many_requests,
                                    to_text({{"error", too_many_failures(wait)}}));
      response.set(http::field::retry_after, std::to_string(wait));
      return call.send(std::move(response));
    }
    std::string name = call.body.value("name", "");
    std::string secret = call.body.value("secret", "");
    const User* user = store_.user_by_name(name);
    // An unknown name and a wrong secret both count as a failure and get the same message.
    if (!user || !constant_time_equal(secret, options_.studio_secret)) {
      sign_ins_.failed(call.client);
      throw ApiError{401, "The name or the sign-in secret is not right."};
    }
    sign_ins_.succeeded(call.client);
    // HttpOnly keeps the token from page scripts; SameSite=Lax keeps it off most cross-site
    // subrequests.
    call.set_cookies.push_back(std::string(kSessionCookie) + "=" + sessions_.create(user->id) +
                               "; Path=/; HttpOnly; SameSite=Lax");
    return call.json_reply(me(*user, true));
  }

  // Throttled with the same per-client state as sign-in. Only a 403 from redeem_invitation counts
  // as a failure; any other refusal passes through uncounted.
  if (path == "/api/invitations/redeem" && post) {
    // Codes are guessed no faster than secrets.
    if (int wait = sign_ins_.wait_seconds(call.client))
      throw ApiError{429, too_many_failures(wait)};
    try {
      User guest = store_.redeem_invitation(call.body);
      sign_ins_.succeeded(call.client);
      // A studio server starts a session for the guest, while a local one sets the local-user
      // cookie to the guest's id.
      call.set_cookies.push_back(options_.studio ? std::string(kSessionCookie) + "=" +
                                                       sessions_.create(guest.id)
                                                 : std::string(kLocalUserCookie) + "=" + guest.id);
      call.set_cookies.back() += "; Path=/; HttpOnly; SameSite=Lax";
      return call.json_reply(me(guest, options_.studio));
    } catch (const ApiError& e) {
      if (e.status == 403) sign_ins_.failed(call.client);
      throw;
    }
  }

  // Every route below needs a user.
  call.user = identify(call);
  if (!call.user) {
    // Signing out without a session still succeeds, so a repeated sign-out is harmless.
    if (path == "/api/logout" && post) return call.json_reply({{"ok", true}});
    return call.json_reply({{"error", "Sign in to continue."}, {"login", true}},
                           http::status::unauthorized);
  }
  const User& user = *call.user;
  auto require_role = [&](const char* role, const char* what) {
    if (role_rank(user.role) < role_rank(role))
      throw ApiError{403, std::string("Your role (") + user.role + ") cannot " + what + "."};
  };
  // The path after a prefix: tail("/api/history/") on "/api/history/a1" gives "a1".
  auto tail = [&](const char* prefix) { return path.substr(std::string(prefix).size()); };

  if (path == "/api/me") {
    if (get) return call.json_reply(me(user, call.studio_user));
    if (post) {
      // A studio session is tied to whoever signed in, so switching is refused.
      if (options_.studio) throw ApiError{403, "Switching user needs signing out and in again."};
      if (!call.body.contains("name") || !call.body["name"].is_string())
        throw ApiError{400, "Name the user to switch to: {\"name\": …}."};
      const User* next = store_.user_by_name(call.body["name"]);
      if (!next)
        throw ApiError{404,
                       "There is no user named “" + call.body["name"].get<std::string>() + "”."};
      call.set_cookies.push_back(std::string(kLocalUserCookie) + "=" + next->id +
                                 "; Path=/; HttpOnly; SameSite=Lax");
      return call.json_reply(me(*next, false));
    }
  }
  if (path == "/api/logout" && post) {
    // Only the session cookie is cleared below, with Max-Age=0; the local-user cookie is left as
    // it is.
    if (options_.studio) sessions_.end(cookie(call.request, kSessionCookie));
    call.set_cookies.push_back(std::string(kSessionCookie) +
                               "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
    return call.json_reply({{"ok", true}});
  }
  if (path == "/api/session/activity" && post)
    return call.json_reply({{"ok", true}, {"idleMinutes", options_.idle_minutes}});
  if (path == "/api/status" && get) return call.json_reply(store_.status());
  if (path == "/api/catalog" && get) return call.json_reply(store_.catalog(call.params, user));
  // "/api/assets/{id}" with GET reads an asset and "/api/assets/{id}/star" with POST stars it; any
  // other shape falls through to the later routes.
  if (path.rfind("/api/assets/", 0) == 0) {
    std::string rest = tail("/api/assets/");
    auto slash = rest.find('/');
    if (slash == std::string::npos && get) return call.json_reply(store_.asset(rest, user));
    if (slash != std::string::npos && rest.substr(slash) == "/star" && post)
      return call.json_reply(store_.star(rest.substr(0, slash), call.body, user));
  }
  if (path.rfind("/api/history/", 0) == 0 && get)
    return call.json_reply(store_.history(tail("/api/history/")));
  if (path == "/api/bulk" && post) {
    require_role("contributor", "edit records");
    return call.json_reply(store_.bulk(call.body, user));
  }
  if (path == "/api/undo" && post) {
    require_role("contributor", "edit records");
    return call.json_reply(store_.undo(call.body, user));
  }
  if (path == "/api/taxonomy") {
    if (get) return call.json_reply(store_.taxonomy());
    if (post) {
      require_role("contributor", "change the vocabulary");
      return call.json_reply(store_.save_term(call.body));
    }
  }
  if (path == "/api/personal") {
    if (get) return call.json_reply(store_.personal(user));
    if (post) return call.json_reply(store_.save_personal(call.body, user));
  }
  if (path == "/api/collections" && post) {
    require_role("contributor", "save searches");
    return call.json_reply(store_.save_collection(call.body, user));
  }
  if (path == "/api/search/assist" && get)
    return call.json_reply(store_.search_assist(param(call.params, "q")));
  if (path == "/api/export/current" && get)
    return call.json_reply(store_.export_current(call.params, user));
  if (path == "/api/export" && get) {
    auto response = json_response(http::status::ok, to_text(store_.export_all(user)));
    response.set(http::field::content_disposition,
                 "attachment; filename=\"zavo-catalog-" + now_iso().substr(0, 10) + ".json\"");
    return call.send(std::move(response));
  }
  if (path == "/api/facets/counts" && get) return call.json_reply(store_.facet_counts());
  if (path == "/api/favorites" && get) return call.json_reply(store_.favorites(user));
  // Deliveries answers with a whole Response or nullopt, in which case routing goes on.
  if (path.rfind("/api/selections", 0) == 0 || path.rfind("/api/exports", 0) == 0)
    if (auto answer = deliveries_->route(
            {call.request.method(), path, call.params, call.body, user, call.studio_user}))
      return call.send(std::move(*answer));
  // Folders may answer later through the callback, which holds the shared Call. Writes are allowed
  // only for contributor and above.
  if (path.rfind("/api/fs/", 0) == 0)
    return folders_->route({path, get, post, &call.params, &call.body,
                            role_rank(user.role) >= role_rank("contributor")},
                           [shared](Response r) { shared->send(std::move(r)); });
  // The rest is "{fileId}/{kind}": "f1/thumbnail" gives id "f1" and kind "thumbnail", and a rest
  // with no slash gives an empty kind and a 404.
  if (path.rfind(Store::kPreviewPath, 0) == 0 && get) {
    std::string rest = tail(Store::kPreviewPath);
    auto slash = rest.find('/');
    std::string kind = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (kind != "thumbnail" && kind != "preview")
      throw ApiError{404, "Preview addresses end in /thumbnail or /preview."};
    return serve_preview(shared, rest.substr(0, slash), kind);
  }
  // At most 500 ids per batch, and any unknown id rejects the whole batch. Non-pictures and
  // missing files are skipped and reported neither as queued nor as cached.
  if (path == "/api/previews/prepare" && post) {
    if (!call.body.contains("fileIds") || !call.body["fileIds"].is_array())
      throw ApiError{400, "Send {\"fileIds\": [...]}."};
    if (call.body["fileIds"].size() > 500) throw ApiError{400, "At most 500 file ids at once."};
    std::vector<FileInfo> files;
    for (auto& id : call.body["fileIds"]) {
      if (!id.is_string()) throw ApiError{400, "File ids are texts."};
      auto file = store_.file(id);
      if (!file) throw ApiError{404, "No file with the id “" + id.get<std::string>() + "”."};
      if (is_picture_format(file->recipe.format) && !file->missing) files.push_back(*file);
    }
    if (options_.test_control) ++control_.prepare_requests;
    // For example, 10 ids with 2 non-pictures and 5 newly queued answer queued 5, cached 3. When
    // offline nothing is queued, so every accepted file is reported as cached.
    int queued = store_.offline() ? 0 : previews_.prepare(files);
    return call.json_reply(
        {{"queued", queued}, {"cached", static_cast<int>(files.size()) - queued}});
  }
  if (path == "/api/previews/promote" && post) {
    const json& b = call.body;
    if (!b.contains("fileId") || !b["fileId"].is_string() || !b.contains("kind") ||
        (b["kind"] != "thumbnail" && b["kind"] != "preview"))
      throw ApiError{400,
                     "Send {\"fileId\", \"kind\": \"thumbnail\" or \"preview\", \"generation\"}."};
    // Only the file's existence is checked here; generation is optional and recorded only for test
    // control.
    if (!store_.file(b["fileId"]))
      throw ApiError{404, "No file with the id “" + b["fileId"].get<std::string>() + "”."};
    if (options_.test_control) {
      std::lock_guard lock(control_.mutex);
      control_.promotions.push_back({{"fileId", b["fileId"]},
                                     {"kind", b["kind"]},
                                     {"generation", b.value("generation", json())}});
    }
    return call.json_reply({{"promoted", previews_.promote(b["fileId"], b["kind"])}});
  }
  // Admin routes first, then duplicates; whatever neither claims ends in the 404 below.
  if (auto answer = route_admin(store_, {path, get, post, call.params, call.body, user}))
    return call.json_reply(*answer);
  if (auto answer = duplicates_->route(post, path, call.params, call.body, user))
    return call.json_reply(*answer);
  throw ApiError{404,
                 "Unknown request " + std::string(call.request.method_string()) + " " + path + "."};
}

void Api::serve_preview(const std::shared_ptr<Call>& shared, const std::string& file_id,
                        const std::string& kind) {
  Call& call = *shared;
  // Prefetch requests go into the lower-priority queue.
  const bool prefetch = call.request["X-Rader-Preview-Priority"] == "prefetch";
  // Reads the whole picture into the body; a stream failure after reading answers 500 instead of
  // sending partial bytes.
  auto respond_image = [](Call& c, const PreviewOutcome& outcome) {
    if (outcome.status != 200) return c.error(outcome.status, outcome.error);
    std::ifstream in(outcome.file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in) return c.error(500, "The preview could not be read.");
    Response response{http::status::ok, 11};
    response.set(http::field::content_type, "image/jpeg");
    response.set(http::field::cache_control, "private, max-age=31536000, immutable");
    response.body() = bytes.str();
    c.send(std::move(response));
  };

  // An injected failure is taken before any lookup, and the lock is released before replying.
  if (options_.test_control) {
    std::unique_lock lock(control_.mutex);
    if (control_.fail_count > 0 && call.path.rfind(control_.fail_prefix, 0) == 0) {
      --control_.fail_count;
      int status = control_.fail_status;
      std::string message = control_.fail_message;
      lock.unlock();
      return call.error(status, message);
    }
  }
  auto file = store_.file(file_id);
  if (!file) throw ApiError{404, "No file with the id “" + file_id + "”."};
  if (!is_picture_format(file->recipe.format))
    throw ApiError{404, "This file has no preview of its own."};
  std::error_code ec;
  // A cache hit needs both the cache's own record and the file on disk, so a deleted cache file is
  // rendered again.
  auto cached = cache_.path(file->id, file->generation, kind);
  if (cache_.has(file->id, kind) && std::filesystem::exists(cached, ec))
    return respond_image(call, {200, {}, cached});
  // Offline, only a cache hit above can answer.
  if (store_.offline())
    throw ApiError{503, "The source folder is offline; only cached previews are available."};
  // The call lives on in the worker's callback until the picture is ready.
  previews_.request(
      *file, kind, prefetch ? kPrefetch : kVisible,
      [shared, respond_image](PreviewOutcome outcome) { respond_image(*shared, outcome); });
}

void Api::login_page(Call& call) {
  // returnTo is cleaned before it is written into the hidden field, and escaped again there.
  std::string return_to = safe_return(param(call.params, "returnTo"));
  std::string options;
  for (auto& u : store_.users()) options += "<option>" + html_escape(u.name) + "</option>";
  std::string failed;
  // atoi gives 0 for a missing or non-numeric wait, so no throttle message is shown.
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
<body><form method="post" action="/login"><h1>Zavo Studio</h1>)" +
      failed + R"(<label>Name <select name="name">)" + options +
      R"(</select></label><label>Sign-in secret <input type="password" name="secret" required autocomplete="current-password"></label>
<input type="hidden" name="returnTo" value=")" +
      html_escape(return_to) + R"("><button type="submit">Sign in</button></form></body></html>
)";
  call.send(std::move(response));
}

void Api::login_form(Call& call) {
  // The form arrives URL-encoded, so "+" means a space in these values.
  Params form = parse_pairs(call.request.body());
  std::string return_to = safe_return(param(form, "returnTo"));
  const User* user = store_.user_by_name(param(form, "name"));
  Response response{http::status::see_other, 11};
  // The throttle is checked before the credentials. A throttled or failed attempt gets a 303 back
  // to /login, with the reason and the re-encoded returnTo in the query.
  if (int wait = sign_ins_.wait_seconds(call.client)) {
    response.set(http::field::location,
                 "/login?wait=" + std::to_string(wait) + "&returnTo=" + query_value(return_to));
  } else if (!user || !constant_time_equal(param(form, "secret"), options_.studio_secret)) {
    sign_ins_.failed(call.client);
    response.set(http::field::location, "/login?failed=1&returnTo=" + query_value(return_to));
  } else {
    sign_ins_.succeeded(call.client);
    call.set_cookies.push_back(std::string(kSessionCookie) + "=" + sessions_.create(user->id) +
                               "; Path=/; HttpOnly; SameSite=Lax");
    // A page that moves on by itself rather than a redirect: a client that follows redirects
    // for the window (the desktop client's local proxy does) would drop the cookie with the
    // redirect's own headers.
    response.result(http::status::ok);
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    // return_to already passed safe_return; escaping keeps it inside the attribute.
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
  // Control bodies must be JSON objects; an empty POST keeps {}.
  if (post && !call.request.body().empty()) {
    body = parse_body(call.request.body());
    if (!body.is_object()) throw ApiError{400, "The request body is not a JSON object."};
  }
  // The lock is held for the rest of the handler, Store, Deliveries and Duplicates calls included.
  std::lock_guard lock(control_.mutex);
  // Counters answer GET and POST alike; every other control path needs POST.
  if (call.path == "/__control/counters") {
    return call.json_reply({{"previewRequests", control_.preview_requests.load()},
                            {"prefetchRequests", control_.prefetch_requests.load()},
                            {"previewInFlight", control_.in_flight.load()},
                            {"maxPreviewInFlight", control_.max_in_flight.load()},
                            {"prepareRequests", control_.prepare_requests.load()},
                            {"promotionCount", control_.promotions.size()},
                            {"promotions", control_.promotions},
                            {"failuresLeft", control_.fail_count},
                            {"offline", store_.offline()}});
  }
  if (!post) throw ApiError{405, "Control changes are POST requests."};
  if (call.path == "/__control/reset") {
    control_.reset_locked();
    // Reset also brings the store back online.
    store_.set_offline(false);
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/fail") {
    // Defaults are one failure with status 503. A value of the wrong JSON type throws from value
    // and becomes a 400 in dispatch.
    int count = body.value("count", 1), status = body.value("status", 503);
    if (count < 0 || count > 100000 || status < 400 || status > 599)
      throw ApiError{400, "“count” must be 0 or more and “status” from 400 to 599."};
    control_.fail_count = count;
    control_.fail_status = status;
    control_.fail_prefix = body.value("path", std::string(Store::kPreviewPath));
    control_.fail_message = body.value("error", std::string("Preview temporarily unavailable."));
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/latency") {
    std::string prefix = body.value("path", std::string());
    int ms = body.value("ms", 0);
    if (prefix.empty() || prefix[0] != '/' || ms < 0 || ms > 60000)
      throw ApiError{400, "Send {\"path\": \"/api/...\", \"ms\": 0 to 60000}."};
    // Zero removes a prefix's delay instead of storing it.
    if (ms == 0)
      control_.latency_ms.erase(prefix);
    else
      control_.latency_ms[prefix] = ms;
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/vocabulary") {
    auto size = store_.grow_vocabulary(body.value("count", 0));
    // The store's error text becomes the 400 message.
    if (!size) throw ApiError{400, size.error()};
    return call.json_reply({{"ok", true}, {"terms", *size}});
  }
  if (call.path == "/__control/storage") {
    if (!body.contains("storagePaused") ||
        !(body["storagePaused"].is_boolean() || body["storagePaused"].is_null()))
      throw ApiError{400, "Send {\"storagePaused\": true, false or null}."};
    // null is passed on as nullopt, true or false as a value.
    store_.force_storage_paused(body["storagePaused"].is_null()
                                    ? std::nullopt
                                    : std::optional<bool>(body["storagePaused"].get<bool>()));
    return call.json_reply({{"ok", true}});
  }
  if (call.path == "/__control/offline") {
    if (!body.contains("offline") || !body["offline"].is_boolean())
      throw ApiError{400, "Send {\"offline\": true} or {\"offline\": false}."};
    store_.set_offline(body["offline"]);
    return call.json_reply({{"ok", true}, {"offline", store_.offline()}});
  }
  // Deliveries and then Duplicates get the remaining control paths before the 404.
  if (auto answer = deliveries_->route_control(call.path, body))
    return call.send(std::move(*answer));
  if (auto answer = duplicates_->control(call.path, body)) return call.json_reply(*answer);
  throw ApiError{404, "Unknown control request " + call.path + "."};
}

}  // namespace zavo::vaultsim
