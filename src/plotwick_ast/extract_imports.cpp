// Import and require edges from syntax trees, and the regex form for files
// that no grammar serves.
#include "common/text.hpp"
#include "plotwick/relations.hpp"
#include "plotwick_ast/extract.hpp"

namespace mv::plotwick_ast {

namespace {

struct EdgeOut {
  std::vector<Edge>& edges;
  std::string_view from;
  void push(std::string_view to, const char* rel) {
    edges.push_back(Edge{std::string(from), std::string(to), rel});
  }
};

// Each child of `n` whose type is `type`, in order.
template <class Fn>
void children_of_type(TSNode n, std::initializer_list<std::string_view> types, Fn&& fn) {
  const std::uint32_t count = ts_node_child_count(n);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode c = ts_node_child(n, i);
    if (text::one_of(node_type(c), types)) fn(c);
  }
}

// Whether the node's text is "require". Decoding only drops bytes, so a
// shorter span never is, a span of exactly its length is when its bytes are,
// and only a longer span holding a non-ASCII byte needs decoding: this is
// asked of every call in a file.
bool is_require(TSNode n, std::string_view src) {
  constexpr std::string_view kRequire = "require";
  const std::size_t start = ts_node_start_byte(n);
  const std::size_t end = ts_node_end_byte(n);
  if (start >= end || start >= src.size()) return false;
  const std::string_view span = src.substr(start, end - start);
  if (span.size() < kRequire.size()) return false;
  if (span.size() == kRequire.size()) return span == kRequire;
  for (unsigned char c : span)
    if (c >= 0x80) return node_text(n, src) == kRequire;
  return false;
}

NodeVisitor ts_imports(const SyntaxTree& t, EdgeOut out) {
  return [&t, out](TSNode n, const TSNode*) mutable {
    std::string_view type = node_type(n);
    if (type == "import_statement") {
      TSNode source = field(n, "source");
      if (!ts_node_is_null(source))
        out.push(text::strip_chars(node_text(source, t.src), "'\""), "imports");
    } else if (type == "call_expression") {
      TSNode fn = field(n, "function");
      if (ts_node_is_null(fn) || !is_require(fn, t.src)) return;
      TSNode args = field(n, "arguments");
      if (ts_node_is_null(args)) return;
      children_of_type(args, {"string"}, [&](TSNode s) {
        out.push(text::strip_chars(node_text(s, t.src), "'\""), "requires");
      });
    }
  };
}

NodeVisitor py_imports(const SyntaxTree& t, EdgeOut out) {
  return [&t, out](TSNode n, const TSNode*) mutable {
    std::string_view type = node_type(n);
    if (type == "import_statement") {
      children_of_type(n, {"dotted_name", "aliased_import"}, [&](TSNode c) {
        std::string s = node_text(c, t.src);
        std::string_view name = s;
        if (auto as = name.find(" as "); as != std::string_view::npos) name = name.substr(0, as);
        out.push(text::strip(name), "imports");
      });
    } else if (type == "import_from_statement") {
      TSNode module = field(n, "module_name");
      if (!ts_node_is_null(module)) out.push(node_text(module, t.src), "imports");
    }
  };
}

NodeVisitor go_imports(const SyntaxTree& t, EdgeOut out) {
  return [&t, out](TSNode n, const TSNode*) mutable {
    if (node_type(n) != "import_spec") return;
    children_of_type(n, {"interpreted_string_literal"}, [&](TSNode c) {
      std::string s = node_text(c, t.src);
      std::string_view path = text::strip_chars(s, "\"");
      if (!path.empty()) out.push(path, "imports");
    });
  };
}

// The import edges of a text by the tree of its suffix; none without one.
std::vector<Edge> tree_imports(std::string_view content, std::string_view file_path,
                               std::string_view ext) {
  const std::optional<TreeRoute> r = tree_route(ext);
  if (!r) return {};
  std::optional<FileTrees> t = tree_analysis(r->family, r->lang, content, file_path, false);
  return t ? std::move(t->edges) : std::vector<Edge>{};
}

}  // namespace

NodeVisitor import_visitor(plotwick::Family f, const SyntaxTree& t, std::vector<Edge>& edges,
                           std::string_view file_path) {
  EdgeOut out{edges, file_path};
  switch (f) {
    case plotwick::Family::TsJs: return ts_imports(t, out);
    case plotwick::Family::Python: return py_imports(t, out);
    case plotwick::Family::Go: return go_imports(t, out);
    default: return [](TSNode, const TSNode*) {};
  }
}

std::vector<Edge> imports_from_tree(plotwick::Family f, const SyntaxTree& t,
                                    std::string_view file_path) {
  std::vector<Edge> edges;
  preorder(t.root(), import_visitor(f, t, edges, file_path));
  return edges;
}

std::vector<Edge> extract_imports_ts_ast(std::string_view content, std::string_view file_path,
                                         std::string_view ext) {
  return tree_imports(content, file_path, ext);
}

std::vector<Edge> extract_imports_py_ast(std::string_view content, std::string_view file_path) {
  return tree_imports(content, file_path, ".py");
}

std::vector<Edge> extract_imports_go_ast(std::string_view content, std::string_view file_path) {
  return tree_imports(content, file_path, ".go");
}

std::vector<Edge> parse_relations_regex(std::string_view file_id, std::string_view text) {
  // The same five scans that plotwick runs on every file before its
  // language-specific ones.
  return plotwick::parse_import_relations(file_id, text);
}

}  // namespace mv::plotwick_ast
