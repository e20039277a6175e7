// The td command: scan, retrieve, prime, action log, stats.
#pragma once

namespace mv::td {

// The td command; returns the exit status.
int td_main(int argc, char** argv);

}  // namespace mv::td
