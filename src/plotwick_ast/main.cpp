#include "common/speed.hpp"
#include "plotwick_ast/command.hpp"

int main(int argc, char** argv) {
  // A scan's parser trees fill tens of megabytes of heap per scanning thread
  // (and per parse helper, which inherits the setting), and first touches of
  // 4 KB pages were much of its time.
  mv::speed::restart_with_huge_page_heaps(argv);
  return mv::plotwick_ast::plotwick_ast_main(argc, argv);
}
