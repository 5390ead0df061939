/*
 * Holds the API route table and the pipeline answer_api runs for each request under /api.
 * answer_api parses a POST body, finds the first route whose method and path match, identifies the
 * caller unless the route is open to anyone, checks the role, then the body's list caps and number
 * ranges, and only then calls the handler with the shared Call. Handlers refuse by throwing
 * DomainError, which answer_refusal turns into a status. The preview handlers may answer later
 * from a callback that holds the shared Call, keeping it alive.
 */
#include "http/routes.h"

#include <fstream>
#include <sstream>

#include "http/errors.h"
#include "http/request.h"
#include "http/services.h"

namespace zavo::vaultsim {
namespace {

using Shared = std::shared_ptr<Call>;
constexpr auto GET = http::verb::get;
constexpr auto POST = http::verb::post;

// Dereferences call.user unchecked; answer_api sets it before any handler whose route needs more
// than anyone, so only such handlers may rely on it.
const User& caller(const Call& call) {
  return *call.user;
}

// The answer of /api/me and of each successful sign-in or redemption: the caller with the studio
// flag, every user of the store as id, name and role, and the studio settings including the idle
// minutes.
json me(const Services& s, const User& user, bool studio_user) {
  json users = json::array();
  for (auto& u : s.store.users())
    users.push_back({{"id", u.id}, {"name", u.name}, {"role", u.role}});
  return {{"user",
           {{"id", user.id}, {"name", user.name}, {"role", user.role}, {"studio", studio_user}}},
          {"users", users},
          {"studio",
           {{"enabled", s.options.studio},
            {"name", "Zavo Studio"},
            {"idleMinutes", s.options.idle_minutes}}}};
}

// Who is asking: the signed-in member in studio mode; otherwise the chosen sample user, or the
// default one.
const User* identify(Services& s, Call& call) {
  // Studio mode knows callers only by session: the token from the session cookie is looked up with
  // touch true for POST requests and false otherwise.
  if (s.options.studio) {
    std::string token = cookie(call.request, kSessionCookie);
    bool touch = call.is_post();
    auto user_id = token.empty() ? std::nullopt : s.sessions.user(token, touch);
    // An absent cookie or an unknown session gives nullptr, which answer_api answers as 401 with
    // login set.
    if (!user_id) return nullptr;
    call.studio_user = true;
    return s.store.user_by_id(*user_id);
  }
  // Outside studio mode the cookie names a sample user by id; an absent or unknown id falls back
  // to the default user.
  if (auto* u = s.store.user_by_id(cookie(call.request, kLocalUserCookie))) return u;
  return &s.store.default_user();
}

// The chosen sample user's cookie, kept across restarts of the browser or the window: without it
// a restart would fall back to the default user, an administrator, and widen the person's role.
std::string local_user_cookie(const User& user) {
  // Max-Age 31536000 seconds is 365 days.
  return std::string(kLocalUserCookie) + "=" + user.id +
         "; Path=/; HttpOnly; SameSite=Lax; Max-Age=31536000";
}

// Refuses as not_found with the method and path, e.g. "Unknown request GET /api/nope.".
[[noreturn]] void unknown(const Call& call) {
  refuse(Refusal::not_found,
         "Unknown request " + std::string(call.request.method_string()) + " " + call.path + ".");
}

// --- Signing in ---------------------------------------------------------------------------------

void sign_in(Services& s, const Shared& shared) {
  Call& call = *shared;
  // Outside studio mode this route answers exactly as an unknown address would.
  if (!s.options.studio) unknown(call);
  // A throttled client gets 429 built here with a Retry-After header; a refusal would pass through
  // answer_refusal, which sets only the status and message.
  if (int wait = s.sign_ins.wait_seconds(call.client)) {
    auto response = json_response(http::status::too_many_requests,
                                  to_text({{"error", too_many_failures(wait)}}));
    response.set(http::field::retry_after, std::to_string(wait));
    return call.send(std::move(response));
  }
  std::string name = call.body.value("name", "");
  std::string secret = call.body.value("secret", "");
  const User* user = s.store.user_by_name(name);
  // An unknown name and a wrong secret give the same refusal and both count as failures; every
  // member is checked against the one studio secret from the options.
  if (!user || !constant_time_equal(secret, s.options.studio_secret)) {
    s.sign_ins.failed(call.client);
    refuse(Refusal::unsigned_in, "The name or the sign-in secret is not right.");
  }
  s.sign_ins.succeeded(call.client);
  // The session cookie has no Max-Age, so the browser keeps it only for its own session, unlike
  // the local user cookie.
  call.set_cookies.push_back(std::string(kSessionCookie) + "=" + s.sessions.create(user->id) +
                             "; Path=/; HttpOnly; SameSite=Lax");
  call.json_reply(me(s, *user, true));
}

void redeem(Services& s, const Shared& shared) {
  Call& call = *shared;
  // Codes are guessed no faster than secrets.
  if (int wait = s.sign_ins.wait_seconds(call.client))
    refuse(Refusal::too_many, too_many_failures(wait));
  try {
    User guest = s.store.redeem_invitation(call.body);
    s.sign_ins.succeeded(call.client);
    // In studio mode the guest gets a session; otherwise the guest becomes the local sample user
    // through its cookie.
    if (s.options.studio)
      call.set_cookies.push_back(std::string(kSessionCookie) + "=" + s.sessions.create(guest.id) +
                                 "; Path=/; HttpOnly; SameSite=Lax");
    else
      call.set_cookies.push_back(local_user_cookie(guest));
    call.json_reply(me(s, guest, s.options.studio));
  } catch (const DomainError& e) {
    // Only forbidden refusals count as failed attempts, so a malformed body does not add to the
    // throttle; the rethrow lets answer_refusal still answer.
    if (e.refusal == Refusal::forbidden) s.sign_ins.failed(call.client);
    throw;
  }
}

void log_out(Services& s, const Shared& call) {
  // The session is ended only in studio mode, but the session cookie is expired with Max-Age=0 in
  // both modes.
  if (s.options.studio) s.sessions.end(cookie(call->request, kSessionCookie));
  call->set_cookies.push_back(std::string(kSessionCookie) +
                              "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
  call->json_reply({{"ok", true}});
}

void switch_user(Services& s, const Shared& shared) {
  Call& call = *shared;
  // Studio identities come from sessions, so the local switch is refused there.
  if (s.options.studio)
    refuse(Refusal::forbidden, "Switching user needs signing out and in again.");
  // Checked first, so call.body["name"] below is already known to be a string.
  if (!call.body.contains("name") || !call.body["name"].is_string())
    refuse(Refusal::invalid, "Name the user to switch to: {\"name\": …}.");
  const User* next = s.store.user_by_name(call.body["name"]);
  if (!next)
    refuse(Refusal::not_found,
           "There is no user named “" + call.body["name"].get<std::string>() + "”.");
  call.set_cookies.push_back(local_user_cookie(*next));
  call.json_reply(me(s, *next, false));
}

// --- Previews -----------------------------------------------------------------------------------

// Answers with the picture `outcome` names, or with its refusal.
void send_picture(Call& call, const PreviewOutcome& outcome, const char* cache_control,
                  const std::string& unreadable) {
  // A refused outcome is answered with its refusal's status and its error text.
  if (outcome.refusal) return call.error(status_of(*outcome.refusal), outcome.error);
  std::ifstream in(outcome.file, std::ios::binary);
  std::stringstream bytes;
  // Reads the whole file into memory; a file that could not be opened leaves in failed, answered
  // as 500 with the text in unreadable.
  bytes << in.rdbuf();
  if (!in) return call.error(500, unreadable);
  // 11 is HTTP/1.1 in Beast's version numbering.
  Response response{http::status::ok, 11};
  response.set(http::field::content_type, "image/jpeg");
  response.set(http::field::cache_control, cache_control);
  response.body() = bytes.str();
  call.send(std::move(response));
}

void serve_preview(Services& s, const Shared& shared) {
  Call& call = *shared;
  const std::string& file_id = call.args[0];
  const std::string& kind = call.args[1];
  if (kind != "thumbnail" && kind != "preview")
    refuse(Refusal::not_found, "Preview addresses end in /thumbnail or /preview.");
  // Only the exact header value prefetch picks kPrefetch; any other value or none picks kVisible.
  const bool prefetch = call.request["X-Rader-Preview-Priority"] == "prefetch";
  // Captures nothing, so it can be copied into the worker's callback below; the answer may be
  // cached privately for a year as immutable.
  auto respond_image = [](Call& c, const PreviewOutcome& outcome) {
    send_picture(c, outcome, "private, max-age=31536000, immutable",
                 "The preview could not be read.");
  };

  // With test control on, while fail_count is above zero, each preview whose path starts with
  // fail_prefix uses up one count and answers with the configured status and message.
  if (s.options.test_control) {
    std::unique_lock lock(s.control.mutex);
    if (s.control.fail_count > 0 && call.path.rfind(s.control.fail_prefix, 0) == 0) {
      --s.control.fail_count;
      int status = s.control.fail_status;
      std::string message = s.control.fail_message;
      // Status and message are copied first so the mutex is released before the answer is sent.
      lock.unlock();
      return call.error(status, message);
    }
  }
  auto file = s.store.file(file_id);
  if (!file) refuse(Refusal::not_found, "No file with the id “" + file_id + "”.");
  // Files whose format is not a picture are refused as not found.
  if (!is_picture_format(file->recipe.format))
    refuse(Refusal::not_found, "This file has no preview of its own.");
  std::error_code ec;
  auto cached = s.cache.path(file->id, file->generation, kind);
  // The cache answers only when it records the kind and the generation-specific path exists; the
  // error_code form of exists does not throw.
  if (s.cache.has(file->id, kind) && std::filesystem::exists(cached, ec))
    return respond_image(call, {std::nullopt, {}, cached});
  // Checked after the cache, so cached previews are still served while the source folder is
  // offline.
  if (s.store.offline())
    refuse(Refusal::unavailable,
           "The source folder is offline; only cached previews are available.");
  // The call lives on in the worker's callback until the picture is ready.
  s.previews.request(
      *file, kind, prefetch ? kPrefetch : kVisible,
      [shared, respond_image](PreviewOutcome outcome) { respond_image(*shared, outcome); });
}

void prepare_previews(Services& s, const Shared& shared) {
  Call& call = *shared;
  if (!call.body.contains("fileIds") || !call.body["fileIds"].is_array())
    refuse(Refusal::invalid, "Send {\"fileIds\": [...]}.");
  std::vector<FileInfo> files;
  for (auto& id : call.body["fileIds"]) {
    if (!id.is_string()) refuse(Refusal::invalid, "File ids are texts.");
    auto file = s.store.file(id);
    if (!file) refuse(Refusal::not_found, "No file with the id “" + id.get<std::string>() + "”.");
    // Non-picture and missing files are dropped silently and counted in neither total.
    if (is_picture_format(file->recipe.format) && !file->missing) files.push_back(*file);
  }
  if (s.options.test_control) ++s.control.prepare_requests;
  // Offline, nothing is queued; cached is every kept file not queued, e.g. 5 kept and 3 queued
  // give cached 2.
  int queued = s.store.offline() ? 0 : s.previews.prepare(files);
  call.json_reply({{"queued", queued}, {"cached", static_cast<int>(files.size()) - queued}});
}

void promote_preview(Services& s, const Shared& shared) {
  const json& b = shared->body;
  // kind must be exactly thumbnail or preview; generation is optional and only recorded for test
  // control, as null when absent.
  if (!b.contains("fileId") || !b["fileId"].is_string() || !b.contains("kind") ||
      (b["kind"] != "thumbnail" && b["kind"] != "preview"))
    refuse(Refusal::invalid,
           "Send {\"fileId\", \"kind\": \"thumbnail\" or \"preview\", \"generation\"}.");
  if (!s.store.file(b["fileId"]))
    refuse(Refusal::not_found, "No file with the id “" + b["fileId"].get<std::string>() + "”.");
  if (s.options.test_control) {
    std::lock_guard lock(s.control.mutex);
    s.control.promotions.push_back({{"fileId", b["fileId"]},
                                    {"kind", b["kind"]},
                                    {"generation", b.value("generation", json())}});
  }
  shared->json_reply({{"promoted", s.previews.promote(b["fileId"], b["kind"])}});
}

// --- Folders, deliveries and duplicate review -------------------------------------------------

void folder_preview(Services& s, const Shared& shared) {
  // The preview is made asynchronously; the callback holds shared so the Call outlives this
  // handler, and the answer may be cached for 60 seconds only.
  s.folders->preview(param(shared->params, "path"), [shared](PreviewOutcome outcome) {
    send_picture(*shared, outcome, "private, max-age=60",
                 "The preview of " + param(shared->params, "path") + " could not be read.");
  });
}

void download_export(Services& s, const Shared& c) {
  // download refuses through exceptions before any response is built.
  auto download = s.deliveries->exports().download(param(c->params, "id"), caller(*c));
  Response response{http::status::ok, 11};
  response.set(http::field::content_type, "application/zip");
  response.set(http::field::content_disposition, "attachment; filename=\"" + download.name + "\"");
  response.set(http::field::cache_control, "no-store");
  // The body stays empty; the file's path goes in kSendFileHeader instead.
  response.set(kSendFileHeader, download.file.string());
  c->send(std::move(response));
}

// The body of a change to duplicate review, refused unless it is a JSON object.
const json& object_body(const Call& call) {
  // check_limits skips bodies that are not objects, so the duplicate handlers need this check of
  // their own.
  if (!call.body.is_object()) refuse(Refusal::invalid, "The request body is not a JSON object.");
  return call.body;
}

// A handler that answers with `expression`, which may name the services `s`, the caller `user`,
// the query `params`, the `body` and the path's `args`.
#define REPLY(expression)                                            \
  []([[maybe_unused]] Services& s, const Shared& c) {                \
    [[maybe_unused]] const User& user = caller(*c);                  \
    [[maybe_unused]] const Params& params = c->params;               \
    [[maybe_unused]] const json& body = c->body;                     \
    [[maybe_unused]] const std::vector<std::string>& args = c->args; \
    c->json_reply(expression);                                       \
  }

std::vector<Route> make_routes() {
  // Local names keep each row of the table short.
  constexpr Role anyone = Role::anyone, viewer = Role::viewer, contributor = Role::contributor,
                 librarian = Role::librarian, admin = Role::admin;
  std::vector<Route> routes = {
      // Signing in and out.
      {POST, "/api/login", anyone, "sign in", sign_in},
      {POST, "/api/invitations/redeem", anyone, "redeem invitations", redeem},
      {POST, "/api/logout", anyone, "sign out", log_out},
      {GET, "/api/me", viewer, "", REPLY(me(s, user, c->studio_user))},
      {POST, "/api/me", viewer, "switch user", switch_user},
      {POST, "/api/session/activity", viewer, "keep a session",
       [](Services& s, const Shared& c) {
         // This POST route needs a viewer, so identify has already looked up the session with
         // touch true; the handler only answers.
         c->json_reply({{"ok", true}, {"idleMinutes", s.options.idle_minutes}});
       }},

      // The catalog and its records.
      {GET, "/api/status", viewer, "", REPLY(s.store.status())},
      {GET, "/api/catalog", viewer, "", REPLY(s.store.catalog(params, user))},
      {GET, "/api/assets/*", viewer, "", REPLY(s.store.asset(args[0], user))},
      {POST, "/api/assets/*/star", viewer, "star records",
       REPLY(s.store.star(args[0], body, user))},
      {GET, "/api/history/*", viewer, "", REPLY(s.store.history(args[0]))},
      {POST,
       "/api/bulk",
       contributor,
       "edit records",
       REPLY(s.store.bulk(body, user)),
       {{"items", 500}}},
      {POST, "/api/undo", contributor, "edit records",
       REPLY(s.store.undo(body, user, is_steward(user.role)))},
      {GET, "/api/taxonomy", viewer, "", REPLY(s.store.taxonomy())},
      {POST, "/api/taxonomy", contributor, "change the vocabulary",
       REPLY(s.store.save_term(body, user, is_steward(user.role)))},
      {GET, "/api/personal", viewer, "", REPLY(s.store.personal(user))},
      {POST,
       "/api/personal",
       viewer,
       "keep preferences",
       REPLY(s.store.save_personal(body, user)),
       {{"recents", 50}, {"basket", 1000}}},
      {POST, "/api/collections", contributor, "save searches",
       REPLY(s.store.save_collection(body, user))},
      {GET, "/api/search/assist", viewer, "", REPLY(s.store.search_assist(param(params, "q")))},
      {GET, "/api/export/current", viewer, "", REPLY(s.store.export_current(params, user))},
      {GET, "/api/export", viewer, "",
       [](Services& s, const Shared& c) {
         // The file name takes the first ten characters of now_iso().
         auto response = json_response(http::status::ok, to_text(s.store.export_all(caller(*c))));
         response.set(http::field::content_disposition,
                      "attachment; filename=\"zavo-catalog-" + now_iso().substr(0, 10) + ".json\"");
         c->send(std::move(response));
       }},
      {GET, "/api/facets/counts", viewer, "", REPLY(s.store.facet_counts())},
      {GET, "/api/favorites", viewer, "", REPLY(s.store.favorites(user))},

      // Previews.
      {GET, "/api/quick-preview/*/*", viewer, "", serve_preview},
      {POST,
       "/api/previews/prepare",
       viewer,
       "prepare previews",
       prepare_previews,
       {{"fileIds", 500}}},
      {POST, "/api/previews/promote", viewer, "prepare previews", promote_preview},
      {GET, "/api/previews/status", viewer, "", REPLY(s.store.previews_status())},

      // Selections and deliveries.
      {GET, "/api/selections", viewer, "", REPLY(s.deliveries->selections().list(user))},
      {POST, "/api/selections/save", viewer, "save selections",
       REPLY(s.deliveries->selections().save(body, user))},
      {GET, "/api/selections/open", viewer, "",
       REPLY(s.deliveries->selections().open(param(params, "id"), user))},
      {POST, "/api/selections/change", viewer, "change selections",
       REPLY(s.deliveries->selections().change(body, user))},
      {GET, "/api/exports", viewer, "", REPLY(s.deliveries->exports().list(user))},
      {POST, "/api/exports/create", viewer, "request deliveries",
       REPLY(s.deliveries->exports().create(body, user))},
      {GET, "/api/exports/preflight", viewer, "",
       REPLY(s.deliveries->exports().preflight(param(params, "ids"), user))},
      {POST, "/api/exports/cancel", viewer, "cancel deliveries",
       REPLY(s.deliveries->exports().cancel(body, user))},
      {POST, "/api/exports/open", viewer, "open deliveries",
       REPLY(s.deliveries->exports().open(body, user, c->studio_user))},
      {POST, "/api/exports/remove", viewer, "remove deliveries",
       REPLY(s.deliveries->exports().remove(body, user))},
      {GET, "/api/exports/download", viewer, "", download_export},

      // The folder browser.
      {GET, "/api/fs/roots", viewer, "", REPLY(s.folders->roots_json())},
      {GET, "/api/fs/list", viewer, "", REPLY(s.folders->list(param(params, "path")))},
      {GET, "/api/fs/preview", viewer, "", folder_preview},
      {POST, "/api/fs/ingest", contributor, "bring files into the catalog",
       REPLY(s.folders->ingest(
           body, [&s](const std::vector<IngestFile>& files) { return s.store.ingest(files); }))},

      // Vocabulary and saved-search administration.
      {GET, "/api/vocabulary/usage", viewer, "",
       REPLY(s.store.vocabulary_usage(param(params, "id")))},
      {GET, "/api/vocabulary/history", librarian, "see vocabulary changes",
       REPLY(s.store.vocabulary_history())},
      {POST, "/api/vocabulary/change", librarian, "rename or merge vocabulary terms",
       REPLY(s.store.vocabulary_change(body, user))},
      {POST, "/api/vocabulary/undo", librarian, "undo vocabulary changes",
       REPLY(s.store.vocabulary_undo(body, user))},
      {GET, "/api/collections/trash", librarian, "see deleted saved searches",
       REPLY(s.store.collections_trash())},
      {POST, "/api/collections/manage", librarian, "manage shared saved searches",
       REPLY(s.store.manage_collection(body, user))},

      // Studio operations and team access.
      {GET, "/api/operations", viewer, "", REPLY(s.store.operations(is_steward(user.role)))},
      {POST, "/api/operations", librarian, "steer processing",
       REPLY(s.store.operations_action(body, user))},
      {POST, "/api/sidecars", librarian, "export metadata sidecars",
       REPLY(s.store.export_sidecars())},
      {GET, "/api/members", admin, "manage team access", REPLY(s.store.members())},
      {POST, "/api/members", admin, "manage team access", REPLY(s.store.save_member(body, user))},
      {GET, "/api/invitations", admin, "manage invitations", REPLY(s.store.invitations())},
      {POST, "/api/invitations", admin, "manage invitations",
       REPLY(s.store.create_invitation(body, user))},
      {POST, "/api/invitations/revoke", admin, "revoke invitations",
       REPLY(s.store.revoke_invitation(body, user))},
      {GET, "/api/downloads/status", admin, "see team downloads",
       REPLY((json{{"configured", false}}))},
      {GET, "/api/setup", admin, "change the administrator setup", REPLY(s.store.setup())},
      {POST, "/api/setup", admin, "change the administrator setup",
       REPLY(s.store.save_setup(body, user))},

      // Duplicate review, recovery and purge.
      {GET, "/api/duplicates", viewer, "", REPLY(s.duplicates->relink_list())},
      {GET, "/api/duplicates/exact", viewer, "",
       REPLY(s.duplicates->exact(param(params, "minimum"), param(params, "offset"),
                                 param(params, "scope")))},
      {GET, "/api/duplicates/near", viewer, "",
       REPLY(s.duplicates->near(param(params, "offset"), param(params, "reviewed")))},
      {POST, "/api/duplicates/near", contributor, "record comparison decisions",
       REPLY(s.duplicates->decide(object_body(*c), user))},
      {POST, "/api/relink", librarian, "reconnect records",
       REPLY(s.duplicates->relink(object_body(*c), user))},
      {POST,
       "/api/duplicates/remove",
       admin,
       "remove, restore or purge files",
       REPLY(s.duplicates->remove(object_body(*c), user)),
       {{"fileIds", Duplicates::kMaxRemoval}},
       {{"keep", 1, 2}}},
      {POST, "/api/duplicates/near/retire-preview", admin, "remove, restore or purge files",
       REPLY(s.duplicates->retire_preview(object_body(*c), user))},
      {POST, "/api/duplicates/near/retire", admin, "remove, restore or purge files",
       REPLY(s.duplicates->retire(object_body(*c), user))},
      {POST, "/api/duplicates/restore", admin, "remove, restore or purge files",
       REPLY(s.duplicates->restore(object_body(*c), user))},
      {GET, "/api/duplicates/operations", admin, "remove, restore or purge files",
       REPLY(s.duplicates->operations())},
      {GET, "/api/duplicates/recovery", admin, "remove, restore or purge files",
       REPLY(s.duplicates->recovery_copies(param(params, "id")))},
      {GET, "/api/purge", admin, "remove, restore or purge files",
       REPLY(s.duplicates->purge_overview())},
      {POST, "/api/purge/preview", admin, "remove, restore or purge files",
       REPLY(s.duplicates->purge_preview(object_body(*c), user))},
      {POST, "/api/purge/apply", admin, "remove, restore or purge files",
       REPLY(s.duplicates->purge_apply(object_body(*c), user))},
      {GET, "/api/purge/operation", admin, "remove, restore or purge files",
       REPLY(s.duplicates->purge_job(param(params, "id")))},
  };
  return routes;
}

#undef REPLY

// Walks both strings segment by segment, each segment keeping its leading '/'; args is cleared
// first because find_route reuses it across routes.
bool matches(std::string_view pattern, std::string_view path, std::vector<std::string>& args) {
  args.clear();
  while (true) {
    auto p_end = pattern.find('/', 1), q_end = path.find('/', 1);
    std::string_view p_seg = pattern.substr(0, p_end), q_seg = path.substr(0, q_end);
    if (p_seg == "/*") {
      if (q_seg.size() < 2) return false;
      args.emplace_back(q_seg.substr(1));
    } else if (p_seg != q_seg) {
      return false;
    }
    if (p_end == std::string_view::npos || q_end == std::string_view::npos) return p_end == q_end;
    pattern.remove_prefix(p_end);
    path.remove_prefix(q_end);
  }
}

// The checks of the body every route may declare, before its handler runs.
void check_limits(const Route& route, const json& body) {
  // GET bodies stay null and non-object bodies are left to their handlers, so neither is checked
  // here.
  if (!body.is_object()) return;
  for (auto& cap : route.lists) {
    auto it = body.find(std::string(cap.member));
    // Counts array entries: 501 fileIds against a cap of 500 are refused; a member that is absent
    // or not an array passes.
    if (it != body.end() && it->is_array() && it->size() > cap.most)
      refuse(Refusal::invalid, "“" + std::string(cap.member) + "” lists at most " +
                                   std::to_string(cap.most) + " entries.");
  }
  for (auto& range : route.numbers) {
    auto it = body.find(std::string(range.member));
    // A null member counts as absent; any other value must pass whole_number within low and high,
    // e.g. keep from 1 to 2.
    if (it != body.end() && !it->is_null() && !whole_number(*it, range.low, range.high))
      refuse(Refusal::invalid, "“" + std::string(range.member) + "” must be a whole number from " +
                                   std::to_string(range.low) + " to " + std::to_string(range.high) +
                                   ".");
  }
}

}  // namespace

const std::vector<Route>& api_routes() {
  // A function-local static: built once on first call, and its initialisation is thread-safe in
  // C++11 and later.
  static const std::vector<Route> routes = make_routes();
  return routes;
}

std::optional<std::pair<const Route*, std::vector<std::string>>> find_route(
    http::verb method, const std::string& path) {
  // Reused across routes; the matching route's args are moved out.
  std::vector<std::string> args;
  for (auto& route : api_routes())
    if (route.method == method && matches(route.path, path, args))
      return std::pair{&route, std::move(args)};
  return std::nullopt;
}

void answer_api(Services& s, const Shared& shared) {
  Call& call = *shared;
  if (call.is_post()) {
    const std::string& text = call.request.body();
    // An empty POST body becomes {} so handlers and check_limits see an object.
    if (text.empty()) {
      call.body = json::object();
    } else {
      std::string type(call.request[http::field::content_type]);
      // Only a prefix test, so application/json; charset=utf-8 is accepted.
      if (type.rfind("application/json", 0) != 0)
        refuse(Refusal::unsupported,
               "Changes must be sent as JSON (Content-Type: application/json).");
      call.body = parse_body(text);
    }
  }
  auto found = find_route(call.request.method(), call.path);
  // Unmatched paths also identify the caller, so a caller without a session gets 401 before
  // learning a path is unknown.
  if (!found || found->first->minimum != Role::anyone) {
    call.user = identify(s, call);
    if (!call.user)
      return call.json_reply({{"error", "Sign in to continue."}, {"login", true}},
                             http::status::unauthorized);
  }
  if (!found) unknown(call);
  const Route& route = *found->first;
  call.args = std::move(found->second);
  // call.user is null only for routes open to anyone, which skip the role check.
  if (call.user && !holds_role(call.user->role, route.minimum))
    refuse(Refusal::forbidden,
           "Your role (" + call.user->role + ") cannot " + std::string(route.action) + ".");
  check_limits(route, call.body);
  // The handler may answer now or later; what it throws now reaches answer_refusal through the
  // caller.
  route.handler(s, shared);
}

void answer_refusal(Call& call, std::exception_ptr error) {
  try {
    // Rethrown to dispatch on the exception's type; json::exception must come before
    // std::exception, from which it derives.
    std::rethrow_exception(error);
  } catch (const DomainError& e) {
    call.error(status_of(e.refusal), e.message);
  } catch (const json::exception&) {
    // Any JSON access error, such as get on a member of the wrong type, answers 400 with one fixed
    // message.
    call.error(400, "The request does not have the expected shape.");
  } catch (const std::exception& e) {
    // The message includes what() of the failure.
    call.error(500, std::string("The server failed: ") + e.what());
  }
}

}  // namespace zavo::vaultsim
