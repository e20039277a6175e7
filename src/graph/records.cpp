/*
 * Turns each parsed node or edge element into a NodeView or EdgeView: fill_node and fill_edge walk
 * the element's members, skip any outside the requested FieldSet and store texts through the
 * shared TextKeeper, which can hand back storage it already holds (a node's id, a node id matched
 * by an edge end) instead of copying. Type faults of keywords and summary gather in Problems and
 * are settled once per node. Values are rendered and judged as Python would: str(), truthiness and
 * type names.
 */
#include "graph/records.hpp"

#include <cstdint>
#include <cstring>
#include <functional>

#include "common/json.hpp"

namespace mv::graph::detail {

namespace {

using T = simdjson::dom::element_type;

// Python str() of a value; containers as compact JSON.
std::string dom_text(simdjson::dom::element v) {
  switch (v.type()) {
    case T::STRING: return std::string(v.get_string().value_unsafe());
    case T::INT64: return std::to_string(v.get_int64().value_unsafe());
    case T::UINT64: return std::to_string(v.get_uint64().value_unsafe());
    case T::DOUBLE: return json::float_str(v.get_double().value_unsafe());
    case T::BOOL: return v.get_bool().value_unsafe() ? "True" : "False";
    case T::NULL_VALUE: return "None";
    default: return simdjson::minify(v);
  }
}

// Only INT64 counts: a value parsed as UINT64 (above the int64 range), a double such as 12.0 or a
// string "12" returns false and leaves `out` as it was.
bool dom_int(simdjson::dom::element v, std::int64_t& out) {
  if (v.type() == T::INT64) {
    out = v.get_int64().value_unsafe();
    return true;
  }
  return false;
}

// Python's truth value of a value.
bool dom_truth(simdjson::dom::element v) {
  switch (v.type()) {
    case T::BOOL: return v.get_bool().value_unsafe();
    case T::INT64: return v.get_int64().value_unsafe() != 0;
    case T::UINT64: return v.get_uint64().value_unsafe() != 0;
    case T::DOUBLE: return v.get_double().value_unsafe() != 0.0;
    case T::STRING: return !v.get_string().value_unsafe().empty();
    case T::ARRAY: {
      simdjson::dom::array a;
      // A failed get counts as empty, hence false.
      return !v.get(a) && a.size() != 0;
    }
    case T::OBJECT: {
      simdjson::dom::object o;
      return !v.get(o) && o.size() != 0;
    }
    case T::NULL_VALUE: return false;
  }
  return false;
}

// One tag per member name the node reader knows; Other covers every other name, and field_of maps
// it to 0, so such members are always skipped.
enum class Key {
  Other,
  Id,
  Kind,
  Path,
  Ext,
  Name,
  Summary,
  Confidence,
  Keywords,
  LineStart,
  LineEnd,
  SymbolType,
  BodyHash,
  Exported,
  Size,
  FileHash,
  File,
  Content,
};

// One length test and one comparison per key instead of a chain of them.
Key classify_key(std::string_view k) {
  // Safe to memcmp only k.size() bytes because each case below has already fixed the size to the
  // word's length.
  auto is = [&](const char* w) { return std::memcmp(k.data(), w, k.size()) == 0; };
  switch (k.size()) {
    case 2: return is("id") ? Key::Id : Key::Other;
    case 3: return is("ext") ? Key::Ext : Key::Other;
    case 4:
      switch (k[0]) {
        case 'k': return is("kind") ? Key::Kind : Key::Other;
        case 'p': return is("path") ? Key::Path : Key::Other;
        case 'n': return is("name") ? Key::Name : Key::Other;
        case 's': return is("size") ? Key::Size : Key::Other;
        case 'f': return is("file") ? Key::File : Key::Other;
        default: return Key::Other;
      }
    // Only "summary" and "content" have 7 letters, so any key not starting with 's' is tested
    // against "content".
    case 7:
      if (k[0] == 's') return is("summary") ? Key::Summary : Key::Other;
      return is("content") ? Key::Content : Key::Other;
    case 8:
      switch (k[0]) {
        case 'k': return is("keywords") ? Key::Keywords : Key::Other;
        case 'l': return is("line_end") ? Key::LineEnd : Key::Other;
        case 'e': return is("exported") ? Key::Exported : Key::Other;
        default: return Key::Other;
      }
    case 9:
      if (k[0] == 'b') return is("body_hash") ? Key::BodyHash : Key::Other;
      return is("file_hash") ? Key::FileHash : Key::Other;
    case 10:
      if (k[0] == 'c') return is("confidence") ? Key::Confidence : Key::Other;
      return is("line_start") ? Key::LineStart : Key::Other;
    case 11: return is("symbol_type") ? Key::SymbolType : Key::Other;
    default: return Key::Other;
  }
}

// The bit a key needs in the caller's FieldSet; line_start and line_end share LINES, so one bit
// turns on both.
FieldSet field_of(Key k) {
  switch (k) {
    case Key::Other: return 0;
    case Key::Id: return field::ID;
    case Key::Kind: return field::KIND;
    case Key::Path: return field::PATH;
    case Key::Ext: return field::EXT;
    case Key::Name: return field::NAME;
    case Key::Summary: return field::SUMMARY;
    case Key::Confidence: return field::CONFIDENCE;
    case Key::Keywords: return field::KEYWORDS;
    case Key::LineStart:
    case Key::LineEnd: return field::LINES;
    case Key::SymbolType: return field::SYMBOL_TYPE;
    case Key::BodyHash: return field::BODY_HASH;
    case Key::Exported: return field::EXPORTED;
    case Key::Size: return field::SIZE;
    case Key::FileHash: return field::FILE_HASH;
    case Key::File: return field::FILE;
    case Key::Content: return field::CONTENT;
  }
  return 0;
}

// What the keywords and summary say about the node's usability; the first
// problem by precedence wins once all keys are seen.
struct Problems {
  // Precedence in settle: keywords that are neither list nor null beat a non-string summary, which
  // beats a non-string keyword item; keywords ["a", 1] with summary 5 settle as SummaryType "int".
  NodeProblem kw = NodeProblem::None, summary = NodeProblem::None;
  const char* kw_type = nullptr;
  const char* summary_type = nullptr;

  void settle(NodeView& n) const {
    if (kw == NodeProblem::KeywordsType) {
      n.problem = kw;
      n.problem_type = kw_type;
    } else if (summary != NodeProblem::None) {
      n.problem = summary;
      n.problem_type = summary_type;
    } else if (kw != NodeProblem::None) {
      n.problem = kw;
      n.problem_type = kw_type;
    }
  }
};

// Resets first so that a repeated "keywords" key replaces the earlier one. Items join with one
// space each; a non-string item is counted but adds no text, so ["a", 1, "b"] gives blob "a  b",
// kw_count 3 and KeywordItemType "int", which NodeView::keywords splits back into three entries.
void fill_keywords(NodeView& n, simdjson::dom::element v, TextKeeper& tk, Problems& pr) {
  n.kw_blob = Text();
  n.kw_count = 0;
  n.keywords_null = false;
  pr.kw = NodeProblem::None;
  if (v.type() == T::ARRAY) {
    std::string& blob = tk.scratch;
    blob.clear();
    // Bound first: iterating the temporary would read a destroyed result.
    simdjson::dom::array arr;
    // On a failed get nothing is kept: kw_blob stays empty and kw_count 0.
    if (v.get(arr)) return;
    for (simdjson::dom::element item : arr) {
      if (n.kw_count++) blob += ' ';
      if (item.type() == T::STRING) {
        blob += item.get_string().value_unsafe();
      } else if (pr.kw == NodeProblem::None) {
        pr.kw = NodeProblem::KeywordItemType;
        pr.kw_type = dom_type_name(item);
      }
    }
    n.kw_blob = tk.keep(blob);
  } else if (v.type() == T::NULL_VALUE) {
    n.keywords_null = true;
  } else {
    pr.kw = NodeProblem::KeywordsType;
    pr.kw_type = dom_type_name(v);
  }
}

}  // namespace

// Python type names, for messages about mistyped fields; INT64 and UINT64 both give "int", and any
// type not listed falls back to "object".
const char* dom_type_name(simdjson::dom::element v) {
  switch (v.type()) {
    case T::ARRAY: return "list";
    case T::OBJECT: return "dict";
    case T::INT64:
    case T::UINT64: return "int";
    case T::DOUBLE: return "float";
    case T::STRING: return "str";
    case T::BOOL: return "bool";
    case T::NULL_VALUE: return "NoneType";
  }
  return "object";
}

// When `s` is a proper suffix of `whole`, a view into whole's storage is returned instead of a
// copy: name "run" with id "src/a.py::run" takes its last 3 bytes. An equal-length `s` is kept as
// its own copy.
Text TextKeeper::keep_suffix(std::string_view s, const Text& whole) {
  std::string_view w = whole.view();
  if (s.size() < w.size() && w.substr(w.size() - s.size()) == s)
    return Text::view_of(w.substr(w.size() - s.size()));
  return keep(s);
}

// Returns the matching node's own id Text so an edge end shares that node's storage; empty input
// gives an empty Text and stores nothing. With `in_order`, the next two nodes after the cursor are
// tried first and a hit moves the cursor past the match.
Text TextKeeper::keep_node_id(std::string_view s, bool in_order) {
  const auto& ns = *nodes;
  if (s.empty()) return {};
  auto same = [&](std::size_t i) {
    return ns[i].id.size() == s.size() && ns[i].has_id && ns[i].id.view() == s;
  };
  // Usually the next node or the one after (past a file node).
  for (std::size_t i = next_node; in_order && i < ns.size() && i < next_node + 2; ++i)
    if (same(i)) {
      next_node = i + 1;
      return ns[i].id;
    }
  // Else any node: runs of files without symbols lie between, and most
  // other edges point at no node at all.
  if (!id_slots) index_node_ids();
  // Slots hold node index + 1, so 0 means no node has this id and the text is copied.
  const std::uint32_t slot = id_slots->find(std::hash<std::string_view>{}(s),
                                            [&](std::uint32_t k) { return same(k - 1); });
  if (slot == 0) return keep(s);
  // The slot value is index + 1, which is the position right after the found node.
  if (in_order) next_node = slot;
  return ns[slot - 1].id;
}

// Built once, on the first miss, over the nodes held at that time, with one slot per node; nodes
// without an id, with an empty id or past UINT32_MAX are left out.
void TextKeeper::index_node_ids() {
  const auto& ns = *nodes;
  id_slots.emplace(ns.size());
  for (std::size_t i = 0; i < ns.size() && i < UINT32_MAX; ++i) {
    if (!ns[i].has_id || ns[i].id.empty()) continue;
    // Each node takes the first free slot: of nodes with one id, a lookup
    // meets the first one read.
    id_slots->find(std::hash<std::string_view>{}(ns[i].id.view()),
                   [](std::uint32_t) { return false; }) = static_cast<std::uint32_t>(i + 1);
  }
}

// A string is a view into the parser's buffer; anything else is rendered into `scratch`, which the
// next call overwrites, so the result must be kept before text_of is called again.
std::string_view TextKeeper::text_of(simdjson::dom::element v) {
  if (v.type() == T::STRING) return v.get_string().value_unsafe();
  scratch = dom_text(v);
  return scratch;
}

// A non-object sets only NotObject and its type. Members are read in document order, so a repeated
// key overwrites the earlier value, and problems are settled once at the end so that precedence
// does not depend on key order.
void fill_node(NodeView& n, simdjson::dom::element el, TextKeeper& tk, FieldSet fields) {
  if (el.type() != T::OBJECT) {
    n.problem = NodeProblem::NotObject;
    n.problem_type = dom_type_name(el);
    return;
  }
  Problems pr;
  simdjson::dom::object obj;
  if (el.get(obj)) return;
  for (auto member : obj) {
    const Key key = classify_key(member.key);
    if (!(fields & field_of(key))) continue;
    simdjson::dom::element v = member.value;
    switch (key) {
      case Key::Other: break;
      case Key::Id:
        n.id = tk.keep(tk.text_of(v));
        n.has_id = true;
        break;
      case Key::Kind:
        n.kind = tk.keep_like(tk.text_of(v), tk.last_kind);
        n.has_kind = true;
        break;
      case Key::Path: {
        std::string_view p = tk.text_of(v);
        // Sharing works only when "id" came before "path" in the object: file node id "src/a.py"
        // with path "src/a.py" reuses the id's text and makes it the last path.
        if (n.has_id && p == n.id.view()) {
          n.path = n.id;
          tk.last_path = n.id.view();
        } else {
          n.path = tk.keep_like(p, tk.last_path);
        }
        n.has_path = true;
        break;
      }
      case Key::Ext:
        n.ext = tk.keep_like(tk.text_of(v), tk.last_ext);
        n.has_ext = true;
        break;
      case Key::Name:
        n.name = n.has_id ? tk.keep_suffix(tk.text_of(v), n.id) : tk.keep(tk.text_of(v));
        n.has_name = true;
        break;
      case Key::Summary:
        // Cleared first so that with a repeated "summary" key only the last value decides the text
        // and the problem.
        pr.summary = NodeProblem::None;
        n.summary = Text();
        if (v.type() == T::STRING) {
          n.summary = tk.keep(v.get_string().value_unsafe());
        } else if (v.type() != T::NULL_VALUE) {
          pr.summary = NodeProblem::SummaryType;
          pr.summary_type = dom_type_name(v);
        }
        break;
      case Key::Confidence:
        n.confidence = tk.keep_like(tk.text_of(v), tk.last_confidence);
        // Kept apart because text_of renders a non-string too: confidence 0.5 is stored as "0.5"
        // with the flag false.
        n.confidence_is_str = v.type() == T::STRING;
        break;
      case Key::Keywords: fill_keywords(n, v, tk, pr); break;
      case Key::LineStart: n.has_line_start = dom_int(v, n.line_start); break;
      case Key::LineEnd: n.has_line_end = dom_int(v, n.line_end); break;
      case Key::SymbolType:
        n.symbol_type = tk.keep_like(tk.text_of(v), tk.last_symbol_type);
        n.has_symbol_type = true;
        break;
      case Key::BodyHash:
        n.body_hash = tk.keep(tk.text_of(v));
        n.has_body_hash = true;
        break;
      case Key::Exported:
        // Python truthiness: "no" and [0] are true, 0, "" and null false.
        n.exported = dom_truth(v);
        n.has_exported = true;
        break;
      case Key::Size: n.has_size = dom_int(v, n.size); break;
      case Key::FileHash:
        n.file_hash = tk.keep(tk.text_of(v));
        n.has_file_hash = true;
        break;
      case Key::File: {
        std::string_view f = tk.text_of(v);
        // Reuses the path's text only when "path" came earlier and is equal; otherwise kept like
        // the previous "file".
        n.file = n.has_path && f == n.path.view() ? n.path : tk.keep_like(f, tk.last_file);
        n.has_file = true;
        break;
      }
      case Key::Content:
        n.content = tk.keep(tk.text_of(v));
        n.has_content = true;
        break;
    }
  }
  pr.settle(n);
}

// A non-object only clears is_object; members other than from, to and rel are ignored, and a
// missing one leaves its has_ flag false.
void fill_edge(EdgeView& e, simdjson::dom::element el, TextKeeper& tk, FieldSet fields) {
  if (el.type() != T::OBJECT) {
    e.is_object = false;
    return;
  }
  simdjson::dom::object obj;
  if (el.get(obj)) return;
  for (auto member : obj) {
    std::string_view k = member.key;
    if (k.size() == 4 && std::memcmp(k.data(), "from", 4) == 0) {
      if (!(fields & field::EDGE_FROM)) continue;
      // A run of edges shares its "from", mostly a node's id.
      const std::string_view from = tk.text_of(member.value);
      // A run of edges with the same "from" reuses last_from without a lookup; the lookup passes
      // in_order false so the cursor that "to" ends rely on does not move.
      if (from != tk.last_from) tk.last_from = tk.keep_node_id(from, false).view();
      e.from = Text::view_of(tk.last_from);
      e.has_from = true;
    } else if (k.size() == 2 && k[0] == 't' && k[1] == 'o') {
      if (!(fields & field::EDGE_TO)) continue;
      // A "to" naming a node shares that node's id text; any other text is copied.
      e.to = tk.keep_node_id(tk.text_of(member.value));
      e.has_to = true;
    } else if (k.size() == 3 && std::memcmp(k.data(), "rel", 3) == 0) {
      if (!(fields & field::EDGE_REL)) continue;
      e.rel = tk.keep_like(tk.text_of(member.value), tk.last_rel);
      e.has_rel = true;
    }
  }
}

}  // namespace mv::graph::detail
