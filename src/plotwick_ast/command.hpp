// The plotwick_ast command.
#pragma once

namespace mv::plotwick_ast {

// Parses the options, scans (or compares) and writes the graph; returns the
// exit status. Started as the parse helper, it runs that instead.
int plotwick_ast_main(int argc, char** argv);

}  // namespace mv::plotwick_ast
