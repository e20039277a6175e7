// --compare: this scanner and plotwick's scan over one root, side by side.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "graph/info_graph.hpp"
#include "plotwick/road.hpp"
#include "plotwick/scan.hpp"
#include "plotwick_ast/scan.hpp"

namespace mv::plotwick_ast {

namespace {

// Used for the horizontal rules; `n` counts repetitions of `s`, so a multi-byte character such as
// a box-drawing line gives `n` characters on screen.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Pads to a width counted in characters (a longer text is kept whole).
std::string pad(std::string_view s, std::size_t width, bool left) {
  // Counts code points rather than bytes, so columns line up with non-ASCII text: "Métric" has 7
  // bytes but 6 characters, and padding it to 10 adds 4 spaces.
  const std::size_t len = text::cp_len(s);
  const std::string fill(len < width ? width - len : 0, ' ');
  return left ? fill + std::string(s) : std::string(s) + fill;
}

// The label is left-aligned in 35 columns and the two values are right-aligned in 10 each, so a
// row is 59 characters wide unless a field overflows.
std::string row(std::string_view label, std::string_view ast, std::string_view regex) {
  return "  " + pad(label, 35, false) + " " + pad(ast, 10, true) + " " + pad(regex, 10, true);
}

// Wall-clock seconds as a double; a scan's time is the difference between two calls.
double now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Two decimals: 1.234 becomes "1.23".
std::string seconds(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

// Counts only symbol nodes, keyed by symbol type; the ordered map sorts the breakdown rows by type
// name.
std::map<std::string, std::int64_t> types_of(const plotwick::InfoGraph& g) {
  std::map<std::string, std::int64_t> out;  // byte order of UTF-8 is code-point order
  for (const auto& n : g.nodes)
    if (n.kind == "symbol") ++out[n.symbol_type];
  return out;
}

std::unordered_set<std::string> symbol_ids(const plotwick::InfoGraph& g) {
  std::unordered_set<std::string> out;
  for (const auto& n : g.nodes)
    if (n.kind == "symbol") out.insert(n.id);
  return out;
}

// At most five ids of those in `a` and not in `b`, as a bracketed list, and
// how many there are.
std::pair<std::size_t, std::string> only_in(const std::unordered_set<std::string>& a,
                                            const std::unordered_set<std::string>& b) {
  // The sample follows the unordered set's iteration order, so which five ids appear is not
  // sorted, while `count` covers every id of `a` missing from `b`.
  std::size_t count = 0;
  std::string sample = "[";
  for (const auto& id : a) {
    if (b.count(id)) continue;
    if (count < 5) {
      if (count) sample += ", ";
      sample += text::py_repr(id);
    }
    ++count;
  }
  return {count, sample + "]"};
}

void line(const std::string& s) { std::printf("%s\n", s.c_str()); }

}  // namespace

void compare(const plotwick::ProjectRoot& root, const std::string& ast_out,
             const std::string& regex_out) {
  const std::string double_rule = repeat("\u2550", 60), single_rule = repeat("\u2500", 60);
  line("");
  line(double_rule);
  line("  Comparing AST vs Regex on: " + fs::basename(root.text));
  line(double_rule);
  // Flushed so the heading shows before the scans, which may take a while.
  std::fflush(stdout);

  double t0 = now();
  // Each graph is written after its own timer stops, so writing the file is never counted as scan
  // time.
  plotwick::InfoGraph ast_graph = plotwick::scan_with(ast_scanner(), root);
  const double ast_time = now() - t0;
  graph::write_info_graph_file(ast_graph, ast_out);

  // plotwick is linked in, so its side is always there.
  t0 = now();
  plotwick::InfoGraph regex_graph = plotwick::scan_with(plotwick::plotwick_scanner(), root);
  const double regex_time = now() - t0;
  graph::write_info_graph_file(regex_graph, regex_out);

  line("");
  line(single_rule);
  line(row("Metric", "AST", "Regex"));
  line(single_rule);
  line(row("Scan time (s)", seconds(ast_time), seconds(regex_time)));
  line(row("Files indexed", std::to_string(ast_graph.file_count),
           std::to_string(regex_graph.file_count)));
  line(row("Symbols extracted", std::to_string(ast_graph.symbol_count),
           std::to_string(regex_graph.symbol_count)));
  line(row("Edges (imports/refs)", std::to_string(ast_graph.edge_count),
           std::to_string(regex_graph.edge_count)));

  const auto ast_types = types_of(ast_graph), regex_types = types_of(regex_graph);
  // Only the keys are used: this is the union of the types of both graphs, and a type seen by one
  // scanner alone shows 0 in the other column.
  std::map<std::string, int> all_types;
  for (const auto& [t, n] : ast_types) all_types[t];
  for (const auto& [t, n] : regex_types) all_types[t];
  line("");
  line("  Symbol breakdown:");
  line(row("Type", "AST", "Regex"));
  line("  " + repeat("\u2500", 55));
  for (const auto& entry : all_types) {
    const std::string& t = entry.first;
    auto count = [&](const std::map<std::string, std::int64_t>& m) {
      auto it = m.find(t);
      return std::to_string(it == m.end() ? 0 : it->second);
    };
    line(row(t, count(ast_types), count(regex_types)));
  }
  const auto ast_ids = symbol_ids(ast_graph), regex_ids = symbol_ids(regex_graph);
  // Ids are compared across the two graphs, so a symbol counts as shared only when both scanners
  // give it exactly the same id.
  const auto [n_ast, s_ast] = only_in(ast_ids, regex_ids);
  const auto [n_regex, s_regex] = only_in(regex_ids, ast_ids);
  line("");
  line("  Symbols found ONLY by AST (" + std::to_string(n_ast) + " total): " + s_ast);
  line("  Symbols found ONLY by Regex (" + std::to_string(n_regex) + " total): " + s_regex);
  line("");
  line("  AST graph:   " + ast_out);
  line("  Regex graph: " + regex_out);
  line("");
}

}  // namespace mv::plotwick_ast
