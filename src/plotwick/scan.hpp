// plotwick's scan: the scan road with the regex analyses (plotwick_scanner).
#pragma once

#include <string>

#include "plotwick/graph.hpp"
#include "plotwick/road.hpp"
#include "plotwick/walk.hpp"
