// Go trees: import specs; functions and methods, and exported types (an
// interface type counts as a use case), at any depth. Go's own rule decides
// the export flag: an upper-case first letter.
#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/symbols.hpp"
#include "plotwick_ast/tree_language.hpp"

namespace mv::plotwick_ast {

namespace {

void import_spec(TreeWalk& w, TSNode n, const TSNode*) {
  children_of_type(n, {"interpreted_string_literal"}, [&](TSNode c) {
    std::string s = node_text(c, w.src());
    std::string_view path = text::strip_chars(s, "\"");
    if (!path.empty()) w.edge(path, "imports");
  });
}

void function_declaration(TreeWalk& w, TSNode n, const TSNode*) {
  TSNode name = field(n, "name");
  if (ts_node_is_null(name)) return;
  std::string text = node_text(name, w.src());
  w.symbols->add(text, start_row(n), end_row(n), "use_case", "high", plotwick::upper_at(text, 0));
}

// Each exported type spec of the declaration, with the rows of the whole
// declaration.
void type_declaration(TreeWalk& w, TSNode n, const TSNode*) {
  children_of_type(n, {"type_spec"}, [&](TSNode spec) {
    TSNode name = field(spec, "name");
    if (ts_node_is_null(name)) return;
    std::string text = node_text(name, w.src());
    if (!plotwick::upper_at(text, 0)) return;
    TSNode ty = field(spec, "type");
    const bool iface = !ts_node_is_null(ty) && node_type(ty) == "interface_type";
    w.symbols->add(text, start_row(n), end_row(n), iface ? "use_case" : "model", "high", true);
  });
}

constexpr NodeRule RULES[] = {
    {.type = "import_spec", .imports = import_spec},
    {.type = "function_declaration", .symbols = function_declaration},
    {.type = "method_declaration", .symbols = function_declaration},
    {.type = "type_declaration", .symbols = type_declaration},
};

// Keywords: every function and method (exported or not), then the struct
// and interface types, by the declaration patterns of plotwick's Go rules.
void declared_names(plotwick::FileKeywords& kw, std::string_view content) {
  kw.each(plotwick::go_function_pattern(), content,
          [&](const re::Match& m) { kw.add_name(m.group(1)); });
  kw.each(plotwick::go_type_pattern(), content,
          [&](const re::Match& m) { kw.add_name(m.group(1)); });
}

}  // namespace

extern const TreeLanguage GO_TREE{
    .family = plotwick::Family::Go,
    .rules = RULES,
    .keywords = declared_names,
    .summary_reads_names = false,
};

}  // namespace mv::plotwick_ast
