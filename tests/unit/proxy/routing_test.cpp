// The proxy's pure decisions: which paths are forwarded, where they go, and what counts as the
// window's own address.
#include <gtest/gtest.h>

#include "forward.h"
#include "request_checks.h"
#include "ui_files.h"

using namespace zavo::proxy;

// The table pins exact matching: "/healthz" and "/login" are forwarded only as the whole path, and
// "/api/" only when at least one more character follows it, so "/api//" counts but "/api/" does
// not. Trailing slashes, other letter case and longer names ("/apix/a", "/healthzz") are all
// refused.
TEST(routing_test, forwarded_paths) {
  const std::pair<const char*, bool> cases[] = {
      {"/api/x", true},     {"/api/", false},     {"/api", false},   {"/healthz", true},
      {"/healthz/", false}, {"/apix/a", false},   {"/API/x", false}, {"/", false},
      {"/api//", true},     {"/healthzz", false}, {"/login", true},  {"/login/", false},
      {"/loginx", false},
  };
  for (auto [path, forwarded] : cases) EXPECT_EQ(is_forwarded_path(path), forwarded) << path;
}

// Trailing slashes of the upstream are dropped before the target is appended, so "///" collapses
// to a single joining slash. The target, query included, is copied unchanged, and an empty target
// still yields one slash.
TEST(routing_test, target_url_joins_without_doubling_slashes) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"http://v:4317", "/healthz", "http://v:4317/healthz"},
      {"http://v:4317///", "/healthz", "http://v:4317/healthz"},
      {"http://v/base/", "/api/a?x=%2F&x=", "http://v/base/api/a?x=%2F&x="},
      {" http://v ", "/api/a", " http://v /api/a"},  // white space is not trimmed here
      {"http://v", "", "http://v/"},
  };
  for (auto [upstream, target, url] : cases) EXPECT_EQ(target_url(upstream, target), url);
}

// An authority must end in exactly ":1420": a missing port or "14200" fails. The host is compared
// without regard to case ("LocalHost"). An origin must use the http scheme and match in full, so
// the opaque "null" and a host that only starts with the right address are refused.
TEST(routing_test, own_addresses_only) {
  EXPECT_TRUE(is_own_authority("127.0.0.1:1420", 1420));
  EXPECT_TRUE(is_own_authority("LocalHost:1420", 1420));
  EXPECT_FALSE(is_own_authority("127.0.0.1", 1420));
  EXPECT_FALSE(is_own_authority("127.0.0.1:14200", 1420));
  EXPECT_FALSE(is_own_authority("vault.example:1420", 1420));
  EXPECT_TRUE(is_own_origin("http://127.0.0.1:1420", 1420));
  EXPECT_FALSE(is_own_origin("https://127.0.0.1:1420", 1420));
  EXPECT_FALSE(is_own_origin("null", 1420));
  EXPECT_FALSE(is_own_origin("http://127.0.0.1:1420.evil.example", 1420));
}

// Names match without regard to case but only in full: "x-te" and "trailers" merely contain or
// extend a listed name and are not connection-scoped.
TEST(routing_test, connection_scoped_names_in_any_case) {
  for (const char* name : {"Connection", "keep-alive", "Proxy-Authenticate", "proxy-authorization",
                           "Proxy-Connection", "TE", "trailer", "Transfer-Encoding", "UPGRADE"}) {
    EXPECT_TRUE(is_connection_scoped(name)) << name;
  }
  for (const char* name : {"host", "cookie", "content-length", "x-te", "trailers"}) {
    EXPECT_FALSE(is_connection_scoped(name)) << name;
  }
}

// The extension is matched without regard to case ("APP.JS"). A dot in a directory name is no
// extension, so "dir.d/file" falls back to the octet-stream default, like a name with no dot.
TEST(routing_test, content_types_by_extension) {
  EXPECT_EQ(content_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("APP.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("service-worker.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("a.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("README"), "application/octet-stream");
  EXPECT_EQ(content_type_for("dir.d/file"), "application/octet-stream");
}

// Percent-encoded dots ("%2e", "%2E") count as dots, and "." and ".." segments are resolved before
// routing. So "/api/../__control/offline" starts with "/api/" but is not forwarded, and "/api/.."
// climbs to "/". A segment that only starts with dots, such as "..x", is kept as a name.
TEST(routing_test, routes_on_the_path_with_dot_segments_resolved) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/api/a/./b/../c", "/api/a/c", true},
      {"/api/../__control/offline", "/__control/offline", false},
      {"/api/x/../../healthz", "/healthz", true},
      {"/api/%2e%2e/__control", "/__control", false},
      {"/api/.%2E/x", "/x", false},
      {"/api/%2E/x", "/api/x", true},
      {"/api/..", "/", false},
      {"/api//", "/api//", true},
      {"/api/x/.", "/api/x/", true},
      {"/api/..x", "/api/..x", true},
  };
  // Both checks run on the same raw path, so a resolved form and its routing decision can be read
  // side by side in a failure.
  for (auto [raw, resolved, forwarded] : cases) {
    EXPECT_EQ(without_dot_segments(raw), resolved) << raw;
    EXPECT_EQ(routes_to_forwarder(raw), forwarded) << raw;
  }
}
