/*
 * Builds the context pack's markdown from a retrieval result, the structured summaries and td's
 * graph. pack picks the file ids, always adds the relevant files section, then spends the
 * remaining token budget on key code, recommended reads and key relationships in that order, each
 * only while the remainder exceeds its threshold. Budget arithmetic saturates instead of wrapping.
 * Graph nodes are read in graph order; a node record that is not an object fails the pack, and
 * values of the wrong JSON type raise TypeError with Python-style messages. A file's structured
 * summary functions are preferred, and its graph symbols stand in when the summary has none.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bundlet/bundlet.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "plotwick/languages.hpp"

namespace mv::bundlet {

namespace {

const char* const KEY_CODE_TITLE = "### Key Code (pre-loaded)";

// Only these relation texts appear under Key Relationships; an edge with any other rel is skipped.
bool is_relevant_rel(std::string_view rel) {
  static const std::string_view rels[] = {"imports",  "calls",    "extends",   "implements",
                                          "requires", "contains", "references"};
  for (auto r : rels)
    if (r == rel) return true;
  return false;
}

// On overflow the result clamps to the side where the true difference lies. For example, LLONG_MIN
// - 1 gives LLONG_MIN, and 0 - LLONG_MIN gives LLONG_MAX.
long long sat_sub(long long a, long long b) {
  long long r;
  if (__builtin_sub_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  return r;
}

// "src/a.py::Foo" gives "src/a.py"; an id without "::" is its own base file.
std::string base_file_of(const std::string& fid) {
  auto pos = fid.find("::");
  return pos == std::string::npos ? fid : fid.substr(0, pos);
}

// A stored node as the pack reads it; a record that is not an object has no
// keys to read, which fails the pack.
void require_node_object(const td::GraphNode& node) {
  if (node.problem == td::NodeProblem::NotObject) {
    throw TypeError(std::string("graph node must be a dict, got ") +
                    (node.problem_type ? node.problem_type : "another type"));
  }
}

bool is_number_like(const json::Value& v) { return v.is_number() || v.is_boolean(); }

long double number_value(const json::Value& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  return static_cast<long double>(v.get<std::int64_t>());
}

// v + 1 for a number (true/false count as 1/0); anything else is refused.
json::Value plus_one(const json::Value& v) {
  // Booleans become the integers 2 and 1. The unsigned maximum moves to a double, and the signed
  // maximum moves to unsigned 2^63, so no value wraps.
  if (v.is_boolean()) return json::Value(static_cast<std::int64_t>(v.get<bool>() ? 2 : 1));
  if (v.is_number_float()) return json::Value(v.get<double>() + 1.0);
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u == std::numeric_limits<std::uint64_t>::max())
      return json::Value(static_cast<double>(u) + 1.0);
    return json::Value(u + 1);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i == std::numeric_limits<std::int64_t>::max())
      return json::Value(static_cast<std::uint64_t>(i) + 1);
    return json::Value(i + 1);
  }
  throw TypeError(std::string("unsupported operand type(s) for +: '") + json::python_type_name(v) +
                  "' and 'int'");
}

// A non-number throws, as the same comparison would in Python.
bool non_negative(const json::Value& v) {
  if (!is_number_like(v)) {
    throw TypeError(std::string("'>=' not supported between instances of '") +
                    json::python_type_name(v) + "' and 'int'");
  }
  return number_value(v) >= 0;
}

// Unlike non_negative this never throws: a non-number is simply not zero.
bool equals_zero(const json::Value& v) { return is_number_like(v) && number_value(v) == 0; }

// Calls fn with the stored record of each symbol node of `base_file`, in graph
// order, until fn returns false. Only records whose kind and path are texts
// count, as a comparison with a text needs.
template <class Fn>
void for_each_symbol_record(const td::Graph& graph, const std::string& base_file, Fn&& fn) {
  const auto& nodes = graph.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const td::GraphNode& node = nodes[i];
    // Every node is checked before the filter, so a non-object record anywhere before fn stops
    // fails the pack, even when it belongs to another file.
    require_node_object(node);
    // The cheap stored fields are tested first, so only matching nodes pay for building a dict
    // with node_dict.
    if (!node.has_kind || node.kind != "symbol" || !node.has_path || node.path != base_file)
      continue;
    json::Value rec = td::node_dict(graph, i);
    const json::Value* kind = member(rec, "kind");
    const json::Value* path = member(rec, "path");
    if (!kind || !kind->is_string() || !path || !path->is_string()) continue;
    if (!fn(rec)) return;
  }
}

// The function entries of a summaries record as the pack reads them.
const json::Value& summary_entry(const json::Value& summaries, const std::string& base_file) {
  // A base file without an entry reads as a shared empty object, so callers find no functions.
  static const json::Value empty_object = json::Value::object();
  auto it = summaries.find(base_file);
  return it == summaries.end() ? empty_object : *it;
}

}  // namespace

// An object row gives its "id" through py_str, or "" when it has none. Any other row is
// stringified whole.
std::string row_file_id(const json::Value& entry) {
  if (entry.is_object()) {
    auto it = entry.find("id");
    return it == entry.end() ? std::string() : json::py_str(*it);
  }
  return json::py_str(entry);
}

namespace {

// files[:max_files] with slice rules (a negative count drops rows at the end);
// rows without a file id are left out.
std::vector<std::string> chosen_file_ids(const std::vector<json::Value>& files,
                                         long long max_files) {
  long long n_files = static_cast<long long>(files.size());
  // For example, 10 rows with max_files -3 keep 7, and max_files 20 keeps all 10.
  long long keep =
      max_files >= 0 ? std::min(max_files, n_files) : std::max(0LL, n_files + max_files);
  std::vector<std::string> file_ids;
  for (long long i = 0; i < keep; ++i) {
    std::string fid = row_file_id(files[static_cast<std::size_t>(i)]);
    if (!fid.empty()) file_ids.push_back(std::move(fid));
  }
  return file_ids;
}

// Where the search for a file's graph summary can start. Few rows (the usual
// case) scan the nodes from the top; many rows would make that quadratic, so
// they look up the first node with a matching id text, which finds the same
// node (a record that is no object before it still fails).
struct FirstNodeIndex {
  // emplace keeps the first index of a repeated id, matching what a scan from the top would reach
  // first.
  std::unordered_map<std::string_view, std::size_t> first_by_id;
  // This holds the index of the first non-object node, or nodes.size() when there is none. A start
  // never passes it, so the scan still throws there as the unindexed scan would.
  std::size_t first_bad = 0;
  bool indexed = false;

  FirstNodeIndex(const td::Graph& graph, std::size_t n_files) : first_bad(graph.nodes.size()) {
    const auto& nodes = graph.nodes;
    // The map is built only when more than eight files are looked up; otherwise each lookup scans
    // from node 0.
    indexed = n_files > 8;
    if (!indexed) return;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].problem == td::NodeProblem::NotObject && first_bad == nodes.size())
        first_bad = i;
      if (nodes[i].has_id) first_by_id.emplace(nodes[i].id, i);
    }
  }

  std::size_t start_for(const std::string& fid, const std::string& base_file,
                        std::size_t n_nodes) const {
    if (!indexed) return 0;
    std::size_t at = n_nodes;
    if (auto it = first_by_id.find(fid); it != first_by_id.end()) at = std::min(at, it->second);
    if (auto it = first_by_id.find(base_file); it != first_by_id.end())
      at = std::min(at, it->second);
    // The start is the earliest of the two id matches and the first bad record, or n_nodes when
    // none applies.
    return std::min(at, first_bad);
  }
};

// The graph's summary of a file (its first node whose text id is the file id
// or its base file), cut to 300 code points; "" when there is none.
std::string graph_summary(const td::Graph& graph, const FirstNodeIndex& index,
                          const std::string& fid, const std::string& base_file) {
  const auto& nodes = graph.nodes;
  for (std::size_t i = index.start_for(fid, base_file, nodes.size()); i < nodes.size(); ++i) {
    const td::GraphNode& node = nodes[i];
    require_node_object(node);
    // The first node with either id ends the search, even when its summary is empty.
    if (!node.has_id || (node.id != fid && node.id != base_file)) continue;
    json::Value rec = td::node_dict(graph, i);
    const json::Value* id = member(rec, "id");
    if (id == nullptr || !id->is_string()) continue;  // only a text id equals a file id
    const json::Value* summary = member(rec, "summary");
    if (is_empty(summary)) return "";
    if (!summary->is_string()) {
      throw TypeError(std::string("node summary must be a str, got ") +
                      json::python_type_name(*summary));
    }
    // The summary is cut to 300 code points, not bytes, so a multibyte character is never split.
    return std::string(mv::text::cp_prefix(summary->get_ref<const std::string&>(), 300));
  }
  return "";
}

// "### Relevant Files": every chosen file with its expanded structured
// summary, else the graph's summary. Always present and never cut.
std::string relevant_files_section(const std::vector<std::string>& file_ids,
                                   const json::Value& summaries, const td::Graph& graph) {
  // The index is built once and shared by every file in the section.
  const FirstNodeIndex index(graph, file_ids.size());
  std::vector<std::string> lines = {"### Relevant Files"};
  for (const auto& fid : file_ids) {
    const std::string base_file = base_file_of(fid);
    const json::Value& entry = summary_entry(summaries, base_file);
    std::string expanded;
    if (!is_empty(entry)) expanded = expand_summary(entry);
    if (!expanded.empty()) {
      lines.push_back("- **`" + fid + "`**");
      // The expanded summary goes under the bold file id, each of its lines indented by two
      // spaces.
      for (const auto& line : mv::text::split(expanded, "\n")) lines.push_back("  " + line);
      continue;
    }
    const std::string fallback = graph_summary(graph, index, fid, base_file);
    lines.push_back(fallback.empty() ? "- **`" + fid + "`**" : "- **`" + fid + "`**: " + fallback);
  }
  return mv::text::join(lines, "\n");
}

// The functions whose code one file contributes: the first three entries of
// its structured summary's functions, else its first three symbols in the graph.
FnDict excerpt_request(const json::Value& entry, const td::Graph& graph,
                       const std::string& base_file) {
  FnDict fn_dict;
  const json::Value* funcs = member(entry, "functions");
  if (!is_empty(funcs) && funcs->is_object()) {
    std::size_t n = 0;
    // n counts entries, skipped ones included, so only the first three entries are looked at. For
    // example, if the second entry lacks a two-item "lines", only two records result.
    for (auto it = funcs->begin(); it != funcs->end() && n < 3; ++it, ++n) {
      if (it.key().empty()) continue;
      const json::Value* lines = member(it.value(), "lines");
      if (lines == nullptr || !lines->is_array() || lines->size() != 2) continue;
      const json::Value* desc = member(it.value(), "description");
      fn_dict_set(fn_dict,
                  FnRecord{it.key(), (*lines)[0], (*lines)[1], desc ? *desc : json::Value("")});
    }
    return fn_dict;
  }
  for_each_symbol_record(graph, base_file, [&](const json::Value& rec) {
    const json::Value* name = member(rec, "name");
    const json::Value* ls = member(rec, "line_start");
    const json::Value* le = member(rec, "line_end");
    fn_dict_set(fn_dict,
                FnRecord{name ? json::py_str(*name) : std::string(), ls ? *ls : json::Value(0),
                         le ? *le : json::Value(20), json::Value()});
    // Returning false after three distinct names ends the walk over the graph.
    return fn_dict.size() < 3;
  });
  return fn_dict;
}

// "### Key Code (pre-loaded)": excerpts of at most four files within 45 % of
// the remaining budget, the last one cut at a line; "" when nothing fits.
std::string key_code_section(const std::vector<std::string>& file_ids, const json::Value& summaries,
                             const td::Graph& graph, const std::string& project_root,
                             long long remaining) {
  // The code budget is 45 % of what remains, truncated. For example, 3000 remaining gives 1350.
  const long long code_budget = static_cast<long long>(static_cast<double>(remaining) * 0.45);
  std::vector<std::string> parts = {KEY_CODE_TITLE};
  long long code_tokens_used = estimate_tokens(KEY_CODE_TITLE);
  const std::size_t n_candidates = std::min<std::size_t>(4, file_ids.size());
  for (std::size_t c = 0; c < n_candidates; ++c) {
    // Fewer than 200 tokens of code budget left ends the section.
    if (code_budget - code_tokens_used < 200) break;
    const std::string base_file = base_file_of(file_ids[c]);
    const FnDict fn_dict = excerpt_request(summary_entry(summaries, base_file), graph, base_file);
    if (fn_dict.empty()) continue;
    // Each file contributes at most 80 source lines.
    std::string code = read_symbol_content(project_root, base_file, fn_dict, 80);
    if (code.empty()) continue;
    const auto dot = base_file.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : base_file.substr(dot + 1);
    // The fence language comes from the text after the last dot of the file id; an id without a
    // dot passes "".
    const std::string lang(plotwick::fence_language_of(ext));
    std::string block = "```" + lang + "\n" + code + "\n```";
    const long long block_tokens = estimate_tokens(block);
    if (code_tokens_used + block_tokens <= code_budget) {
      parts.push_back(std::move(block));
      code_tokens_used += block_tokens;
      continue;
    }
    // The estimate is 3.2 characters per token. For example, 100 tokens left allow 320 code
    // points, cut back to the last newline so no line is shown in part.
    const long long char_budget =
        static_cast<long long>(static_cast<double>(code_budget - code_tokens_used) * 3.2);
    std::string_view head =
        mv::text::cp_prefix(code, static_cast<std::size_t>(std::max(0LL, char_budget)));
    const auto nl = head.rfind('\n');
    if (nl != std::string_view::npos) head = head.substr(0, nl);
    parts.push_back("```" + lang + "\n" + std::string(head) + "\n# ... truncated\n```");
    // A truncated block is always the last one in the section.
    break;
  }
  // When only the title is left, the section is dropped.
  return parts.size() > 1 ? mv::text::join(parts, "\n") : std::string();
}

// "### Recommended Reads": 1-based line ranges to open first, at most
// max_read_targets of them; "" when there are none.
std::string recommended_reads_section(const std::vector<std::string>& file_ids,
                                      const json::Value& summaries, const td::Graph& graph,
                                      long long max_read_targets) {
  std::vector<std::string> lines_out = {"### Recommended Reads"};
  long long added = 0;
  bool stop = false;
  for (const auto& fid : file_ids) {
    // stop carries the limit across files, so a limit reached inside one file ends the whole loop.
    if (stop || added >= max_read_targets) break;
    const std::string base_file = base_file_of(fid);
    const json::Value& entry = summary_entry(summaries, base_file);
    const json::Value* funcs = member(entry, "functions");
    if (is_empty(funcs)) {
      for_each_symbol_record(graph, base_file, [&](const json::Value& rec) {
        const json::Value* ls = member(rec, "line_start");
        const json::Value* le = member(rec, "line_end");
        const json::Value* name = member(rec, "name");
        json::Value line_s = plus_one(ls ? *ls : json::Value(0));
        json::Value line_e = plus_one(le ? *le : line_s);
        lines_out.push_back("- `" + base_file + "` lines " + json::py_str(line_s) + "-" +
                            json::py_str(line_e) + ": `" +
                            (name ? json::py_str(*name) : "unknown") + "()`");
        ++added;
        // Reaching the limit here also stops the outer loop through stop.
        if (added >= max_read_targets) stop = true;
        return !stop;
      });
    } else if (funcs->is_object()) {
      std::size_t n = 0;
      for (auto it = funcs->begin(); it != funcs->end() && n < 3; ++it, ++n) {
        // The limit is checked before each entry, so reaching it between entries also ends the
        // outer loop.
        if (added >= max_read_targets) {
          stop = true;
          break;
        }
        if (it.key().empty()) continue;
        const json::Value* lines = member(it.value(), "lines");
        if (lines == nullptr || !lines->is_array() || lines->size() != 2) continue;
        const json::Value& line_s = (*lines)[0];
        const json::Value& line_e = (*lines)[1];
        // A range of 0-0 counts as no range and gives no line.
        if (equals_zero(line_s) && equals_zero(line_e)) continue;
        // Non-negative values are shifted to 1-based; negative ones are shown as stored. For
        // example, [4, 9] reads "5-10".
        const std::string display_start =
            json::py_str(non_negative(line_s) ? plus_one(line_s) : line_s);
        const std::string display_end =
            json::py_str(non_negative(line_e) ? plus_one(line_e) : line_e);
        const json::Value* desc = member(it.value(), "description");
        std::string desc_part = is_empty(desc) ? std::string() : " -- " + json::py_str(*desc);
        lines_out.push_back("- `" + base_file + "` lines " + display_start + "-" + display_end +
                            ": `" + it.key() + "()`" + desc_part);
        ++added;
      }
    }
  }
  return added > 0 ? mv::text::join(lines_out, "\n") : std::string();
}

// "### Key Relationships": the first ten relevant edges that touch a chosen
// file; "" when there are none.
std::string key_relationships_section(const std::vector<json::Value>& edges,
                                      const std::vector<std::string>& file_ids) {
  const std::unordered_set<std::string> chosen(file_ids.begin(), file_ids.end());
  std::vector<std::string> lines_out = {"### Key Relationships"};
  int edge_count = 0;
  for (const auto& edge : edges) {
    if (edge_count >= 10) break;
    const json::Value* f = member(edge, "from");
    const json::Value* t = member(edge, "to");
    const json::Value* r = member(edge, "rel");
    const std::string frm = f ? json::py_str(*f) : std::string();
    const std::string to = t ? json::py_str(*t) : std::string();
    const std::string rel = r ? json::py_str(*r) : std::string();
    // An edge is kept when either end's text equals a chosen file id exactly.
    if (!chosen.count(frm) && !chosen.count(to)) continue;
    if (!is_relevant_rel(rel)) continue;
    // Only the part after the last slash of each end is shown.
    lines_out.push_back("- `" + std::string(fs::after_last_slash(frm)) + "` --" + rel + "--> `" +
                        std::string(fs::after_last_slash(to)) + "`");
    ++edge_count;
  }
  return edge_count > 0 ? mv::text::join(lines_out, "\n") : std::string();
}

}  // namespace

std::string pack(const td::RetrieveResult& retrieve_result, const json::Value& summaries,
                 const td::Graph& graph, const std::string& project_root, long long token_budget,
                 long long max_files, long long max_read_targets) {
  if (!summaries.is_object()) {
    throw TypeError(std::string("Argument 'summaries' has incorrect type (expected dict, got ") +
                    json::python_type_name(summaries) + ")");
  }
  const std::vector<std::string> file_ids = chosen_file_ids(retrieve_result.files, max_files);
  const std::string relevant = relevant_files_section(file_ids, summaries, graph);
  // The header and relevant files are paid for first, so a small budget can leave remaining
  // negative and skip every later section.
  long long remaining =
      sat_sub(sat_sub(token_budget, estimate_tokens(PACK_HEADER)), estimate_tokens(relevant));
  std::vector<std::string> sections = {PACK_HEADER, relevant};
  // Each further section only while enough of the budget remains.
  auto add = [&](std::string text) {
    if (text.empty()) return;
    remaining = sat_sub(remaining, estimate_tokens(text));
    sections.push_back(std::move(text));
  };
  // The thresholds fall as sections go, so code needs more than 400 tokens left, reads more than
  // 200 and relationships more than 150, each checked after the earlier sections are charged.
  if (remaining > 400) add(key_code_section(file_ids, summaries, graph, project_root, remaining));
  if (remaining > 200) add(recommended_reads_section(file_ids, summaries, graph, max_read_targets));
  if (remaining > 150) add(key_relationships_section(retrieve_result.edges, file_ids));
  return mv::text::join(sections, "\n\n");
}

}  // namespace mv::bundlet
