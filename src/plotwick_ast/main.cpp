#include "plotwick_ast/command.hpp"

int main(int argc, char** argv) { return mv::plotwick_ast::plotwick_ast_main(argc, argv); }
