/*
 * Passes the command line to wardlet_main and exits with its result.
 */
#include "wardlet/command.hpp"

int main(int argc, char** argv) { return mv::wardlet::wardlet_main(argc, argv); }
