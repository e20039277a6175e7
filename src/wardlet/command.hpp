// The wardlet command: the guard by default, the recorder with --record.
#pragma once

namespace mv::wardlet {

// TD_WARDLET=0 switches both off before standard input is read. -h/--help
// prints the usage on standard output (status 0); an unknown argument prints
// it on standard error with status 1, which Claude Code reports to the user
// without blocking the call.
int wardlet_main(int argc, char** argv);

}  // namespace mv::wardlet
