// Python: top-level functions (route handlers when a web-framework route
// decorator names them) and classes, each ending where the indentation says.
#include <string>
#include <unordered_set>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

namespace {

// Python top-level functions (group 1) and classes (group 2).
const re::Regex& py_top_level_pattern() {
  // Both branches anchor at column 0, so methods and nested definitions never match; each match
  // sets only one of the two groups.
  static const re::Regex pattern(R"(^(?:async\s+)?def\s+([A-Za-z_]\w*)|^class\s+([A-Za-z_]\w*))",
                                 re::M);
  return pattern;
}

}  // namespace

// Routes are gathered first so the function pass can label them; since add returns early for any
// name c.has reports, a class sharing a listed function's name gets no record of its own.
std::vector<SymbolRecord> extract_symbols_py(std::string_view content, std::string_view file_path) {
  // The decorator's call, at most one more decorator line, then the def.
  static const re::Regex route_re(
      std::string(PY_ROUTE_DECORATOR) +
          R"([^)]*\)(?:\n[ \t]*@[^\n]*)?\n[ \t]*(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()",
      re::M | re::I);
  // route_re accepts an indented def but this pattern needs column 0, so an indented handler's
  // name can sit in route_names without ever being recorded.
  static const re::Regex func_re(R"(^(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()", re::M);
  static const re::Regex class_re(R"(^class\s+([A-Za-z_]\w*))", re::M);

  SymbolCollector c(content, file_path);
  std::unordered_set<std::string> route_names;
  // Example: a route decorator over "def list_items(" puts "list_items" in the set, and the
  // column-0 def of that name then becomes an "api_route" record.
  re::for_each_match(route_re, content, [&](const re::Match& m) {
    route_names.insert(m.str(1));
    return true;
  });

  const auto add = [&](std::string_view name, std::int64_t line_no, std::string_view type) {
    if (name.empty() || c.has(name)) return;
    // Functions starting with "_" are dropped before add, so only classes can reach this with a
    // leading "_".
    const bool exported = name.front() != '_';
    c.add(name, line_no, find_block_end_py(c.index.lines, line_no), type, "high", exported);
  };

  for_each_symbol_match(func_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    const std::string_view name = m.group(1);
    // Skipped names never reach add, so a class with the same name is still listed.
    if (name.starts_with("_") || name.starts_with("test_")) return;
    add(name, ln, route_names.count(std::string(name)) ? "api_route" : "use_case");
  });
  for_each_symbol_match(class_re, content, c.index,
                        [&](const re::Match& m, std::int64_t ln) { add(m.group(1), ln, "model"); });
  return std::move(c.symbols);
}

namespace {

// The doc string that opens the file.
std::string py_lead(std::string_view content) {
  // Without re::M the "^" holds only at the text start; the body must be 8 to 200 characters with
  // no quote mark, so "Parse it." is returned but a 7-character body or one holding an apostrophe
  // gives nothing.
  static const re::Regex doc(R"(^\s*(?:\'\'\'|""")([^\'\"]{8,200}?)(?:\'\'\'|"""))", re::S);
  if (auto m = re::search(doc, content)) return text::collapse_ws(m->group(1));
  return {};
}

// Public top-level functions and classes.
void py_summary_names(SummaryNames& names, std::string_view content) {
  names.each(py_top_level_pattern(), content, [&](const re::Match& m) {
    auto name = m.first_of({1, 2});
    if (!name.empty() && name.front() != '_') names.offer(name);
  });
}

}  // namespace

void declared_py_keywords(FileKeywords& kw, std::string_view content) {
  kw.each(py_top_level_pattern(), content, [&](const re::Match& m) {
    std::string_view name = m.has(1) ? m.group(1) : m.group(2);
    if (name.empty() || name.front() == '_') return;
    kw.add_name(name);
    // Example: "load_user" adds the name itself plus "load" and "user" as plain keywords.
    for (const auto& part : text::split(name, "_")) kw.add(part);
  });
}

extern const LanguageRules PYTHON_RULES{.extract = extract_symbols_py,
                                        .keywords = declared_py_keywords,
                                        .summary_names = py_summary_names,
                                        .lead = py_lead};

}  // namespace mv::plotwick
