/*
 * Entry point: passes the arguments to plotwick_main and returns its status.
 */
#include "plotwick/command.hpp"

int main(int argc, char** argv) { return mv::plotwick::plotwick_main(argc, argv); }
