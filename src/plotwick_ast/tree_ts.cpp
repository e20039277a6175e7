// TypeScript, TSX and JavaScript trees: import statements and require calls;
// functions, function-valued declarations, classes, interfaces, type
// aliases, enums and methods.
#include "common/text.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/symbols.hpp"
#include "plotwick_ast/tree_language.hpp"

namespace mv::plotwick_ast {

namespace {

using text::one_of;

// ---- imports -----------------------------------------------------------------------

void import_statement(TreeWalk& w, TSNode n, const TSNode*) {
  TSNode source = field(n, "source");
  if (!ts_node_is_null(source))
    w.edge(text::strip_chars(node_text(source, w.src()), "'\""), "imports");
}

// Whether the node's text is "require". Decoding only drops bytes, so a
// shorter span never is, a span of exactly its length is when its bytes are,
// and only a longer span holding a non-ASCII byte needs decoding: this is
// asked of every call in a file.
bool is_require(TSNode n, std::string_view src) {
  constexpr std::string_view REQUIRE = "require";
  const std::size_t start = ts_node_start_byte(n);
  const std::size_t end = ts_node_end_byte(n);
  if (start >= end || start >= src.size()) return false;
  const std::string_view span = src.substr(start, end - start);
  if (span.size() < REQUIRE.size()) return false;
  if (span.size() == REQUIRE.size()) return span == REQUIRE;
  for (unsigned char c : span)
    if (c >= 0x80) return node_text(n, src) == REQUIRE;
  return false;
}

void require_call(TreeWalk& w, TSNode n, const TSNode*) {
  TSNode fn = field(n, "function");
  if (ts_node_is_null(fn) || !is_require(fn, w.src())) return;
  TSNode args = field(n, "arguments");
  if (ts_node_is_null(args)) return;
  children_of_type(args, {"string"}, [&](TSNode s) {
    w.edge(text::strip_chars(node_text(s, w.src()), "'\""), "requires");
  });
}

// ---- symbols -----------------------------------------------------------------------

// A declaration whose parent is an export (statement, clause or default
// declaration).
bool exported(const TSNode* parent) {
  if (!parent) return false;
  return one_of(node_type(*parent),
                {"export_statement", "export_clause", "export_default_declaration"});
}

// A function by its name, with the rows of `rows`.
void function_like(TreeWalk& w, std::string_view name, TSNode rows, bool is_exported) {
  if (name.empty()) return;
  auto [type, confidence] = plotwick::classify_ts(name, is_exported);
  w.symbols->add(name, start_row(rows), end_row(rows), type, confidence, is_exported);
}

void function_declaration(TreeWalk& w, TSNode n, const TSNode* parent) {
  TSNode name = field(n, "name");
  if (!ts_node_is_null(name)) function_like(w, node_text(name, w.src()), n, exported(parent));
}

// The expression inside parentheses, a type assertion (`as T`, `satisfies
// T`) or a non-null assertion (`!`), however deeply wrapped: a function
// written `((...args) => {...}) as T` is still that function.
TSNode unwrapped_value(TSNode value) {
  for (;;) {
    const std::string_view type = node_type(value);
    if (!one_of(type, {"parenthesized_expression", "as_expression", "satisfies_expression",
                       "non_null_expression"}))
      return value;
    TSNode inner{};
    const std::uint32_t count = ts_node_named_child_count(value);
    for (std::uint32_t i = 0; i < count; ++i) {
      TSNode c = ts_node_named_child(value, i);
      if (node_type(c) != "comment") {
        inner = c;
        break;
      }
    }
    if (ts_node_is_null(inner)) return value;
    value = inner;
  }
}

// Each declarator whose value is a function, with the rows of the whole
// statement.
void lexical_declaration(TreeWalk& w, TSNode n, const TSNode* parent) {
  const bool is_exported = exported(parent);
  children_of_type(n, {"variable_declarator"}, [&](TSNode d) {
    TSNode name = field(d, "name");
    TSNode value = field(d, "value");
    if (ts_node_is_null(name) || ts_node_is_null(value)) return;
    if (!one_of(node_type(unwrapped_value(value)),
                {"arrow_function", "function", "function_expression"}))
      return;
    function_like(w, node_text(name, w.src()), n, is_exported);
  });
}

void type_declaration(TreeWalk& w, TSNode n, const TSNode* parent) {
  TSNode name = field(n, "name");
  if (!ts_node_is_null(name))
    w.symbols->add(node_text(name, w.src()), start_row(n), end_row(n), "model", "high",
                   exported(parent));
}

// Private (#) methods are left out.
void method_definition(TreeWalk& w, TSNode n, const TSNode*) {
  TSNode name = field(n, "name");
  if (ts_node_is_null(name)) return;
  std::string text = node_text(name, w.src());
  if (!text.empty() && text.front() != '#')
    w.symbols->add(text, start_row(n), end_row(n), "use_case", "medium", false);
}

constexpr NodeRule RULES[] = {
    {.type = "import_statement", .imports = import_statement},
    {.type = "call_expression", .imports = require_call},
    {.type = "function_declaration", .symbols = function_declaration},
    {.type = "generator_function_declaration", .symbols = function_declaration},
    {.type = "lexical_declaration", .symbols = lexical_declaration},
    {.type = "class_declaration", .symbols = type_declaration},
    {.type = "interface_declaration", .symbols = type_declaration},
    {.type = "type_alias_declaration", .symbols = type_declaration},
    {.type = "enum_declaration", .symbols = type_declaration},
    {.type = "method_definition", .symbols = method_definition},
};

}  // namespace

extern const TreeLanguage TS_TREE{
    .family = plotwick::Family::TsJs,
    .rules = RULES,
    .keywords = plotwick::declared_ts_keywords,
    .summary_reads_names = true,
};

}  // namespace mv::plotwick_ast
