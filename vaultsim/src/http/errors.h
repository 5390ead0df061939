// Where refusals become HTTP answers: each kind of DomainError has one status.
#pragma once

#include "domain_error.h"

namespace zavo::vaultsim {

int status_of(Refusal refusal);
// The kind of refusal an HTTP status stands for (the older ApiError names its status).
Refusal refusal_of(int status);

}  // namespace zavo::vaultsim
