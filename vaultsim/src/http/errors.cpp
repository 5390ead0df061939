/*
 * Turns each Refusal kind into its HTTP status by scanning a fixed table of eleven kind/status
 * pairs.
 */
#include "http/errors.h"

#include <array>
#include <utility>

namespace zavo::vaultsim {
namespace {

constexpr std::array<std::pair<Refusal, int>, 11> kStatusOf = {{
    {Refusal::invalid, 400},
    {Refusal::unsigned_in, 401},
    {Refusal::forbidden, 403},
    {Refusal::not_found, 404},
    {Refusal::conflict, 409},
    {Refusal::gone, 410},
    {Refusal::unsupported, 415},
    {Refusal::unprocessable, 422},
    {Refusal::too_many, 429},
    {Refusal::unavailable, 503},
    {Refusal::failed, 500},
}};

}  // namespace

int status_of(Refusal refusal) {
  for (auto& [r, status] : kStatusOf)
    if (r == refusal) return status;
  // A kind missing from the table answers 500, the same as failed.
  return 500;
}

}  // namespace zavo::vaultsim
