// The regex symbol extractors and the toolkit they share.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/regex.hpp"
#include "plotwick/file_ids.hpp"

namespace mv::plotwick {

// ---- extractors (content, file id) -----------------------------------------------
std::vector<SymbolRecord> extract_symbols_ts(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_py(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_java(std::string_view content,
                                               std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_cs(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content,
                                                std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_rs(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_go(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_swift(std::string_view content,
                                                std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_dart(std::string_view content,
                                               std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_php(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_rb(std::string_view content, std::string_view file_path);

// The Java member pattern's matches, found in linear time (the pattern itself
// is quadratic on long runs of unclosed generics).
std::vector<re::Match> java_member_matches(std::string_view text);

// Chooses the extractor by exact extension; any other extension: empty list.
std::vector<SymbolRecord> extract_symbols_for_file(std::string_view content,
                                                   std::string_view file_id, std::string_view ext);
// One symbol node and one "contains" edge per record, in order; the records'
// strings move into the nodes.
void append_symbol_nodes(std::vector<Node>& nodes, std::vector<Edge>& edges,
                         std::vector<SymbolRecord> syms, std::string_view file_id,
                         std::string_view ext);

// ---- what keywords and summaries share with the extractors ------------------------

// Statement words that a "type name(" declaration pattern takes for a name
// ("} else if (", "return foo("). One list; each word names the readers that
// skip it, since each reader's pattern lets through a different few.
enum StatementReader : unsigned {
  DART_FUNCTIONS = 1u << 0,      // Dart functions: symbols, keywords, summary names
  C_FUNCTION_NAMES = 1u << 1,    // C and C++ functions of keywords and summary names
  C_FUNCTION_SYMBOLS = 1u << 2,  // C and C++ function and UFUNCTION symbols
  CS_METHODS = 1u << 3,          // C# method symbols
};
bool is_statement_word(std::string_view name, StatementReader reader);

// The opening of a Python route decorator, "@app.get(" and the like, searched
// without regard to case: a function it decorates is a route handler, for
// the regex extractor and the syntax-tree scanner alike.
inline constexpr std::string_view PY_ROUTE_DECORATOR =
    R"(@(?:app|router|blueprint)\.(?:get|post|put|delete|patch)\s*\()";

// Go's declaration patterns, which the syntax-tree scanner's keywords read too.
// Struct and interface types (group 1: the name), in column 0.
const re::Regex& go_type_pattern();
// Functions and methods (group 1: the name), in column 0.
const re::Regex& go_function_pattern();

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
  const char* base_;  // the text's first byte: line starts are offsets from it
};

// window end rule: min(line_no + window, number of lines - 1)
std::int64_t window_end(const LineIndex& li, std::int64_t line_no, std::int64_t window);

// The per-call state: lines, seen names, records in recording order. While
// it lives, regex limit warnings name the file id.
struct SymbolCollector {
  SymbolCollector(std::string_view content, std::string_view file_id);
  re::SubjectLabel label;
  LineIndex index;
  std::string file_id;
  std::unordered_set<std::string> seen;
  std::vector<SymbolRecord> symbols;
  // Body hashes by line range: symbols that share their lines (all of them,
  // in a one-line minified file) hash those lines once.
  std::map<std::pair<std::int64_t, std::int64_t>, std::string> hashes;

  bool has(std::string_view name) const { return seen.count(std::string(name)) > 0; }
  // Records a symbol unless the name is empty or seen; `end` is the already
  // computed last line. Returns true when recorded.
  bool add(std::string_view name, std::int64_t line_no, std::int64_t end, std::string_view sym_type,
           std::string_view confidence, bool exported);
  // Same, with the fixed-window end rule and confidence "high".
  bool add_window(std::string_view name, std::int64_t line_no, std::int64_t window,
                  std::string_view sym_type, bool exported);
};

// Block end by brace counting from the declaration line `start`: the line on
// which the first opened block closes, looking at most 400 lines ahead, else
// min(start + 100, last line). A brace right after a backslash does not count.
std::int64_t find_block_end_ts(const std::vector<std::string_view>& lines, std::int64_t start);

// Block end by indentation for a header line at `start`: the last non-blank
// line before the next line, indented no deeper, that begins a def, class or
// decorator; `start` itself when nothing follows.
std::int64_t find_block_end_py(const std::vector<std::string_view>& lines, std::int64_t start);

// Whether the character at byte offset `pos` has the Unicode upper-case
// property (false past the end).
bool upper_at(std::string_view s, std::size_t pos);

// TS/JS grading of a function name: (symbol_type, confidence).
std::pair<std::string, std::string> classify_ts(std::string_view name, bool exported);

// A text with its /* ... */ comments deleted (leftmost, non-overlapping, each
// ending at the first "*/"; an unclosed "/*" stays), and the map from offsets
// in the result back to offsets in the original text.
struct CommentFreeText {
  std::string text;
  // One entry per removed comment: (offset in `text` where it was removed,
  // total bytes removed up to and including it), in increasing order.
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  // Offset in the original text of the byte at offset `pos` of `text`; a
  // comment removed at exactly `pos` lies before that byte.
  std::size_t original_offset(std::size_t pos) const;
};
CommentFreeText remove_block_comments(std::string_view content);

// True when `word` occurs in the first `nchars` characters (code points) of
// `text` from byte offset `pos` (fewer at the end of the text).
bool window_has(std::string_view text, std::size_t pos, std::size_t nchars, std::string_view word);

// Every match of `re` over `text` in order (non-overlapping), handing the
// match and the line number of its start to `fn`. `to_original` (optional)
// maps an offset of `text` to the offset in the collector's content where
// line numbers are counted.
void for_each_symbol_match(const re::Regex& re, std::string_view text, const LineIndex& index,
                           re::FnRef<void(const re::Match&, std::int64_t line_no)> fn,
                           const CommentFreeText* to_original = nullptr);

}  // namespace mv::plotwick
