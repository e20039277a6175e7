/*
 * Turns structured summary records into text for the pack. load_summaries reads and parses the
 * JSON file in the project's data directory. expand_summary and condense_summary each render one
 * record. Both renderers first require an object and return "" for an empty one. They share the
 * description and signature helpers, so a function reads the same in both forms. The expanded form
 * appends lines section by section in a fixed order: description, functions, classes, variables,
 * call graph, imports, each capped at a few items. The condensed form keeps the description and at
 * most five signatures on one line. A value of the wrong kind anywhere in the record raises
 * TypeError from the helpers and ends the whole call.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "bundlet/parts.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace mv::bundlet {

namespace {

// Both public renderers call this first, so a record that is not an object fails before any member
// lookup; the message uses Python's type names through json::python_type_name.
void require_record(const json::Value& summary) {
  if (!summary.is_object()) {
    throw TypeError(std::string("Argument 'summary' has incorrect type (expected dict, got ") +
                    json::python_type_name(summary) + ")");
  }
}

// Description stripped, with a final "." added when it lacks one.
std::string normalized_description(const json::Value& summary) {
  // is_empty also counts false and 0 as absent, so a description of 0 gives "" while a description
  // of 5 reaches the TypeError below.
  const json::Value* d = member(summary, "description");
  if (is_empty(d)) return "";
  if (!d->is_string()) {
    throw TypeError(std::string("description must be a str, got ") + json::python_type_name(*d));
  }
  // Stripping comes before the period check, so "Parses input.  " becomes "Parses input." with no
  // second period, and a description of only whitespace strips to "" and gets no period.
  std::string desc(mv::text::strip(d->get_ref<const std::string&>()));
  if (!desc.empty() && desc.back() != '.') desc += '.';
  return desc;
}

// The parameter text: an array joined with ", ", a text as it is.
std::string params_text(const json::Value& fn) {
  // Example: params ["a","b"] gives "a, b", params "x, y" is kept as it is, and an object in
  // params throws TypeError from scalar_text.
  const json::Value* p = member(fn, "params");
  if (is_empty(p)) return "";
  if (p->is_array()) return join_strings(*p, ", ");
  return scalar_text(*p);
}

// Example: name "f", params ["x"], returns "int" give "f(x) -> int"; a missing or empty returns
// gives "f(x)".
std::string signature(const std::string& name, const json::Value& fn) {
  std::string sig = name + "(" + params_text(fn) + ")";
  const json::Value* r = member(fn, "returns");
  if (!is_empty(r)) sig += " -> " + scalar_text(*r);
  return sig;
}

// Items of an optional array member (absent or empty: none).
std::vector<std::string> string_items(const json::Value& record, std::string_view key) {
  // Absent, null, "" and [] all give no items; any other non-array, such as a non-empty string, is
  // a TypeError, and each item must be a string, with its index in the message.
  std::vector<std::string> out;
  const json::Value* v = member(record, key);
  if (is_empty(v)) return out;
  if (!v->is_array()) {
    throw TypeError(std::string(key) + " must be a list, got " + json::python_type_name(*v));
  }
  std::size_t i = 0;
  for (const auto& item : *v) {
    if (!item.is_string()) {
      throw TypeError("sequence item " + std::to_string(i) + ": expected str instance, " +
                      json::python_type_name(item) + " found");
    }
    out.push_back(item.get<std::string>());
    ++i;
  }
  return out;
}

// Takes at most n items, and n may exceed the size: items a, b, c with n 2 give "a, b".
std::string join_first(const std::vector<std::string>& items, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < n; ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

// Function and class entries must be objects because their members are looked up next; `what`
// names the section in the message.
void require_entry(const json::Value& v, const char* what) {
  if (!v.is_object()) {
    throw TypeError(std::string(what) + " entry must be a dict, got " + json::python_type_name(v));
  }
}

}  // namespace

json::Value load_summaries(const std::string& project_root) {
  const std::string path =
      fs::join(fs::join(project_root, fs::DATA_DIR_NAME), "structured_summaries.json");
  json::Value empty = json::Value::object();
  // A missing file is not an error: the pack simply has no summaries.
  if (!fs::exists(path)) return empty;
  // The file lies in the project, which a cloned repository controls: one far
  // larger than any summary file counts as unreadable instead of being read
  // whole on every pack.
  fs::ReadResult r = fs::read_file(path, SUMMARIES_LIMIT);
  // A file that is too large also fails ok(), so after the warning it falls through to the empty
  // result on the next line.
  if (r.status == fs::ReadStatus::TooLarge)
    std::fprintf(stderr, "warning: structured summaries %s are larger than %zu MiB; not read\n",
                 path.c_str(), SUMMARIES_LIMIT >> 20);
  if (!r.ok()) return empty;  // a directory, a FIFO, no permission: unreadable
  // The UTF-8 check runs before parsing, so bad bytes raise DecodeError instead of being swallowed
  // as a parse failure that returns empty.
  if (!mv::text::is_valid_utf8(r.data)) {
    throw DecodeError("'utf-8' codec can't decode " + path + ": invalid UTF-8 data");
  }
  // The reader that wrote the file may have used NaN/Infinity: accept them as
  // the reading side always has.
  json::Value doc;
  try {
    // The BOM is removed only after the whole buffer has passed the UTF-8 check.
    doc = json::parse_allow_nan(mv::text::strip_bom(r.data));
  } catch (const json::ParseError&) {
    return empty;
  }
  // A top-level array or scalar is treated like unparsable text.
  if (!doc.is_object()) return empty;
  return doc;
}

namespace {

// The sections of an expanded summary, each appended to `lines` when the
// record has something for it.

void add_functions(std::vector<std::string>& lines, const json::Value& summary) {
  const json::Value* funcs = member(summary, "functions");
  // A `functions` value that is an array rather than a name-to-entry object is skipped without
  // error.
  if (is_empty(funcs) || !funcs->is_object()) return;
  lines.push_back("Functions:");
  std::size_t n = 0;
  // n counts every member looked at, including empty-named ones skipped below, so only the first
  // eight members are ever considered, not eight printed ones.
  for (auto it = funcs->begin(); it != funcs->end() && n < 8; ++it, ++n) {
    const std::string& name = it.key();
    // The empty name is skipped before its entry is checked, so an empty-named non-object entry
    // does not throw.
    if (name.empty()) continue;
    const json::Value& fn = it.value();
    require_entry(fn, "function");
    std::string line = "  ";
    // Any non-empty `async` value, such as true or 1, marks the function async.
    if (!is_empty(member(fn, "async"))) line += "async ";
    line += signature(name, fn);
    lines.push_back(std::move(line));

    std::vector<std::string> details;
    std::vector<std::string> calls = string_items(fn, "calls_internal");
    std::vector<std::string> ext = string_items(fn, "calls_external");
    // Internal calls come before external ones, and only the first six of the combined list are
    // printed.
    calls.insert(calls.end(), ext.begin(), ext.end());
    if (!calls.empty()) details.push_back("calls: " + join_first(calls, 6));
    std::vector<std::string> decos = string_items(fn, "decorators");
    if (!decos.empty()) details.push_back("decorators: " + join_first(decos, 3));
    // Example: calls_internal ["a"] and decorators ["d"] give the line "    calls: a | decorators:
    // d".
    if (!details.empty()) lines.push_back("    " + mv::text::join(details, " | "));
  }
}

void add_classes(std::vector<std::string>& lines, const json::Value& summary) {
  const json::Value* classes = member(summary, "classes");
  if (is_empty(classes) || !classes->is_object()) return;
  std::vector<std::string> labels;
  std::size_t n = 0;
  // At most the first five classes; unlike functions, an empty class name is not skipped.
  for (auto it = classes->begin(); it != classes->end() && n < 5; ++it, ++n) {
    const json::Value& cls = it.value();
    require_entry(cls, "class");
    std::string label = it.key();
    const json::Value* bases = member(cls, "bases");
    std::string base_text;
    if (!is_empty(bases))
      base_text = bases->is_array() ? join_strings(*bases, ", ") : scalar_text(*bases);
    if (!base_text.empty()) label += "(" + base_text + ")";
    std::vector<std::string> methods = string_items(cls, "methods");
    if (!methods.empty()) label += " [" + join_first(methods, 4) + "]";
    labels.push_back(std::move(label));
  }
  // classes is a non-empty object here, so at least one label exists and the single "Classes:"
  // line always has content.
  lines.push_back("Classes: " + mv::text::join(labels, ", "));
}

// A line "<title>: a, b, ..." of the parts that the first `cap` items of the
// array member `key` give (`part` returns false for an item that gives none);
// no line when none does.
template <class Part>
void add_list_line(std::vector<std::string>& lines, const json::Value& summary,
                   std::string_view key, std::string_view title, std::size_t cap, Part part) {
  const json::Value* list = member(summary, key);
  if (is_empty(list) || !list->is_array()) return;
  std::vector<std::string> parts;
  std::size_t n = 0;
  for (const auto& item : *list) {
    // The cap counts items examined, including those `part` refuses, so only the first cap items
    // can contribute.
    if (n++ >= cap) break;
    std::string text;
    if (part(item, text)) parts.push_back(std::move(text));
  }
  if (!parts.empty()) lines.push_back(std::string(title) + ": " + mv::text::join(parts, ", "));
}

// A string item is the name itself. An object needs a non-empty name. Other items give nothing.
// Example: {"name":"x","used_by":["f","g"]} gives "x (used by: f, g)".
bool variable_part(const json::Value& v, std::string& out) {
  if (v.is_string()) {
    out = v.get<std::string>();
    return true;
  }
  if (!v.is_object()) return false;
  const json::Value* name = member(v, "name");
  if (is_empty(name)) return false;
  out = scalar_text(*name);
  std::vector<std::string> users = string_items(v, "used_by");
  if (!users.empty()) out += " (used by: " + join_first(users, 3) + ")";
  return true;
}

// Example: {"from":"a","to":"b"} gives "a->b"; a relation missing either end gives nothing.
bool call_part(const json::Value& rel, std::string& out) {
  if (!rel.is_object()) return false;
  const json::Value* from = member(rel, "from");
  const json::Value* to = member(rel, "to");
  if (is_empty(from) || is_empty(to)) return false;
  out = scalar_text(*from) + "->" + scalar_text(*to);
  return true;
}

// Example: {"module":"os","names":["path"]} gives "os(path)".
bool import_part(const json::Value& imp, std::string& out) {
  if (!imp.is_object()) return false;
  const json::Value* module = member(imp, "module");
  if (is_empty(module)) return false;
  out = scalar_text(*module);
  std::vector<std::string> names = string_items(imp, "names");
  if (!names.empty()) {
    out += '(';
    out += join_first(names, 4);
    out += ')';
  }
  return true;
}

}  // namespace

std::string expand_summary(const json::Value& summary) {
  require_record(summary);
  // Here `empty()` means the object {}, which renders as "" with no lines at all.
  if (summary.empty()) return "";
  std::vector<std::string> lines;
  std::string desc = normalized_description(summary);
  if (!desc.empty()) lines.push_back(desc);
  add_functions(lines, summary);
  add_classes(lines, summary);
  add_list_line(lines, summary, "variables", "Vars", 6, variable_part);
  add_list_line(lines, summary, "internal_graph", "Call graph", 6, call_part);
  add_list_line(lines, summary, "imports", "Imports", 5, import_part);
  return mv::text::join(lines, "\n");
}

std::string condense_summary(const json::Value& summary) {
  require_record(summary);
  if (summary.empty()) return "";
  std::vector<std::string> parts;
  std::string desc = normalized_description(summary);
  if (!desc.empty()) parts.push_back(desc);

  const json::Value* funcs = member(summary, "functions");
  if (!is_empty(funcs) && funcs->is_object()) {
    std::vector<std::string> sigs;
    std::size_t n = 0;
    // Counts members the same way as add_functions: the first five are examined, and empty names
    // use up a slot.
    for (auto it = funcs->begin(); it != funcs->end() && n < 5; ++it, ++n) {
      if (it.key().empty()) continue;
      require_entry(it.value(), "function");
      sigs.push_back(signature(it.key(), it.value()));
    }
    if (!sigs.empty()) parts.push_back("Functions: " + mv::text::join(sigs, ", "));
  }
  std::string line = mv::text::join(parts, " | ");
  // The 300 limit is in code points, applied after joining with " | ", so the description alone
  // can fill the line.
  return std::string(mv::text::cp_prefix(line, 300));
}

}  // namespace mv::bundlet
