/*
 * Takes every request, wraps its reply so each response carries a Server-Timing header measured
 * from arrival, and splits the target into a decoded path and query pairs. When test control is
 * on, it may count preview requests and hold a request on a timer before dispatch. Dispatch routes
 * to the health check, the test control, the sign-in page or the /api route table, and turns any
 * thrown exception into a refusal. The sign-in form throttles by client, checks the chosen member
 * and the shared studio secret, and answers with a session cookie on a self-refreshing page.
 */
#include "http/api.h"

#include "catalog/records.h"
#include "http/routes.h"
#include "http/test_control.h"
#include "zavo/percent.h"

#include <boost/asio/steady_timer.hpp>

#include <fstream>
#include <sstream>

namespace zavo::vaultsim {
namespace net = boost::asio;

namespace {

// Escapes the five characters that could end element text or a double- or single-quoted attribute,
// so member names and the return path can be placed in the page; every other byte is copied
// unchanged.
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
  // For example "/library" passes, while "", "//evil", "library" and "/a\\b" all fall back to "/".
  bool plain = target.size() >= 1 && target[0] == '/' && target.rfind("//", 0) != 0;
  for (unsigned char c : target)
    if (c < 0x20 || c == 0x7f || c == '\\') plain = false;
  return plain ? target : "/";
}

}  // namespace

Api::Api(net::io_context& ioc, Store& store, RenditionCache& cache, PreviewService& previews,
         const Options& options)
    : s_(ioc, store, cache, previews, options) {}

void Api::handle(Request&& request, Respond respond, const Client& client) {
  auto call = std::make_shared<Call>();
  call->request = std::move(request);
  // The arrival time is taken before any test delay, so Server-Timing includes the time spent
  // waiting on the timer.
  call->respond = [arrived = std::chrono::steady_clock::now(),
                   inner = std::move(respond)](Response r) {
    r.set("Server-Timing", server_timing(arrived));
    inner(std::move(r));
  };
  call->client = client;
  try {
    // A malformed target throws while decoding or parsing, and is answered as a refusal before any
    // counting, delay or routing.
    std::string_view target(call->request.target().data(), call->request.target().size());
    auto question = target.find('?');
    call->path = percent_decode(target.substr(0, question), false);
    if (question != std::string_view::npos) call->params = parse_pairs(target.substr(question + 1));
  } catch (...) {
    return answer_refusal(*call, std::current_exception());
  }

  int delay = 0;
  if (s_.options.test_control) {
    // Previews are counted on arrival, before any delay is applied.
    if (call->path.rfind(Store::kPreviewPath, 0) == 0) s_.control.count_preview(*call);
    delay = s_.control.latency(call->path);
  }
  // A delay of zero or less dispatches at once on this call stack.
  if (delay <= 0) return dispatch(call);
  auto timer = std::make_shared<net::steady_timer>(s_.ioc, std::chrono::milliseconds(delay));
  // The handler captures `call` and `timer`, which keeps both alive until the wait ends, and it
  // captures `this`, so the Api must outlive pending timers. The error code is ignored, so
  // dispatch runs however the wait ends.
  timer->async_wait([this, call, timer](boost::system::error_code) { dispatch(call); });
}

void Api::dispatch(const std::shared_ptr<Call>& shared) {
  Call& call = *shared;
  try {
    // The health check is matched before the test control, /login is served only when the studio
    // option is set, and anything else outside /api/ gets a 404.
    if (call.path == "/healthz") return call.json_reply({{"ok", true}});
    if (s_.options.test_control && call.path.rfind("/__control/", 0) == 0)
      return answer_control(s_, call);
    if (call.path == "/login" && s_.options.studio) {
      if (call.request.method() == http::verb::post) return login_form(call);
      return login_page(call);
    }
    // The route table receives the shared pointer, so the call can outlive this frame.
    if (call.path.rfind("/api/", 0) == 0) return answer_api(s_, shared);
    call.error(404, "Nothing is served at " + call.path + ".");
  } catch (...) {
    answer_refusal(call, std::current_exception());
  }
}

void Api::login_page(Call& call) {
  // The return path is cleaned before it is written into the hidden field, so the form can only
  // post back a path within this site.
  std::string return_to = safe_return(param(call.params, "returnTo"));
  // After a failed attempt the name that was tried stays chosen; only the secret is typed again.
  const std::string tried = param(call.params, "name");
  std::string options;
  for (auto& u : s_.store.users())
    options += std::string(u.name == tried ? "<option selected>" : "<option>") +
               html_escape(u.name) + "</option>";
  std::string failed;
  // A waiting notice takes precedence over the failure notice. atoi yields 0 for a missing or
  // non-numeric value, which shows neither notice.
  if (int wait = std::atoi(param(call.params, "wait").c_str()); wait > 0)
    failed = "<p class=\"error\" role=\"alert\">" + too_many_failures(wait) + "</p>";
  else if (param(call.params, "failed") == "1")
    failed = "<p class=\"error\" role=\"alert\">The name or the sign-in secret is not right.</p>";
  // 11 is the HTTP/1.1 version number used by Boost.Beast responses.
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
  // An unknown name yields null, and the page shown again then carries an empty name.
  const User* user = s_.store.user_by_name(param(form, "name"));
  // The page shown again keeps the member that was chosen and where to go afterwards.
  const std::string again = "&name=" + percent_encode(user ? user->name : std::string()) +
                            "&returnTo=" + percent_encode(return_to);
  Response response{http::status::see_other, 11};
  // The throttle is checked first: while a client must wait, even a right secret only redirects,
  // and nothing is recorded as failed.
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
    // The same escaped path is used in both the refresh target and the fallback link.
    std::string target = html_escape(return_to);
    response.body() =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"0;url=" +
        target + "\"><title>Signed in</title></head><body><a href=\"" + target +
        "\">Continue to the library</a></body></html>\n";
  }
  call.send(std::move(response));
}

}  // namespace zavo::vaultsim
