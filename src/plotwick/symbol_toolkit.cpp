// The toolkit the regex symbol extractors share: line numbering, the
// recorder, block ends, comment removal and the extension dispatch.
#include <algorithm>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/file_ids.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

// ---- statement words -----------------------------------------------------------------

namespace {

// readers is a bitmask of the statement readers that treat the word as a statement keyword rather
// than as a function or method name.
struct StatementWord {
  std::string_view word;
  unsigned readers;  // StatementReader bits
};

constexpr unsigned C_FUNCTIONS = C_FUNCTION_NAMES | C_FUNCTION_SYMBOLS;
constexpr unsigned ALL_READERS = DART_FUNCTIONS | C_FUNCTIONS | CS_METHODS;

// Searched linearly, and the first row naming a word decides, so each word appears once. For
// example, "else" is a statement word for C_FUNCTION_SYMBOLS but not for C_FUNCTION_NAMES, and an
// unlisted word is one for no reader.
constexpr StatementWord STATEMENT_WORDS[] = {
    {"if", ALL_READERS},
    {"for", ALL_READERS},
    {"while", ALL_READERS},
    {"return", ALL_READERS},
    {"switch", DART_FUNCTIONS | C_FUNCTIONS},
    {"catch", DART_FUNCTIONS | C_FUNCTIONS},
    {"sizeof", C_FUNCTIONS},
    {"else", C_FUNCTION_SYMBOLS},
    {"do", C_FUNCTION_SYMBOLS},
    {"new", CS_METHODS},
    {"class", CS_METHODS},
};

}  // namespace

bool is_statement_word(std::string_view name, StatementReader reader) {
  for (const StatementWord& w : STATEMENT_WORDS)
    if (w.word == name) return (w.readers & reader) != 0;
  return false;
}

// ---- lines -------------------------------------------------------------------------

LineIndex::LineIndex(std::string_view text) : lines(text::splitlines(text)), base_(text.data()) {}

std::int64_t LineIndex::line_of(std::size_t pos) const {
  // Line numbers are zero-based, and text with no lines maps every position to 0.
  if (lines.empty()) return 0;
  // Lines start right after each boundary, so the number of line starts at
  // or before pos, minus one, counts the boundaries that end at or before it.
  const auto it =
      std::upper_bound(lines.begin(), lines.end(), pos, [this](std::size_t p, std::string_view l) {
        return p < static_cast<std::size_t>(l.data() - base_);
      });
  const auto n = static_cast<std::int64_t>(it - lines.begin()) - 1;
  // A position on a line break belongs to the line it ends. For "ab\ncd", position 2 gives 0 and
  // position 4 gives 1. The clamp keeps any position within the lines that exist.
  return std::clamp<std::int64_t>(n, 0, count() - 1);
}

std::int64_t window_end(const LineIndex& li, std::int64_t line_no, std::int64_t window) {
  const std::int64_t last = li.count() - 1;
  return std::max(line_no, std::min(line_no + window, last));
}

// ---- recorder ------------------------------------------------------------------------

SymbolCollector::SymbolCollector(std::string_view content, std::string_view file_id)
    : label(std::string(file_id)), index(content), file_id(file_id) {}

bool SymbolCollector::add(std::string_view name, std::int64_t line_no, std::int64_t end,
                          std::string_view sym_type, std::string_view confidence, bool exported) {
  // Only the first symbol of a given name in a file is recorded, since later ones fail the seen
  // test. The id is file_id, "::", then the name.
  if (name.empty()) return false;
  std::string key(name);
  if (!seen.insert(key).second) return false;
  SymbolRecord r;
  r.id = file_id + "::" + key;
  r.name = std::move(key);
  r.symbol_type = std::string(sym_type);
  r.line_start = line_no;
  r.line_end = end;
  // Body hashes are cached by their line range, so symbols sharing a range hash it once.
  auto [cached, fresh] = hashes.try_emplace({line_no, end});
  if (fresh) cached->second = body_hash_of(index.lines, line_no, end);
  r.body_hash = cached->second;
  r.confidence = std::string(confidence);
  r.exported = exported;
  r.keywords = name_keywords(name);
  symbols.push_back(std::move(r));
  return true;
}

bool SymbolCollector::add_window(std::string_view name, std::int64_t line_no, std::int64_t window,
                                 std::string_view sym_type, bool exported) {
  if (name.empty() || has(name)) return false;
  // Records at "high" confidence, with the end taken from window_end.
  return add(name, line_no, window_end(index, line_no, window), sym_type, "high", exported);
}

// ---- block ends ----------------------------------------------------------------------

namespace {

// Counts non-overlapping occurrences; searching "}}}" for "}}" counts one.
std::int64_t count_of(std::string_view s, std::string_view needle) {
  std::int64_t n = 0;
  for (std::size_t p = s.find(needle); p != std::string_view::npos;
       p = s.find(needle, p + needle.size()))
    ++n;
  return n;
}

}  // namespace

// Tracks brace depth line by line from start, not counting the escaped "\{" and "\}". The first
// line after an opening brace where depth is zero or below ends the block, so "f() {}" on one line
// ends at start.
std::int64_t find_block_end_ts(const std::vector<std::string_view>& lines, std::int64_t start) {
  const auto n = static_cast<std::int64_t>(lines.size());
  // With no lines or a negative start, the result is start clamped at 0.
  if (n == 0 || start < 0) return std::max<std::int64_t>(start, 0);
  std::int64_t depth = 0;
  bool found_open = false;
  // Searches at most 400 lines. With no end found, it falls back to start plus 100, capped at the
  // last line.
  const std::int64_t limit = std::min(start + 400, n);
  for (std::int64_t i = start; i < limit; ++i) {
    const std::string_view line = lines[static_cast<std::size_t>(i)];
    const std::int64_t opens = count_of(line, "{") - count_of(line, "\\{");
    const std::int64_t closes = count_of(line, "}") - count_of(line, "\\}");
    depth += opens - closes;
    if (opens > 0) found_open = true;
    if (found_open && depth <= 0) return i;
  }
  return std::min(start + 100, n - 1);
}

namespace {

// Number of leading white-space characters, each counting one.
std::int64_t leading_ws(std::string_view line) {
  // Counts code points, so a tab and a space each count one.
  std::int64_t n = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = i;
    const char32_t c = text::next_cp(line, j);
    if (!text::is_space(c)) break;
    ++n;
    i = j;
  }
  return n;
}

}  // namespace

// A Python block ends at the last non-blank line before a line that is indented no deeper than the
// start line and matches the header pattern. Blank lines neither end the block nor become its last
// line.
std::int64_t find_block_end_py(const std::vector<std::string_view>& lines, std::int64_t start) {
  static const re::Regex header(R"(\s*(?:async\s+)?def\s+|class\s+|@)");
  const auto n = static_cast<std::int64_t>(lines.size());
  // A start on or past the last line is its own end.
  if (start + 1 >= n) return start;
  const std::int64_t base_indent = leading_ws(lines[static_cast<std::size_t>(start)]);
  std::int64_t last_content = start;
  for (std::int64_t i = start + 1; i < n; ++i) {
    const std::string_view line = lines[static_cast<std::size_t>(i)];
    if (text::strip(line).empty()) continue;
    if (leading_ws(line) <= base_indent && re::match(header, line)) return last_content;
    // A shallower line that is not a header does not end the block; it becomes its last content
    // line.
    last_content = i;
  }
  return last_content;
}

// ---- classification ------------------------------------------------------------------

bool upper_at(std::string_view s, std::size_t pos) {
  static const re::Regex upper(R"(\p{Uppercase})");
  // Tests a single position for a Unicode uppercase letter. A position past the end is false.
  return pos < s.size() && re::match(upper, s, pos).has_value();
}

namespace {

bool is_http_method(std::string_view name) {
  static constexpr std::string_view METHODS[] = {"GET",    "POST", "PUT",    "PATCH",
                                                 "DELETE", "HEAD", "OPTIONS"};
  return std::find(std::begin(METHODS), std::end(METHODS), name) != std::end(METHODS);
}

}  // namespace

std::pair<std::string, std::string> classify_ts(std::string_view name, bool exported) {
  // Tests run in order. HTTP method names come first. Next come hooks, which are "use" followed by
  // an uppercase letter (as in "useState", but not "use" or "user"). Then exported names become
  // use_case, at medium confidence when capitalised and high otherwise. Everything else is a
  // medium-confidence utility.
  if (is_http_method(name)) return {"api_route", "high"};
  if (name.substr(0, 3) == "use" && text::cp_len(name) > 3 && upper_at(name, 3))
    return {"hook", "high"};
  if (exported) return {"use_case", upper_at(name, 0) ? "medium" : "high"};
  return {"utility", "medium"};
}

// ---- comment removal -----------------------------------------------------------------

// Equivalent to deleting every match of /\*.*?\*/ under DOTALL: the leftmost
// "/*" whose closing "*/" exists is taken, up to the first "*/" after it. When
// the first remaining "/*" has no "*/" after it, no later one has either, so
// the scan stops: a linear pass instead of the pattern's rescan from every
// unclosed "/*".
CommentFreeText remove_block_comments(std::string_view content) {
  CommentFreeText out;
  out.text.reserve(content.size());
  std::size_t removed = 0;
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t open = content.find("/*", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = content.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    out.text.append(content.substr(pos, open - pos));
    removed += close + 2 - open;
    out.cuts.emplace_back(out.text.size(), removed);
    pos = close + 2;
  }
  // pos can equal the size after a comment that ends the text; min keeps substr in range.
  out.text.append(content.substr(std::min(pos, content.size())));
  return out;
}

std::size_t CommentFreeText::original_offset(std::size_t pos) const {
  // The last cut at or before pos gives the bytes removed before it.
  const auto it = std::upper_bound(
      cuts.begin(), cuts.end(), pos,
      [](std::size_t p, const std::pair<std::size_t, std::size_t>& c) { return p < c.first; });
  // Positions before the first cut had nothing removed ahead of them.
  if (it == cuts.begin()) return pos;
  return pos + std::prev(it)->second;
}

// ---- windows and matching ------------------------------------------------------------

bool window_has(std::string_view text, std::size_t pos, std::size_t nchars, std::string_view word) {
  // The window is nchars code points from pos; a pos at or past the end finds nothing.
  if (pos >= text.size()) return false;
  return text::cp_prefix(text.substr(pos), nchars).find(word) != std::string_view::npos;
}

void for_each_symbol_match(const re::Regex& re, std::string_view text, const LineIndex& index,
                           re::FnRef<void(const re::Match&, std::int64_t)> fn,
                           const CommentFreeText* to_original) {
  re::for_each_match(re, text, [&](const re::Match& m) {
    // When matching ran on comment-free text, the match start is mapped back to the original so
    // the line number fits the original lines. Returning true visits every match.
    const std::size_t at = to_original ? to_original->original_offset(m.start()) : m.start();
    fn(m, index.line_of(at));
    return true;
  });
}

// ---- dispatch and graph nodes --------------------------------------------------------

std::vector<SymbolRecord> extract_symbols_for_file(std::string_view content,
                                                   std::string_view file_id, std::string_view ext) {
  const Extractor extract = extractor_of(ext);
  // An extension with no extractor gives no symbols.
  return extract ? extract(content, file_id) : std::vector<SymbolRecord>{};
}

void append_symbol_nodes(std::vector<Node>& nodes, std::vector<Edge>& edges,
                         std::vector<SymbolRecord> syms, std::string_view file_id,
                         std::string_view ext) {
  nodes.reserve(nodes.size() + syms.size());
  edges.reserve(edges.size() + syms.size());
  for (SymbolRecord& s : syms) {
    // The "contains" edge copies s.id before the node takes it by move, so this line must stay
    // first.
    edges.push_back(Edge{std::string(file_id), s.id, "contains"});
    Node n;
    n.id = std::move(s.id);
    n.kind = "symbol";
    n.path = std::string(file_id);
    n.ext = std::string(ext);
    n.size = s.line_end - s.line_start + 1;
    n.keywords = std::move(s.keywords);
    n.symbol_type = std::move(s.symbol_type);
    n.name = std::move(s.name);
    n.line_start = s.line_start;
    n.line_end = s.line_end;
    n.body_hash = std::move(s.body_hash);
    n.confidence = std::move(s.confidence);
    n.exported = s.exported;
    nodes.push_back(std::move(n));
  }
}

}  // namespace mv::plotwick
