#include "plotwick_ast/command.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/argparse.hpp"
#include "common/command.hpp"
#include "common/fs.hpp"
#include "plotwick_ast/grammars.hpp"
#include "plotwick_ast/parse_helper.hpp"
#include "plotwick_ast/scan.hpp"

namespace mv::plotwick_ast {

namespace {

args::Parser build_parser() {
  args::Parser p;
  p.prog = "plotwick_ast";
  p.description = "Mossvane Pro AST graph builder";
  p.add_option({"--root"}, args::Kind::String, ".", "Project root to scan");
  p.add_option({"--out"}, args::Kind::String, ".tandrel/info_graph.json", "Output JSON path");
  p.add_flag({"--compare"}, "Compare AST vs regex side-by-side");
  return p;
}

std::string scanned_line(const plotwick::ScanReport& r) {
  return std::string("[") + (r.ast_mode.value_or(false) ? "AST" : "regex-fallback") + "] " +
         std::to_string(r.file_count) + " files, " + std::to_string(r.symbol_count) + " symbols, " +
         std::to_string(r.edge_count) + " edges";
}

// --compare: the directory of the output is made as for a normal run, then
// both scanners run over the root.
int run_compare(const plotwick::ScanOptions& opts) {
  return run_main("plotwick_ast", [&] {
    // Checked before anything is created or written.
    const plotwick::ProjectRoot root =
        plotwick::project_root(opts.root, plotwick::RootText::Resolved);
    const std::string out_path = fs::normalize(opts.out);
    const std::string parent = fs::parent(out_path);
    fs::make_dirs(parent);
    compare(root, out_path, plotwick::beside_output(parent, "info_graph_regex.json"));
    if (std::fflush(stdout) != 0) {
      std::fprintf(stderr, "plotwick_ast: error: cannot write to standard output\n");
      return 1;
    }
    return 0;
  });
}

}  // namespace

void restart_with_huge_page_heaps(char** argv) {
  // Most of a scan's system time went to first touches of heap pages: the
  // parser's trees of a large file fill tens of megabytes, on each worker
  // thread's heap and in each parse helper, and a fault per 4 KB page is
  // dear (dearer still in a virtual machine). glibc puts its heaps on
  // transparent huge pages, and grows them in steps large enough for those,
  // only when its tunables say so, and reads them only when a program
  // starts: so the program starts itself again once with them set. The
  // parse helpers inherit them. Settings of the user's own come after ours
  // and win.
  constexpr const char* kMark = "MOSSVANE_HEAP_TUNED";
  if (std::getenv(kMark)) return;
  const char* old = std::getenv("GLIBC_TUNABLES");
  const std::string mine = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216";
  const std::string value = old && *old ? mine + ":" + old : mine;
  const std::string saved = old ? old : "";
  if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0 || ::setenv(kMark, "1", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not started again (no /proc): go on as started.
  if (old)
    ::setenv("GLIBC_TUNABLES", saved.c_str(), 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
  ::unsetenv(kMark);
}

int plotwick_ast_main(int argc, char** argv) {
  // The fallback warning below is written before any run_main, and a parse
  // helper that died leaves its pipe closed: neither may end the command.
  std::signal(SIGPIPE, SIG_IGN);
  if (is_parse_helper()) return parse_helper_main();
  // Large texts are parsed by this same program, started afresh.
  set_parse_helper("/proc/self/exe");
  // The grammars are decided before anything else, so the fallback warning
  // comes first on stdout, before a help text too.
  grammars();
  args::Result a = args::parse_or_exit(build_parser(), argc, argv);
  plotwick::ScanOptions opts;
  opts.root = a.str("root");
  opts.out = a.str("out");
  if (a.flag("compare")) return run_compare(opts);
  static const plotwick::ScanCommand command{.prog = "plotwick_ast",
                                             .scanner = &ast_scanner(),
                                             .sqlite_backend = false,
                                             .prior_may_have_bom = true,
                                             .scanned_line = scanned_line};
  return plotwick::run_scan_command(command, opts);
}

}  // namespace mv::plotwick_ast
