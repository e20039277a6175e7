// TypeScript / JavaScript declarations at column 0: route handlers, functions,
// function-valued constants, interfaces and type aliases, classes and zod
// schema constants.
#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

// Six passes run in a fixed order; add returns early for any name c.has reports, so a name
// recorded by an earlier pass is not recorded again.
std::vector<SymbolRecord> extract_symbols_ts(std::string_view content, std::string_view file_path) {
  // Matches only exported functions named by an upper-case HTTP method and followed by "(" or a
  // generic "<": "export async function GET(req)" gives an "api_route" record named "GET".
  static const re::Regex route_re(
      R"(^export\s+(?:async\s+)?function\s+(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS)\s*[\(<])",
      re::M);
  // Group 4 is the name; group 1, the "export", alone sets the exported flag.
  static const re::Regex func_re(
      R"(^(export\s+)?(default\s+)?(async\s+)?function\s+([A-Za-z_]\w*)\s*[\(<])", re::M);
  // Needs "export" and then a function expression, a parenthesised arrow or a one-parameter arrow:
  // "export const load = async (id) =>" gives "load".
  static const re::Regex const_fn_re(
      R"(^export\s+(?:const|let)\s+([A-Za-z_]\w*)\s*=\s*(?:async\s+)?(?:function|\([^)]*\)\s*=>|\w+\s*=>))",
      re::M);
  // The name must be followed by "=", "{" or "<", as in "type Id =" or "interface Box<T>".
  static const re::Regex type_re(R"(^(export\s+)?(?:interface|type)\s+([A-Za-z_]\w*)\s*[={<])",
                                 re::M);
  static const re::Regex class_re(R"(^(export\s+)?(?:default\s+)?class\s+([A-Za-z_]\w*))", re::M);
  // Takes names ending in "Schema" or "schema" that are assigned a "z." expression; they are
  // recorded as exported even without "export".
  static const re::Regex schema_re(R"(^(?:export\s+)?const\s+([A-Za-z_]\w*[Ss]chema)\s*=\s*z\.)",
                                   re::M);

  SymbolCollector c(content, file_path);
  const auto add = [&](std::string_view name, std::int64_t line_no, std::string_view type,
                       std::string_view confidence, bool exported) {
    if (name.empty() || c.has(name)) return;
    c.add(name, line_no, find_block_end_ts(c.index.lines, line_no), type, confidence, exported);
  };

  for_each_symbol_match(route_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    add(m.group(1), ln, "api_route", "high", true);
  });
  for_each_symbol_match(func_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    const std::string_view name = m.group(4);
    const bool exported = m.has(1);
    auto [type, confidence] = classify_ts(name, exported);
    // api_route records come only from route_re, so any function classify_ts sends there is
    // dropped here.
    if (type == "api_route") return;
    add(name, ln, type, confidence, exported);
  });
  for_each_symbol_match(const_fn_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    const std::string_view name = m.group(1);
    auto [type, confidence] = classify_ts(name, true);
    add(name, ln, type, confidence, true);
  });
  for_each_symbol_match(type_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    add(m.group(2), ln, "model", "high", m.has(1));
  });
  for_each_symbol_match(class_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    add(m.group(2), ln, "model", "high", m.has(1));
  });
  for_each_symbol_match(schema_re, content, c.index, [&](const re::Match& m, std::int64_t ln) {
    add(m.group(1), ln, "model", "high", true);
  });
  return std::move(c.symbols);
}

namespace {

// The block comment that opens the file, without its stars.
std::string ts_lead(std::string_view content) {
  static const re::Regex doc(R"(\s*/\*\*?\s*(.*?)\*/)", re::S);
  if (auto m = re::match(doc, content))
    return text::collapse_ws(text::remove_chars(m->group(1), "*"));
  return {};
}

void ts_summary_names(SummaryNames& names, std::string_view content) {
  // No "^" is written, so re::M changes nothing and indented or nested functions and classes are
  // offered too.
  static const re::Regex pat(
      R"((?:export\s+)?(?:async\s+)?function\s+([A-Za-z_]\w*)|(?:export\s+)?class\s+([A-Za-z_]\w*))",
      re::M);
  names.each_group(pat, content, {1, 2});
}

}  // namespace

void declared_ts_keywords(FileKeywords& kw, std::string_view content) {
  static const re::Regex decl(
      R"(export\s+(?:default\s+)?(?:async\s+)?(?:function|class|const|type|interface|enum)\s+([A-Za-z_]\w*))");
  // Example: "export { foo, bar }" adds "foo" and "bar"; pieces that are empty after stripping are
  // skipped.
  static const re::Regex list(R"(export\s*\{([^}]+)\})");
  static const re::Regex sep(R"([,\s]+)");
  kw.each(decl, content, [&](const re::Match& m) { kw.add_name(m.group(1)); });
  kw.each(list, content, [&](const re::Match& m) {
    for (const auto& piece : re::split(sep, m.group(1))) {
      auto name = text::strip(piece);
      if (!name.empty()) kw.add_name(name);
    }
  });
}

extern const LanguageRules TS_JS_RULES{.extract = extract_symbols_ts,
                                       .keywords = declared_ts_keywords,
                                       .summary_names = ts_summary_names,
                                       .lead = ts_lead};

}  // namespace mv::plotwick
