// td: the retrieval engine and the session commands (scan, retrieve, prime,
// action log, stats). One header for the users of all of it; each concern
// has its own header.
#pragma once

#include "td/graph.hpp"
#include "td/logs.hpp"
#include "td/paths.hpp"
#include "td/query.hpp"
#include "td/retrieve.hpp"

namespace mv::td {

// The td command; returns the exit status.
int td_main(int argc, char** argv);

}  // namespace mv::td
