// How the catalog, the studio and the file services refuse a request: a kind of refusal and a
// sentence for the person who asked. Only the HTTP part of the server turns a kind into a status
// (http/errors.h), so that domain code says what went wrong, not how the web answers it.
#pragma once

#include <string>

namespace zavo::vaultsim {

enum class Refusal {
  invalid,        // the request's content is wrong: missing, malformed or out of range
  unsigned_in,    // nobody is signed in, or the sign-in failed
  forbidden,      // the caller's role or ownership does not allow it
  not_found,      // what the request names does not exist
  conflict,       // the current state does not allow it (stale version, name taken, …)
  gone,           // it existed and no longer does
  unsupported,    // the content type or kind of file is not one this server takes
  unprocessable,  // the content is of a kind this server takes, yet nothing can be made of it
  too_many,       // the caller must wait before trying again
  unavailable,    // a source or service is out of reach for now
  failed,         // the server itself failed
};

struct DomainError {
  Refusal refusal;
  std::string message;
};

[[noreturn]] inline void refuse(Refusal refusal, const std::string& message) {
  throw DomainError{refusal, message};
}

}  // namespace zavo::vaultsim
