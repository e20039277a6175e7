// Python trees: import statements; functions (route handlers by a route
// decorator near them) and classes, at any depth.
#include <algorithm>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/symbols.hpp"
#include "plotwick_ast/tree_language.hpp"

namespace mv::plotwick_ast {

namespace {

// ---- imports -----------------------------------------------------------------------

void import_statement(TreeWalk& w, TSNode n, const TSNode*) {
  children_of_type(n, {"dotted_name", "aliased_import"}, [&](TSNode c) {
    std::string s = node_text(c, w.src());
    std::string_view name = s;
    if (auto as = name.find(" as "); as != std::string_view::npos) name = name.substr(0, as);
    w.edge(text::strip(name), "imports");
  });
}

void import_from_statement(TreeWalk& w, TSNode n, const TSNode*) {
  TSNode module = field(n, "module_name");
  if (!ts_node_is_null(module)) w.edge(node_text(module, w.src()), "imports");
}

// ---- symbols -----------------------------------------------------------------------

// Rows (line feeds before the "@") of every route decorator in the text.
std::vector<std::int64_t> route_decorator_rows(std::string_view content) {
  static const re::Regex deco(plotwick::PY_ROUTE_DECORATOR, re::I);
  std::vector<std::int64_t> rows;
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

bool near_route(const std::vector<std::int64_t>& rows, std::int64_t r) {
  auto it = std::lower_bound(rows.begin(), rows.end(), r - 3);
  return it != rows.end() && *it <= r + 3;
}

// Private ("_") and test ("test_") names are left out.
void add(TreeWalk& w, std::string_view name, TSNode rows, std::string_view type) {
  if (name.empty() || name.front() == '_' || name.substr(0, 5) == "test_") return;
  w.symbols->add(name, start_row(rows), end_row(rows), type, "high", true);
}

// The function `def`, with the rows of `rows` (its decorated definition,
// when it has decorators).
void function(TreeWalk& w, TSNode def, TSNode rows) {
  TSNode name = field(def, "name");
  if (ts_node_is_null(name)) return;
  add(w, node_text(name, w.src()), rows,
      near_route(w.marked_rows, start_row(rows)) ? "api_route" : "use_case");
}

void function_definition(TreeWalk& w, TSNode n, const TSNode*) { function(w, n, n); }

// A decorated function counts from its first decorator; a decorated class is
// taken at its own node.
void decorated_definition(TreeWalk& w, TSNode n, const TSNode*) {
  const std::uint32_t count = ts_node_child_count(n);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode c = ts_node_child(n, i);
    const std::string_view type = node_type(c);
    if (type == "function_definition") return function(w, c, n);
    if (type == "class_definition") return;
  }
}

void class_definition(TreeWalk& w, TSNode n, const TSNode*) {
  TSNode name = field(n, "name");
  if (!ts_node_is_null(name)) add(w, node_text(name, w.src()), n, "model");
}

constexpr NodeRule RULES[] = {
    {.type = "import_statement", .imports = import_statement},
    {.type = "import_from_statement", .imports = import_from_statement},
    {.type = "function_definition", .symbols = function_definition},
    {.type = "decorated_definition", .symbols = decorated_definition},
    {.type = "class_definition", .symbols = class_definition},
};

}  // namespace

extern const TreeLanguage PY_TREE{
    .family = plotwick::Family::Python,
    .rules = RULES,
    .marked_rows = route_decorator_rows,
    .keywords = plotwick::declared_py_keywords,
    .summary_reads_names = true,
};

}  // namespace mv::plotwick_ast
