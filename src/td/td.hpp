// td: the retrieval engine and what its session commands share (the graph,
// the logs, the data locations, queries and retrieval). One header for the
// users of all of it; each concern has its own header, and the command its
// own in command.hpp.
#pragma once

#include "td/graph.hpp"
#include "td/logs.hpp"
#include "td/paths.hpp"
#include "td/prime.hpp"
#include "td/query.hpp"
#include "td/retrieve.hpp"
