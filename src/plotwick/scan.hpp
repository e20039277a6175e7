// plotwick's scan: the scan road with the regex analyses.
#pragma once

#include <string>

#include "plotwick/graph.hpp"
#include "plotwick/road.hpp"
#include "plotwick/walk.hpp"

namespace mv::plotwick {

// plotwick's own scanner: its walk and the regex analyses.
const Scanner& plotwick_scanner();

// The in-memory scan. `existing_nodes` may be null.
InfoGraph scan(const std::string& root, const PriorMap* existing_nodes = nullptr);

}  // namespace mv::plotwick
