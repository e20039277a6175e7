/*
 * Hands the command line to bundlet_main and exits with its status.
 */
#include "bundlet/command.hpp"

int main(int argc, char** argv) { return mv::bundlet::bundlet_main(argc, argv); }
