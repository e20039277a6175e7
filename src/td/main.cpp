#include "td/td.hpp"

int main(int argc, char** argv) { return mv::td::td_main(argc, argv); }
