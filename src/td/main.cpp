/*
 * Hands argc and argv to td_main and returns its exit status.
 */
#include "td/command.hpp"

int main(int argc, char** argv) { return mv::td::td_main(argc, argv); }
