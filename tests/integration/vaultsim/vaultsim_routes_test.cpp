// The route table: every changing route names its lowest role, the table refuses every role
// below it before the handler runs (in studio mode too, where only the session says who asks),
// every route reaches a handler that knows it, and the checks the table declares (list caps,
// number ranges) hold.
#include <set>

#include "http/routes.h"
#include "vaultsim_client.h"

namespace zavo::vaultsim::test {
namespace {

using Headers = std::map<std::string, std::string>;

// The sample library's members, one per role: id and name.
const std::map<Role, std::pair<std::string, std::string>> kMemberOf = {
    {Role::viewer, {"u-noor", "Noor Haddad"}},
    {Role::contributor, {"u-tomasz", "Tomasz Wren"}},
    {Role::reviewer, {"u-ines", "Ines Calder"}},
    {Role::librarian, {"u-ravi", "Ravi Okafor"}},
    {Role::admin, {"u-elena", "Elena Marsh"}}};

Headers as(Role role) {
  return {{"Cookie", "zavo_local_user=" + kMemberOf.at(role).first}};
}

Role next_role(Role role) {
  return static_cast<Role>(static_cast<int>(role) + 1);
}

// The route's path with each "*" segment filled in.
std::string target(const Route& route) {
  std::string path(route.path);
  std::vector<std::string> fill = {"ast-000001", "thumbnail"};
  std::size_t next = 0;
  for (auto star = path.find('*'); star != std::string::npos; star = path.find('*'))
    path.replace(star, 1, fill[std::min(next++, fill.size() - 1)]);
  return path;
}

Reply call(const TestServer& server, const Route& route, const Headers& headers,
           const json& body = json::object()) {
  return route.changes() ? server.post(target(route), body, headers)
                         : server.get(target(route), headers);
}

Reply call(const TestServer& server, const Route& route, Role role) {
  return call(server, route, as(role));
}

TEST(RouteTableTest, EveryChangingRouteNamesARoleAndOnlySigningInIsOpenToAnyone) {
  const std::set<std::string> open_to_anyone = {"/api/login", "/api/invitations/redeem",
                                                "/api/logout"};
  std::set<std::pair<http::verb, std::string>> seen;
  for (auto& route : api_routes()) {
    const std::string path(route.path);
    EXPECT_TRUE(seen.insert({route.method, path}).second) << path << " is listed twice";
    EXPECT_TRUE(route.method == http::verb::get || route.method == http::verb::post) << path;
    EXPECT_TRUE(route.handler) << path;
    if (!route.changes()) continue;
    EXPECT_TRUE(route.minimum >= Role::anyone && route.minimum <= Role::admin) << path;
    EXPECT_EQ(route.minimum == Role::anyone, open_to_anyone.count(path) == 1)
        << path << " names " << role_text(route.minimum);
    EXPECT_FALSE(route.action.empty()) << path << " says nothing about what its role allows";
  }
}

TEST(RouteTableTest, TheStewardsAndAdministratorsChangesKeepTheirRoles) {
  // The table is the one place roles live; these are the changes the curation and studio pages
  // give to stewards and administrators.
  const std::map<std::string, Role> expected = {
      {"/api/bulk", Role::contributor},
      {"/api/undo", Role::contributor},
      {"/api/taxonomy", Role::contributor},
      {"/api/fs/ingest", Role::contributor},
      {"/api/vocabulary/change", Role::librarian},
      {"/api/vocabulary/undo", Role::librarian},
      {"/api/collections/manage", Role::librarian},
      {"/api/operations", Role::librarian},
      {"/api/sidecars", Role::librarian},
      {"/api/relink", Role::librarian},
      {"/api/members", Role::admin},
      {"/api/invitations", Role::admin},
      {"/api/invitations/revoke", Role::admin},
      {"/api/setup", Role::admin},
      {"/api/duplicates/remove", Role::admin},
      {"/api/duplicates/restore", Role::admin},
      {"/api/purge/apply", Role::admin},
  };
  for (auto& [path, role] : expected) {
    auto found = find_route(http::verb::post, path);
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(found->first->minimum, role) << path;
  }
}

class RouteWalkTest : public ::testing::Test {
 protected:
  TestServer server_;
};

TEST_F(RouteWalkTest, EveryRoleBelowARoutesMinimumIsRefusedBeforeItsHandler) {
  int checked = 0;
  for (auto& route : api_routes()) {
    if (route.minimum <= Role::viewer) continue;
    for (auto role = Role::viewer; role < route.minimum; role = next_role(role)) {
      auto reply = call(server_, route, role);
      EXPECT_EQ(reply.status, 403) << route.path << " as " << role_text(role) << ": " << reply.body;
      EXPECT_NE(reply.error().find("cannot"), std::string::npos) << reply.body;
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

TEST_F(RouteWalkTest, EveryRouteReachesAHandlerThatKnowsIt) {
  for (auto& route : api_routes()) {
    // Signing in and out, and writing sidecars beside every file, are left to their own tests.
    if (route.minimum == Role::anyone || route.path == "/api/sidecars") continue;
    auto reply = call(server_, route, Role::admin);
    EXPECT_EQ(reply.error().find("Unknown request"), std::string::npos)
        << route.path << " " << reply.status << " " << reply.body;
    EXPECT_NE(reply.status, 500) << route.path << " " << reply.body;
  }
}

TEST_F(RouteWalkTest, IdListsAreCappedBeforeAnyOtherWork) {
  // A long list of distinct ids: refused by its length at once, not after comparing every pair
  // for repeats.
  json ids = json::array();
  for (int i = 0; i < 48000; ++i) ids.push_back("f-" + std::to_string(i));
  auto reply =
      server_.post("/api/duplicates/remove", {{"hash", "0"}, {"fileIds", ids}, {"keep", 1}});
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_NE(reply.error().find("at most 100"), std::string::npos) << reply.body;

  json items = json::array();
  for (int i = 0; i < 501; ++i) items.push_back({{"id", "ast-000001"}, {"version", 1}});
  reply = server_.post("/api/bulk", {{"items", items}, {"patch", {{"title", "x"}}}});
  EXPECT_EQ(reply.status, 400);
  EXPECT_NE(reply.error().find("at most 500"), std::string::npos) << reply.body;
}

TEST_F(RouteWalkTest, WholeNumbersOutsideTheirFieldsRangeAreRefusedNotWrapped) {
  auto version = [&] { return server_.get("/api/assets/ast-000002").data["version"]; };
  struct Case {
    const char* what;
    json patch;
  };
  const Case cases[] = {
      {"completion 2^32", {{"completion", 4294967296LL}}},
      {"completion -2^32+100", {{"completion", -4294967196LL}}},
      {"completion 2^64-1", {{"completion", 18446744073709551615ULL}}},
      {"count 2^32+1", {{"subjects", {{{"species", "Dragon"}, {"count", 4294967297LL}}}}}},
      {"count -(2^32+1)", {{"subjects", {{{"species", "Dragon"}, {"count", -4294967297LL}}}}}},
  };
  for (auto& c : cases) {
    json before = version();
    auto reply = server_.post(
        "/api/bulk",
        {{"items", {{{"id", "ast-000002"}, {"version", before}}}}, {"patch", c.patch}});
    EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body;
    EXPECT_EQ(version(), before) << c.what;
  }
  auto reply = server_.post("/api/duplicates/remove",
                            {{"hash", "0"}, {"fileIds", {"f-1-1"}}, {"keep", 4294967297LL}});
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_NE(reply.error().find("“keep”"), std::string::npos) << reply.body;
  reply = server_.post("/api/bulk", {{"items", {{{"id", "ast-000002"}, {"version", version()}}}},
                                     {"patch", {{"completion", 100}}}});
  EXPECT_EQ(reply.status, 200) << "the range's own end is taken: " << reply.body;
}

TEST_F(RouteWalkTest, TheStoredLayoutStaysWithinItsCapAcrossMerges) {
  int version = server_.get("/api/personal").data["version"];
  const std::string chunk(60 * 1024, 'x');
  int accepted = 0;
  for (int i = 0; i < 3; ++i) {
    auto reply = server_.post(
        "/api/personal", {{"version", version}, {"layout", {{"k" + std::to_string(i), chunk}}}});
    if (reply.status == 200) {
      ++accepted, version = reply.data["version"];
    } else {
      EXPECT_EQ(reply.status, 400) << reply.body;
    }
  }
  EXPECT_EQ(accepted, 1);
  auto stored = server_.get("/api/personal").data;
  EXPECT_LE(stored["layout"].dump().size(), 64u * 1024);
  // A key sent as null leaves the layout, making room again.
  auto reply = server_.post("/api/personal",
                            {{"version", version}, {"layout", {{"k0", nullptr}, {"k1", chunk}}}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_FALSE(reply.data["layout"].contains("k0"));
  EXPECT_TRUE(reply.data["layout"].contains("k1"));
}

// --- Studio mode: the caller is whoever their session names ----------------------------------

class StudioRouteWalkTest : public ::testing::Test {
 protected:
  static Options studio() {
    Options options;
    options.studio = true;
    options.studio_secret = "correct horse battery";
    return options;
  }

  // A signed-in session of the sample member holding `role`, sent with a sample-user cookie
  // naming the administrator: in studio mode only the session may say who is asking.
  Headers signed_in(Role role) {
    auto& cookie = sessions_[role];
    if (cookie.empty()) {
      auto reply = server_.post(
          "/api/login", {{"name", kMemberOf.at(role).second}, {"secret", "correct horse battery"}});
      EXPECT_EQ(reply.status, 200) << reply.body;
      EXPECT_EQ(reply.data["user"]["role"], role_text(role)) << reply.body;
      cookie = reply.headers["set-cookie"].substr(0, reply.headers["set-cookie"].find(';'));
    }
    return {{"Cookie", cookie + "; zavo_local_user=" + kMemberOf.at(Role::admin).first}};
  }

  TestServer server_{studio()};
  std::map<Role, std::string> sessions_;
};

TEST_F(StudioRouteWalkTest, EveryRoleBelowARoutesMinimumIsRefusedWhateverElseItSends) {
  int checked = 0;
  for (auto& route : api_routes()) {
    if (route.minimum <= Role::viewer) continue;
    for (auto role = Role::viewer; role < route.minimum; role = next_role(role)) {
      auto reply = call(server_, route, signed_in(role));
      EXPECT_EQ(reply.status, 403) << route.path << " as " << role_text(role) << ": " << reply.body;
      EXPECT_NE(reply.error().find("Your role (" + std::string(role_text(role)) + ") cannot"),
                std::string::npos)
          << route.path << ": " << reply.body;
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

TEST_F(StudioRouteWalkTest, EveryRouteThatNamesARoleAsksStrangersToSignInFirst) {
  // A sample-user cookie alone signs nobody in; neither does a session the server never gave.
  const Headers strangers[] = {
      {}, {{"Cookie", "zavo_local_user=u-elena"}}, {{"Cookie", "zavo_session=made-up"}}};
  for (auto& route : api_routes()) {
    if (route.minimum == Role::anyone) continue;
    for (auto& headers : strangers) {
      auto reply = call(server_, route, headers);
      EXPECT_EQ(reply.status, 401) << route.path << ": " << reply.body;
      EXPECT_EQ(reply.data.value("login", false), true) << route.path << ": " << reply.body;
    }
  }
  // The routes open to anyone answer for themselves rather than asking for a sign-in.
  for (auto& route : api_routes()) {
    if (route.minimum != Role::anyone) continue;
    auto reply = call(server_, route, Headers{});
    EXPECT_FALSE(reply.data.value("login", false)) << route.path << ": " << reply.body;
  }
}

TEST_F(StudioRouteWalkTest, RoutesThatDifferInStudioModeAnswerAsTheStudioNeeds) {
  struct Case {
    const char* what;
    const char* path;
    json body;
    Role role;
    int status;
    const char* error;  // part of the refusal, or "" for a success
  };
  const Case cases[] = {
      {"a member signs in with the studio secret",
       "/api/login",
       {{"name", "Noor Haddad"}, {"secret", "correct horse battery"}},
       Role::anyone,
       200,
       ""},
      {"a wrong secret",
       "/api/login",
       {{"name", "Noor Haddad"}, {"secret", "wrong"}},
       Role::anyone,
       401,
       "not right"},
      {"switching user, even as administrator",
       "/api/me",
       {{"name", "Noor Haddad"}},
       Role::admin,
       403,
       "signing out and in again"},
      {"opening a delivery's staging folder",
       "/api/exports/open",
       {{"id", "exp-1"}},
       Role::admin,
       403,
       "on the studio server"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply =
        server_.post(c.path, c.body, c.role == Role::anyone ? Headers{} : signed_in(c.role));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (*c.error) {
      EXPECT_NE(reply.error().find(c.error), std::string::npos) << reply.body;
    }
  }
  // The session, not the sample-user cookie, names the caller.
  auto me = server_.get("/api/me", signed_in(Role::viewer));
  EXPECT_EQ(me.data["user"]["id"], kMemberOf.at(Role::viewer).first) << me.body;
  EXPECT_EQ(me.data["user"]["studio"], true);

  // Without studio mode there is nothing to sign in to.
  TestServer local;
  auto reply = local.post("/api/login", {{"name", "Noor Haddad"}, {"secret", "x"}});
  EXPECT_EQ(reply.status, 404) << reply.body;
  EXPECT_NE(reply.error().find("Unknown request"), std::string::npos) << reply.body;
}

}  // namespace
}  // namespace zavo::vaultsim::test
