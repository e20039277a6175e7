#include "plotwick_ast/command.hpp"

int main(int argc, char** argv) {
  mv::plotwick_ast::restart_with_huge_page_heaps(argv);
  return mv::plotwick_ast::plotwick_ast_main(argc, argv);
}
