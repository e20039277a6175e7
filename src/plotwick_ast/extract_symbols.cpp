// Symbol records from TypeScript/JavaScript, Python and Go syntax trees.
#include <algorithm>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/symbols.hpp"
#include "plotwick_ast/extract.hpp"

namespace mv::plotwick_ast {

namespace {

using plotwick::SymbolCollector;
using text::one_of;

// The expression inside parentheses, a type assertion (`as T`, `satisfies
// T`) or a non-null assertion (`!`), however deeply wrapped: a function
// written `((...args) => {...}) as T` is still that function.
TSNode unwrapped_value(TSNode value) {
  // Peels one wrapper per pass until the node is none of the four wrapper types, so `((f) as T)!`
  // goes non_null, parenthesized, as, parenthesized, and ends at `f`.
  for (;;) {
    const std::string_view type = node_type(value);
    if (!one_of(type, {"parenthesized_expression", "as_expression", "satisfies_expression",
                       "non_null_expression"}))
      return value;
    // The inner value is the first named child that is not a comment. For `as` and `satisfies` the
    // expression comes before the type, so the type is never chosen. A wrapper holding only
    // comments is returned as it stands, which ends the loop.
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

// The function_like helper drops empty names, gets type and confidence from plotwick::classify_ts,
// and takes its rows from the node it is given.
NodeVisitor ts_visitor(const SyntaxTree& t, SymbolCollector& out) {
  auto function_like = [&out](std::string_view name, TSNode rows, bool exported) {
    if (name.empty()) return;
    auto [type, confidence] = plotwick::classify_ts(name, exported);
    out.add(name, start_row(rows), end_row(rows), type, confidence, exported);
  };
  return [&t, &out, function_like](TSNode n, const TSNode* parent) {
    std::string_view type = node_type(n);
    if (type == "function_declaration" || type == "generator_function_declaration") {
      TSNode name = field(n, "name");
      // Exported only when the direct parent is an export wrapper; a declaration nested any deeper
      // counts as not exported.
      if (!ts_node_is_null(name)) function_like(node_text(name, t.src), n, ts_is_exported(parent));
    } else if (type == "lexical_declaration") {
      const bool exported = ts_is_exported(parent);
      const std::uint32_t count = ts_node_child_count(n);
      for (std::uint32_t i = 0; i < count; ++i) {
        TSNode d = ts_node_child(n, i);
        if (node_type(d) != "variable_declarator") continue;
        TSNode name = field(d, "name");
        TSNode value = field(d, "value");
        if (ts_node_is_null(name) || ts_node_is_null(value)) continue;
        // Only a declarator whose value is a function once unwrapped is recorded, so `const x = 1`
        // adds nothing.
        if (!one_of(node_type(unwrapped_value(value)),
                    {"arrow_function", "function", "function_expression"}))
          continue;
        // The rows are those of the whole declaration `n`, so `const a = () => 1, b = () => 2`
        // gives both names the same rows.
        function_like(node_text(name, t.src), n, exported);
      }
    } else if (one_of(type, {"class_declaration", "interface_declaration", "type_alias_declaration",
                             "enum_declaration"})) {
      TSNode name = field(n, "name");
      if (!ts_node_is_null(name))
        out.add(node_text(name, t.src), start_row(n), end_row(n), "model", "high",
                ts_is_exported(parent));
    } else if (type == "method_definition") {
      TSNode name = field(n, "name");
      if (ts_node_is_null(name)) return;
      std::string text = node_text(name, t.src);
      // Names starting with '#' are skipped. Methods are always recorded as not exported, with
      // medium confidence.
      if (!text.empty() && text.front() != '#')
        out.add(text, start_row(n), end_row(n), "use_case", "medium", false);
    }
  };
}

// Rows (line feeds before the "@") of every route decorator in the text.
std::vector<std::int64_t> route_decorator_rows(std::string_view content) {
  // Case-insensitive, so `@Router.POST (` matches as well as `@app.get(`. It is static, so the
  // pattern is built once per process.
  static const re::Regex deco(R"(@(?:app|router|blueprint)\.(?:get|post|put|delete|patch)\s*\()",
                              re::I);
  std::vector<std::int64_t> rows;
  // Line feeds are counted only from the previous match's start to this one, so counting stays
  // linear in the text. Each row is the 0-based count of '\n' before the '@'. Matches arrive in
  // text order, which keeps the rows ascending, as near_route's binary search needs.
  std::size_t counted_to = 0;
  std::int64_t row = 0;
  re::for_each_match(deco, content, [&](const re::Match& m) {
    row += std::count(content.begin() + counted_to, content.begin() + m.start(), '\n');
    counted_to = m.start();
    rows.push_back(row);
    return true;
  });
  return rows;  // ascending
}

// True when some decorator row lies in [r-3, r+3]. With rows {10}: r=12 searches for 9, finds 10,
// and 10 <= 15 gives true; r=14 searches for 11 and reaches the end, giving false.
bool near_route(const std::vector<std::int64_t>& rows, std::int64_t r) {
  auto it = std::lower_bound(rows.begin(), rows.end(), r - 3);
  return it != rows.end() && *it <= r + 3;
}

NodeVisitor py_visitor(const SyntaxTree& t, std::string_view content, SymbolCollector& out) {
  auto add = [&out](std::string_view name, std::int64_t start, std::int64_t end,
                    std::string_view type) {
    // Names starting with '_' or "test_" are dropped. Every recorded Python symbol is marked
    // exported, with high confidence.
    if (name.empty() || name.front() == '_' || name.substr(0, 5) == "test_") return;
    out.add(name, start, end, type, "high", true);
  };
  // The route rows are computed once per visitor and moved into the lambda, not rescanned for each
  // node.
  return [&t, add, routes = route_decorator_rows(content)](TSNode n, const TSNode*) {
    std::string_view type = node_type(n);
    if (type == "function_definition" || type == "decorated_definition") {
      TSNode target = n;
      // For a decorated definition the target is its first function or class child. A decorated
      // class then fails the check below, so this branch adds no record for it.
      if (type == "decorated_definition") {
        const std::uint32_t count = ts_node_child_count(n);
        for (std::uint32_t i = 0; i < count; ++i) {
          TSNode c = ts_node_child(n, i);
          if (one_of(node_type(c), {"function_definition", "class_definition"})) {
            target = c;
            break;
          }
        }
      }
      if (node_type(target) != "function_definition") return;
      TSNode name = field(target, "name");
      if (ts_node_is_null(name)) return;
      // The row is that of `n`, which for a decorated definition is the decorator's line. So
      // `@app.get("/")` on row 10 with its `def` on row 11 gives r=10, within range of the route
      // row.
      const std::int64_t r = start_row(n);
      std::string text = node_text(name, t.src);
      add(text, r, end_row(n), near_route(routes, r) ? "api_route" : "use_case");
    } else if (type == "class_definition") {
      TSNode name = field(n, "name");
      if (!ts_node_is_null(name)) add(node_text(name, t.src), start_row(n), end_row(n), "model");
    }
  };
}

NodeVisitor go_visitor(const SyntaxTree& t, SymbolCollector& out) {
  return [&t, &out](TSNode n, const TSNode*) {
    std::string_view type = node_type(n);
    if (type == "function_declaration" || type == "method_declaration") {
      TSNode name = field(n, "name");
      if (ts_node_is_null(name)) return;
      std::string text = node_text(name, t.src);
      // Exported follows Go's capitalisation rule, read from the name's first character.
      out.add(text, start_row(n), end_row(n), "use_case", "high", plotwick::upper_at(text, 0));
    } else if (type == "type_declaration") {
      const std::uint32_t count = ts_node_child_count(n);
      for (std::uint32_t i = 0; i < count; ++i) {
        TSNode spec = ts_node_child(n, i);
        if (node_type(spec) != "type_spec") continue;
        TSNode name = field(spec, "name");
        if (ts_node_is_null(name)) continue;
        std::string text = node_text(name, t.src);
        // Unexported type names are skipped entirely. Interfaces are recorded as use_case and any
        // other type as model.
        if (!plotwick::upper_at(text, 0)) continue;
        TSNode ty = field(spec, "type");
        const bool iface = !ts_node_is_null(ty) && node_type(ty) == "interface_type";
        // The rows are those of the whole type_declaration, so specs grouped in one `type ( ... )`
        // share them.
        out.add(text, start_row(n), end_row(n), iface ? "use_case" : "model", "high", true);
      }
    }
  };
}

// The symbols of a text by the tree of its suffix; none without one.
std::vector<SymbolRecord> tree_symbols(std::string_view content, std::string_view file_path,
                                       std::string_view ext) {
  const std::optional<TreeRoute> r = tree_route(ext);
  // With no route for the suffix, or when tree_analysis returns nothing after a failed parse, the
  // result is empty.
  if (!r) return {};
  std::optional<FileTrees> t = tree_analysis(r->family, r->lang, content, file_path, true);
  return t ? std::move(t->symbols) : std::vector<SymbolRecord>{};
}

}  // namespace

// Only the immediate parent is checked, and a null parent means not exported.
bool ts_is_exported(const TSNode* parent) {
  if (!parent) return false;
  return one_of(node_type(*parent),
                {"export_statement", "export_clause", "export_default_declaration"});
}

NodeVisitor symbol_visitor(plotwick::Family f, const SyntaxTree& t, std::string_view content,
                           SymbolCollector& out) {
  switch (f) {
    case plotwick::Family::TsJs: return ts_visitor(t, out);
    case plotwick::Family::Python: return py_visitor(t, content, out);
    case plotwick::Family::Go: return go_visitor(t, out);
    // Families without tree rules get a visitor that does nothing, so symbols_from_tree returns no
    // symbols for them.
    default: return [](TSNode, const TSNode*) {};
  }
}

std::vector<SymbolRecord> symbols_from_tree(plotwick::Family f, const SyntaxTree& t,
                                            std::string_view content, std::string_view file_path) {
  // The collector gathers the records during the traversal; they are moved out afterwards.
  SymbolCollector out(content, file_path);
  preorder(t.root(), symbol_visitor(f, t, content, out));
  return std::move(out.symbols);
}

std::vector<SymbolRecord> extract_symbols_ts_ast(std::string_view content,
                                                 std::string_view file_path, std::string_view ext) {
  return tree_symbols(content, file_path, ext);
}

std::vector<SymbolRecord> extract_symbols_py_ast(std::string_view content,
                                                 std::string_view file_path) {
  return tree_symbols(content, file_path, ".py");
}

std::vector<SymbolRecord> extract_symbols_go_ast(std::string_view content,
                                                 std::string_view file_path) {
  return tree_symbols(content, file_path, ".go");
}

}  // namespace mv::plotwick_ast
