// Syntax trees of one file: parse, pre-order walk, node texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace mv::plotwick_ast {

// A parsed file. `src` must outlive the tree (node texts are cut from it).
struct SyntaxTree {
  struct Free {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
  };
  std::unique_ptr<TSTree, Free> tree;
  std::string_view src;
  TSNode root() const { return ts_tree_root_node(tree.get()); }
};

// Parses all of `src` with `lang` (a parser per thread is kept and reused).
// Throws std::runtime_error when the parser gives up.
SyntaxTree parse(const TSLanguage* lang, std::string_view src);

// The node's byte range of `src` as text; bytes that do not decode (a
// character cut at either end) are dropped.
std::string node_text(TSNode node, std::string_view src);

// Type name, field child and rows, spelled as the rules read them.
inline std::string_view node_type(TSNode n) { return ts_node_type(n); }
// The field id of `name` in `lang` (0 when it has none), remembered per
// thread: the library finds it by comparing the name with each of the
// language's field names, on every node asked.
TSFieldId field_id(const TSLanguage* lang, std::string_view name);
inline TSNode field(TSNode n, std::string_view name) {
  return ts_node_child_by_field_id(n, field_id(ts_tree_language(n.tree), name));
}
inline std::int64_t start_row(TSNode n) { return ts_node_start_point(n).row; }
inline std::int64_t end_row(TSNode n) { return ts_node_end_point(n).row; }

// Each child of `n` (named or not) whose type is one of `types`, in order.
template <class Fn>
void children_of_type(TSNode n, std::initializer_list<std::string_view> types, Fn&& fn) {
  const std::uint32_t count = ts_node_child_count(n);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode c = ts_node_child(n, i);
    const std::string_view type = node_type(c);
    for (std::string_view t : types)
      if (type == t) {
        fn(c);
        break;
      }
  }
}

// Every node of the tree in pre-order, children (named and anonymous) in
// source order, with its parent (null for the root). Iterative: any nesting
// depth the parser produces is walked without growing the call stack.
template <class Fn>
void preorder(TSNode root, Fn&& fn) {
  TSTreeCursor c = ts_tree_cursor_new(root);
  std::vector<TSNode> ancestors;
  // The node last visited: the cursor's, kept so that it is not asked again.
  TSNode cur = root;
  fn(root, static_cast<const TSNode*>(nullptr));
  for (;;) {
    if (ts_tree_cursor_goto_first_child(&c)) {
      ancestors.push_back(cur);
    } else {
      bool moved = false;
      while (!(moved = ts_tree_cursor_goto_next_sibling(&c))) {
        if (ancestors.empty() || !ts_tree_cursor_goto_parent(&c)) break;
        ancestors.pop_back();
      }
      if (!moved) break;
    }
    cur = ts_tree_cursor_current_node(&c);
    fn(cur, &ancestors.back());
  }
  ts_tree_cursor_delete(&c);
}

}  // namespace mv::plotwick_ast
