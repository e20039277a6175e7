#include "plotwick_ast/scan.hpp"

int main(int argc, char** argv) { return mv::plotwick_ast::plotwick_ast_main(argc, argv); }
