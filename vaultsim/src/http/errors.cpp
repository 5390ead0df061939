#include "http/errors.h"

#include <array>
#include <utility>

#include "store.h"

namespace zavo::vaultsim {
namespace {

constexpr std::array<std::pair<Refusal, int>, 10> kStatusOf = {{
    {Refusal::invalid, 400},
    {Refusal::unsigned_in, 401},
    {Refusal::forbidden, 403},
    {Refusal::not_found, 404},
    {Refusal::conflict, 409},
    {Refusal::gone, 410},
    {Refusal::unsupported, 415},
    {Refusal::too_many, 429},
    {Refusal::unavailable, 503},
    {Refusal::failed, 500},
}};

}  // namespace

int status_of(Refusal refusal) {
  for (auto& [r, status] : kStatusOf)
    if (r == refusal) return status;
  return 500;
}

Refusal refusal_of(int status) {
  for (auto& [refusal, s] : kStatusOf)
    if (s == status) return refusal;
  if (status == 405) return Refusal::invalid;
  return status >= 500 ? Refusal::failed : Refusal::invalid;
}

ApiError::ApiError(int status_code, std::string text)
    : DomainError{refusal_of(status_code), std::move(text)}, status(status_code) {}

}  // namespace zavo::vaultsim
