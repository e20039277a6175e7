// The tdc-claude command line: its parser, the options it gives, the entry.
#pragma once

#include "common/argparse.hpp"
#include "tdc_claude/tdc_claude.hpp"

namespace mv::tdc_claude {

mv::args::Parser build_parser();
Options options_from(const mv::args::Result& r);

// The command; returns the exit status (on the launch path it does not return).
int tdc_claude_main(int argc, char** argv);

}  // namespace mv::tdc_claude
