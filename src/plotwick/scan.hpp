// plotwick's scan: the scan road with the regex analyses (plotwick_scanner).
#pragma once

#include <string>

#include "plotwick/file_ids.hpp"
#include "plotwick/road.hpp"
#include "plotwick/walk.hpp"

namespace mv::plotwick {

// plotwick's own scanner: its walk and the regex analyses.
const Scanner& plotwick_scanner();

}  // namespace mv::plotwick
