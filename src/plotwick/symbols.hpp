// The regex symbol extractors and the toolkit they share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "plotwick/graph.hpp"

namespace mv::plotwick {

// ---- extractors (content, file id) -----------------------------------------------
std::vector<SymbolRecord> extract_symbols_ts(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_py(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_java(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_cs(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_rs(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_go(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_swift(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_dart(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_php(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_rb(std::string_view content, std::string_view file_path);

// Chooses the extractor by exact extension; any other extension: empty list.
std::vector<SymbolRecord> _extract_symbols_for_file(std::string_view content,
                                                    std::string_view file_id,
                                                    std::string_view ext);
// One symbol node and one "contains" edge per record, in order.
void _append_symbol_nodes(std::vector<Node>& nodes, std::vector<Edge>& edges,
                          const std::vector<SymbolRecord>& syms, std::string_view file_id,
                          std::string_view ext);

// ---- toolkit shared by the extractors --------------------------------------------

// The file's lines as splitlines() gives them, with a map from byte offsets in
// the text to line numbers (the number of line boundaries before the offset).
struct LineIndex {
  explicit LineIndex(std::string_view text);
  std::vector<std::string_view> lines;
  // Line number of the line holding byte offset `pos` of the text.
  std::int64_t line_of(std::size_t pos) const;
  std::int64_t count() const { return static_cast<std::int64_t>(lines.size()); }

 private:
  std::vector<std::size_t> starts_;  // byte offset where each line starts
};

// window end rule: min(line_no + window, number of lines - 1)
std::int64_t window_end(const LineIndex& li, std::int64_t line_no, std::int64_t window);

// The per-call state: lines, seen names, records in recording order.
struct SymbolCollector {
  SymbolCollector(std::string_view content, std::string_view file_id);
  LineIndex index;
  std::string file_id;
  std::unordered_set<std::string> seen;
  std::vector<SymbolRecord> symbols;

  bool has(std::string_view name) const { return seen.count(std::string(name)) > 0; }
  // Records a symbol unless the name is empty or seen; `end` is the already
  // computed last line. Returns true when recorded.
  bool add(std::string_view name, std::int64_t line_no, std::int64_t end,
           std::string_view sym_type, std::string_view confidence, bool exported);
};

}  // namespace mv::plotwick
