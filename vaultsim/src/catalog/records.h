// The server's own time on each answer. (records.cpp also holds Store::grow_vocabulary, the
// generated terms that measurements of large vocabularies start from.)
#pragma once

#include <chrono>
#include <string>

namespace zavo::vaultsim {

// A `Server-Timing` value naming the time from a request's arrival to its answer, so that a
// client can tell the server's share of a request from the network's and its own.
std::string server_timing(std::chrono::steady_clock::time_point arrived);

}  // namespace zavo::vaultsim
