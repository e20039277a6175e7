#include "plotwick/scan.hpp"

#include "common/fs.hpp"
#include "common/md5.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/analysis.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/scan_internal.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

bool process_file(const std::string& path, FileIdResolver& ids, const PriorMap& prior,
                  std::vector<Node>& nodes, std::vector<Edge>& edges, std::int64_t& symbols_added) {
  symbols_added = 0;
  // Only regular files of at most MAX_FILE_BYTES are read; anything else
  // (vanished, unreadable, oversized, a FIFO planted in the tree) is left out.
  fs::ReadResult rr = fs::read_file(path, MAX_FILE_BYTES);
  if (!rr.ok()) return false;
  const auto size = static_cast<std::int64_t>(rr.data.size());
  std::string text = text::decode_source(rr.data);
  rr.data.clear();
  rr.data.shrink_to_fit();

  re::SubjectLabel label(path);
  std::string file_id = ids.file_id(path);
  std::string ext = text::lower(fs::suffix(path));
  std::string file_hash = short_hash(text);

  const PriorRecord* old = nullptr;
  if (auto it = prior.find(file_id); it != prior.end() && it->second.file_hash &&
                                     *it->second.file_hash == file_hash)
    old = &it->second;

  Node node;
  if (old) {
    node.id = old->id;
    node.kind = old->kind.value_or("file");
    node.path = old->path.value_or(file_id);
    node.ext = old->ext.value_or(ext);
    node.size = old->size.value_or(size);
    node.keywords = old->keywords.value_or(std::vector<std::string>{});
    node.content = old->content ? *old->content : std::string(text::cp_prefix(text, MAX_CONTENT_CHARS));
    node.summary = old->summary.value_or("");
  } else {
    node.id = file_id;
    node.kind = "file";
    node.path = file_id;
    node.ext = ext;
    node.size = size;
    node.summary = _make_summary(text, file_id, ext);
    node.keywords = extract_keywords(text, ext);
    node.content = std::string(text::cp_prefix(text, MAX_CONTENT_CHARS));
  }
  node.file_hash = file_hash;
  nodes.push_back(std::move(node));

  for (auto& e : parse_relations_for_id(path, text, file_id)) edges.push_back(std::move(e));

  if (is_symbol_ext(ext)) {
    std::vector<SymbolRecord> syms = _extract_symbols_for_file(text, file_id, ext);
    symbols_added = static_cast<std::int64_t>(syms.size());
    _append_symbol_nodes(nodes, edges, syms, file_id, ext);
  }
  return true;
}

InfoGraph scan(const std::string& root, const PriorMap* existing_nodes) {
  static const PriorMap kEmpty;
  const PriorMap& prior = existing_nodes ? *existing_nodes : kEmpty;
  std::vector<std::string> files = walk_files(root);
  FileIdResolver ids{fs::resolve(root), {}, {}};

  InfoGraph g;
  g.root = root;
  std::vector<Edge> edges;
  std::int64_t symbols = 0;
  for (const auto& path : files) {
    std::int64_t added = 0;
    if (process_file(path, ids, prior, g.nodes, edges, added)) symbols += added;
  }
  g.edges = dedupe_edges(edges);
  g.node_count = static_cast<std::int64_t>(g.nodes.size());
  g.edge_count = static_cast<std::int64_t>(g.edges.size());
  std::int64_t symbol_nodes = 0;
  for (const auto& n : g.nodes)
    if (n.kind == "symbol") ++symbol_nodes;
  g.symbol_count = symbol_nodes;
  g.file_count = g.node_count - g.symbol_count;
  return g;
}

}  // namespace mv::plotwick
