// Syntax-tree analysis of one file, kept safe from a fault of the tree-sitter
// core: Debian's 0.20.7 corrupts its heap (and aborts) when a node gathers
// 65536 or more children during error recovery, which an unclosed nesting
// (or chain of unfinished statements) that deep produces. The parse stack
// never holds more entries than the text has tokens plus the zero-width ones
// the parser may insert, so a text whose token bound stays well below that is
// parsed here; any other is parsed by the parse helper (parse_helper.cpp),
// whose crash costs only that file's tree.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "plotwick/symbols.hpp"
#include "plotwick_ast/extract.hpp"
#include "plotwick_ast/parse_helper.hpp"
#include "plotwick_ast/tree_language.hpp"

namespace mv::plotwick_ast {

namespace {

// Upper bound of the tokens of `src`: identifier-like runs count once, every
// other non-blank byte once, and each line feed three times (newline, indent
// and dedent tokens of the Python scanner, inserted semicolons of JS).
// Each byte's class by table: this runs over every text the scanner parses.
std::size_t token_bound(std::string_view src) {
  enum : unsigned char { Blank, Word, Other, LineFeed };
  static const auto classes = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                        (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80;
      t[c] = word                                   ? Word
             : c == '\n'                            ? LineFeed
             : (c == ' ' || c == '\t' || c == '\r') ? Blank
                                                    : Other;
    }
    return t;
  }();
  static constexpr std::size_t COST[] = {0, 0, 1, 3};
  std::size_t n = 0;
  bool in_word = false;
  for (unsigned char c : src) {
    const unsigned char k = classes[c];
    n += COST[k] + (k == Word && !in_word);
    in_word = k == Word;
  }
  return n;
}

// Each token may come with one inserted (missing) token; keep a margin.
constexpr std::size_t IN_PROCESS_TOKENS = 30000;

// By the node's symbol (as ts_node_symbol gives it), which rule of the
// language acts on it: 0 for none (most nodes of a tree), else the rule's
// index plus one. A table look-up spares the other nodes any type-name
// comparison. Built once per thread and grammar from the names of all its
// symbols, so a symbol answers exactly as its type name would (several
// symbols may share one name).
const std::vector<std::uint8_t>& rule_of_symbol(const TreeLanguage& rules, const TSLanguage* lang) {
  struct Entry {
    const TreeLanguage* rules;
    const TSLanguage* lang;
    std::vector<std::uint8_t> table;
  };
  thread_local std::vector<Entry> cache;
  for (const Entry& e : cache)
    if (e.rules == &rules && e.lang == lang) return e.table;
  if (rules.rules.size() > 255) throw std::logic_error("plotwick_ast: too many node rules");
  const std::uint32_t count = ts_language_symbol_count(lang);
  std::vector<std::uint8_t> table(count, 0);
  for (std::uint32_t s = 0; s < count; ++s) {
    const char* name = ts_language_symbol_name(lang, static_cast<TSSymbol>(s));
    if (!name) continue;
    for (std::size_t r = 0; r < rules.rules.size(); ++r)
      if (rules.rules[r].type == name) {
        table[s] = static_cast<std::uint8_t>(r + 1);
        break;
      }
  }
  cache.push_back(Entry{&rules, lang, std::move(table)});
  return cache.back().table;
}

}  // namespace

// One pre-order walk of the text's tree; each node of a rule's type goes to
// that rule's import action, then (when symbols are wanted) its symbol action.
FileFindings analyse_tree(const TreeLanguage& rules, const TSLanguage* lang,
                          std::string_view content, std::string_view file_id, bool with_symbols) {
  FileFindings out;
  SyntaxTree tree = parse(lang, content);
  const std::vector<std::uint8_t>& rule_of = rule_of_symbol(rules, lang);
  std::optional<plotwick::SymbolCollector> collector;
  if (with_symbols) collector.emplace(content, file_id);
  TreeWalk walk{tree, file_id, out.edges, collector ? &*collector : nullptr, {}};
  if (with_symbols && rules.marked_rows) walk.marked_rows = rules.marked_rows(content);
  preorder(tree.root(), [&](TSNode n, const TSNode* parent) {
    const TSSymbol s = ts_node_symbol(n);
    if (s >= rule_of.size() || !rule_of[s]) return;
    const NodeRule& rule = rules.rules[rule_of[s] - 1];
    if (rule.imports) rule.imports(walk, n, parent);
    if (walk.symbols && rule.symbols) rule.symbols(walk, n, parent);
  });
  if (collector) out.symbols = std::move(collector->symbols);
  return out;
}

std::optional<FileFindings> tree_analysis(const TreeLanguage& rules, const TSLanguage* lang,
                                          std::string_view content, std::string_view file_id,
                                          bool with_symbols, bool isolate) {
  if (!isolate && token_bound(content) < IN_PROCESS_TOKENS)
    return analyse_tree(rules, lang, content, file_id, with_symbols);
  return analyse_in_helper(rules, lang, content, file_id, with_symbols);
}

}  // namespace mv::plotwick_ast
