// Where refusals become HTTP answers: each kind of DomainError has one status.
#pragma once

#include "base/domain_error.h"

namespace zavo::vaultsim {

int status_of(Refusal refusal);

}  // namespace zavo::vaultsim
