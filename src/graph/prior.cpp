// Reading the file records of an earlier graph file for reuse: taken from the
// reader's own parse of each node, so the file is read once.
#include "graph/prior.hpp"

#include <simdjson.h>

#include "graph/graph.hpp"
#include "graph/records.hpp"

namespace mv::graph {

namespace {

using T = simdjson::dom::element_type;

std::optional<std::string> opt_string(simdjson::dom::element v) {
  if (v.type() == T::STRING) return std::string(v.get_string().value_unsafe());
  return std::nullopt;
}

// One file entry of an old graph. Fields of another type than the graph
// writer produces count as absent.
PriorRecord read_prior(simdjson::dom::object obj, bool& has_id, bool& is_file) {
  PriorRecord r;
  has_id = false;
  is_file = false;
  std::optional<std::string> id;
  // A present field that came out empty had another type.
  auto typed = [&r](auto value) {
    if (!value) r.mistyped = true;
    return value;
  };
  for (auto field : obj) {
    const std::string_view key = field.key;
    const simdjson::dom::element v = field.value;
    if (key == "id") {
      has_id = true;
      id = opt_string(v);
    } else if (key == "kind") {
      r.kind = typed(opt_string(v));
      is_file = r.kind && *r.kind == "file";
    } else if (key == "path") {
      r.path = typed(opt_string(v));
    } else if (key == "ext") {
      r.ext = typed(opt_string(v));
    } else if (key == "size") {
      if (v.type() == T::INT64)
        r.size = v.get_int64().value_unsafe();
      else
        r.size = typed(std::optional<std::int64_t>{});
    } else if (key == "keywords") {
      r.keywords.reset();
      simdjson::dom::array arr;
      if (v.type() == T::ARRAY && !v.get(arr)) {
        std::vector<std::string> kws;
        bool ok = true;
        for (simdjson::dom::element item : arr) {
          if (item.type() == T::STRING)
            kws.emplace_back(item.get_string().value_unsafe());
          else
            ok = false;
        }
        if (ok) r.keywords = std::move(kws);
      }
      r.keywords = typed(std::move(r.keywords));
    } else if (key == "content") {
      r.content = typed(opt_string(v));
    } else if (key == "summary") {
      r.summary = typed(opt_string(v));
    } else if (key == "file_hash") {
      r.file_hash = opt_string(v);
    }  // other keys are not read
  }
  // A later duplicate key wins. Ids that are not strings can never equal a
  // file id and are left out.
  r.id = id.value_or("");
  if (!id) is_file = false;
  return r;
}

}  // namespace

void detail::take_prior(PriorSink& sink, const NodeView& n, simdjson::dom::element el) {
  if (sink.unusable) return;
  if (n.problem == NodeProblem::NotObject) {  // the old graph cannot be reused at all
    sink.unusable = true;
    return;
  }
  if (!n.has_kind || n.kind != "file") return;
  simdjson::dom::object obj;
  if (el.get(obj)) return;
  bool has_id = false, is_file = false;
  PriorRecord rec = read_prior(obj, has_id, is_file);
  if (!has_id) {  // a file entry without "id"
    sink.unusable = true;
    return;
  }
  if (is_file) sink.records.push_back(std::move(rec));
}

PriorMap read_prior_graph(const std::string& path, bool allow_bom) {
  // The reader validates the whole document in bounded memory; the file
  // records are taken as it parses the nodes, and kept in document order (a
  // later record of the same id wins).
  try {
    ReadOptions options;
    options.fields = field::ID | field::KIND;
    options.allow_bom = allow_bom;
    detail::PriorSink sink;
    const Graph g = detail::read_graph_file(path, options, &sink);
    if (!g.nodes_problem.empty() || sink.unusable) return {};  // "nodes" is not a list
    PriorMap map;
    map.reserve(sink.records.size());
    for (auto& rec : sink.records) {
      std::string id = rec.id;
      map.insert_or_assign(std::move(id), std::move(rec));
    }
    return map;
  } catch (const GraphError&) {
    return {};
  }
}

}  // namespace mv::graph
