// The plotwick_ast command.
#pragma once

namespace mv::plotwick_ast {

// Parses the options, scans (or compares) and writes the graph; returns the
// exit status. Started as the parse helper, it runs that instead.
int plotwick_ast_main(int argc, char** argv);

// Starts the program again (same arguments) with the allocator's heaps on
// transparent huge pages, unless it was started so already or cannot be
// started again; returns only then.
void restart_with_huge_page_heaps(char** argv);

}  // namespace mv::plotwick_ast
