/*
 * Parses texts with one tree-sitter parser kept per thread and reset after a failed parse, looks
 * up field ids through a per-thread cache, and cuts node texts from the source by byte range.
 */
#include "plotwick_ast/tree.hpp"

#include <stdexcept>

#include "common/text.hpp"

namespace mv::plotwick_ast {

namespace {

struct ParserHolder {
  TSParser* p = ts_parser_new();
  ~ParserHolder() { ts_parser_delete(p); }
};

}  // namespace

SyntaxTree parse(const TSLanguage* lang, std::string_view src) {
  // Each thread has its own parser, and it is set to the requested language on every call.
  thread_local ParserHolder holder;
  if (!ts_parser_set_language(holder.p, lang))
    throw std::runtime_error("tree-sitter: incompatible language version");
  TSTree* t =
      ts_parser_parse_string(holder.p, nullptr, src.data(), static_cast<std::uint32_t>(src.size()));
  if (!t) {
    // The reset makes the kept parser start the next text afresh.
    ts_parser_reset(holder.p);
    throw std::runtime_error("tree-sitter: the parser returned no tree");
  }
  return SyntaxTree{std::unique_ptr<TSTree, SyntaxTree::Free>(t), src};
}

TSFieldId field_id(const TSLanguage* lang, std::string_view name) {
  struct Entry {
    const TSLanguage* lang;
    std::string name;
    TSFieldId id;
  };
  // A name the language lacks is cached too, with id 0.
  thread_local std::vector<Entry> known;
  for (const Entry& e : known)
    if (e.lang == lang && e.name == name) return e.id;
  const TSFieldId id =
      ts_language_field_id_for_name(lang, name.data(), static_cast<std::uint32_t>(name.size()));
  known.push_back(Entry{lang, std::string(name), id});
  return id;
}

std::string node_text(TSNode node, std::string_view src) {
  const std::size_t start = ts_node_start_byte(node);
  const std::size_t end = ts_node_end_byte(node);
  // An empty node, or one starting past the text, gives an empty string.
  if (start >= end || start >= src.size()) return {};
  return text::decode_lossy(src.substr(start, end - start));
}

}  // namespace mv::plotwick_ast
