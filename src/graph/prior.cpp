// Reading the file records of an earlier graph file for reuse.
#include "graph/prior.hpp"

#include <simdjson.h>

#include "common/parallel.hpp"
#include "graph/graph.hpp"

namespace mv::graph {

namespace {

namespace od = simdjson::ondemand;

std::optional<std::string> opt_string(od::value v) {
  std::string_view s;
  if (v.type() == od::json_type::string && !v.get_string().get(s)) return std::string(s);
  return std::nullopt;
}

// One file entry of an old graph. Fields of another type than the graph
// writer produces count as absent. Throws simdjson errors on malformed JSON.
PriorRecord read_prior(od::object obj, bool& has_id, bool& is_file) {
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
    std::string_view key = field.unescaped_key().value();
    od::value v = field.value().value();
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
      std::int64_t n;
      if (v.type() == od::json_type::number && !v.get_int64().get(n))
        r.size = n;
      else
        r.size = typed(std::optional<std::int64_t>{});
    } else if (key == "keywords") {
      r.keywords.reset();
      if (v.type() == od::json_type::array) {
        std::vector<std::string> kws;
        bool ok = true;
        // Bound to a local first: ranging over the temporary result would
        // iterate an array that is gone once the range is bound.
        od::array arr = v.get_array();
        for (auto el : arr) {
          od::value ev = el.value();
          auto s = opt_string(ev);
          if (s)
            kws.push_back(std::move(*s));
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
    }  // other keys are skipped unread
  }
  // A later duplicate key wins. Ids that are not strings can never equal a
  // file id and are left out.
  r.id = id.value_or("");
  if (!id) is_file = false;
  return r;
}

}  // namespace

PriorMap read_prior_graph(const std::string& path, bool allow_bom) {
  // The graph reader validates the whole document in bounded memory and
  // cuts "nodes" into records; only the file records are then read whole,
  // runs of them on every core, and kept in document order (a later record
  // of the same id wins).
  struct Unusable {};  // the old graph cannot be reused at all
  try {
    ReadOptions options;
    options.fields = field::ID | field::KIND;
    options.allow_bom = allow_bom;
    const Graph g = read_graph_file(path, options);
    if (!g.nodes_problem.empty()) return {};  // "nodes" is not a list
    const unsigned threads = parallel::thread_count();
    std::vector<od::parser> parsers(threads);
    struct Run {
      std::vector<PriorRecord> records;
      bool unusable = false;
    };
    PriorMap map;
    parallel::ordered_runs<Run>(
        g.nodes.size(), 64, threads,
        [&](unsigned w, std::size_t begin, std::size_t end, Run& out) {
          for (std::size_t i = begin; i < end; ++i) {
            const NodeView& n = g.nodes[i];
            if (n.problem == NodeProblem::NotObject) {
              out.unusable = true;
              return;
            }
            if (!n.has_kind || n.kind != "file") continue;
            const simdjson::padded_string text(node_text(g, i));
            od::document doc = parsers[w].iterate(text);
            od::object obj = doc.get_object();
            bool has_id = false, is_file = false;
            PriorRecord rec = read_prior(obj, has_id, is_file);
            if (!has_id) {  // a file entry without "id"
              out.unusable = true;
              return;
            }
            if (is_file) out.records.push_back(std::move(rec));
          }
        },
        [&](Run& run) {
          if (run.unusable) throw Unusable{};
          for (auto& rec : run.records) {
            std::string id = rec.id;
            map.insert_or_assign(std::move(id), std::move(rec));
          }
        });
    return map;
  } catch (const Unusable&) {
    return {};
  } catch (const GraphError&) {
    return {};
  } catch (const simdjson::simdjson_error&) {
    return {};
  }
}

}  // namespace mv::graph
