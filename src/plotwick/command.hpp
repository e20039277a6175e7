// The plotwick command: a regex scan of a project into its information graph.
#pragma once

namespace mv::plotwick {

// The plotwick command; returns the exit status.
int plotwick_main(int argc, char** argv);

}  // namespace mv::plotwick
