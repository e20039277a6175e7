/*
 * Process entry: exits with tdc_claude_main's status.
 */
#include "tdc_claude/command.hpp"

int main(int argc, char** argv) { return mv::tdc_claude::tdc_claude_main(argc, argv); }
