// http/ is the server's one HTTP part: the Beast server, the route table, the request context,
// the shared checks, sessions and test control. It alone knows statuses and roles; it calls down
// into the domain folders and turns their refusals into answers.
//
// The vault API's one route table: every request the server answers under /api, with the lowest
// role that may make it. The checks every route shares run here, once, before any handler: who is
// asking and whether their role suffices, the body's shape, id lists within their cap and numbers
// within their range. Domain code refuses with DomainError; only this part turns that into a
// status.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "http/checks.h"
#include "http/server.h"

namespace zavo::vaultsim {

struct Call;
struct Services;

using RouteHandler = void (*)(Services&, const std::shared_ptr<Call>&);

// A list member of the body that may hold at most `most` entries; checked before the handler
// does any work, so that a huge list costs no more than a short one.
struct ListCap {
  std::string_view member;
  std::size_t most;
};

// A whole-number member of the body that must lie from `low` to `high` when present.
struct NumberRange {
  std::string_view member;
  std::int64_t low, high;
};

struct Route {
  // Every route names its lowest role: there is no default, so a route without one does not
  // compile. `action` completes the refusal "Your role (…) cannot {action}.".
  Route(http::verb method, std::string_view path, Role minimum, std::string_view action,
        RouteHandler handler, std::vector<ListCap> lists = {},
        std::vector<NumberRange> numbers = {})
      : method(method),
        path(path),
        minimum(minimum),
        action(action),
        handler(handler),
        lists(std::move(lists)),
        numbers(std::move(numbers)) {}

  http::verb method;
  // Segments separated by "/"; a "*" segment matches any one segment, handed to the handler.
  std::string_view path;
  Role minimum;
  std::string_view action;
  RouteHandler handler;
  std::vector<ListCap> lists;
  std::vector<NumberRange> numbers;

  // Changes are POST requests; everything else only reads.
  bool changes() const { return method == http::verb::post; }
};

// The whole table, in the order it is searched.
const std::vector<Route>& api_routes();

// The route for `method` and `path`, with the segments its "*" matched; nullopt when none.
std::optional<std::pair<const Route*, std::vector<std::string>>> find_route(
    http::verb method, const std::string& path);

// Answers one request under /api through the table. Refusals thrown by any handler, now or later,
// are answered by answer_refusal.
void answer_api(Services& services, const std::shared_ptr<Call>& call);

// Answers `call` with the status and message of the exception in flight (a DomainError, a JSON
// access to a missing or mistyped member, or an unexpected failure).
void answer_refusal(Call& call, std::exception_ptr error);

}  // namespace zavo::vaultsim
