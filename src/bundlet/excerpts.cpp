/*
 * Picks up to three functions of a file by their starting line and cuts their source lines from
 * the file on disk into labelled chunks, within a limit on lines. fn_dict_set keeps one record per
 * function name. sort_key and key_less order the records by line_start, comparing integers exactly
 * and floats as doubles. line_index turns the stored start and end into integers that slice the
 * split lines. Values of other JSON types raise TypeError with messages phrased like Python's.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "bundlet/parts.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace mv::bundlet {

namespace {

// A line value as the ordering sees it: integers exactly, floats as doubles.
struct SortKey {
  bool is_float = false;
  long long i = 0;
  double d = 0;
};

// Booleans count as 1 and 0. An unsigned value above the long long maximum clamps to that maximum
// instead of wrapping negative.
long long saturating_int(const json::Value& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
               ? std::numeric_limits<long long>::max()
               : static_cast<long long>(u);
  }
  return v.get<std::int64_t>();
}

SortKey sort_key(const FnRecord& rec) {
  SortKey k;
  if (!rec.line_start) return k;
  const json::Value& v = *rec.line_start;
  if (v.is_number_float()) {
    k.is_float = true;
    k.d = v.get<double>();
  } else if (v.is_number() || v.is_boolean()) {
    k.i = saturating_int(v);
  } else {
    throw TypeError(std::string("'<' not supported between instances of '") +
                    json::python_type_name(v) + "' and 'int'");
  }
  return k;
}

// When either key is a float, both are compared as long double, so an integer and a float are
// compared by value.
bool key_less(const SortKey& a, const SortKey& b) {
  if (!a.is_float && !b.is_float) return a.i < b.i;
  long double x = a.is_float ? a.d : static_cast<long double>(a.i);
  long double y = b.is_float ? b.d : static_cast<long double>(b.i);
  return x < y;
}

// A line index used to cut the file: an integer (true/false count as 1/0).
long long line_index(const json::Value& v, const char* key) {
  if (v.is_number_integer() || v.is_number_unsigned() || v.is_boolean()) return saturating_int(v);
  throw TypeError(std::string(key) + " must be an integer, got " + json::python_type_name(v));
}

}  // namespace

// A repeated name replaces the earlier record in its first position, so the later record wins but
// the order is kept.
void fn_dict_set(FnDict& dict, FnRecord rec) {
  for (auto& existing : dict) {
    if (existing.name == rec.name) {
      existing = std::move(rec);
      return;
    }
  }
  dict.push_back(std::move(rec));
}

std::string read_symbol_content(const std::string& project_root, const std::string& file_id,
                                const FnDict& functions, long long max_lines) {
  const std::string path = fs::join(project_root, file_id);
  // A missing or unreadable file, or an empty request, gives "" and no chunk.
  if (!fs::exists(path)) return "";
  fs::ReadResult r = fs::read_file(path);
  if (!r.ok()) return "";
  if (functions.empty()) return "";
  const std::string text = mv::text::decode_source(r.data);
  const std::vector<std::string_view> lines = mv::text::splitlines(text);
  const long long L = static_cast<long long>(lines.size());

  std::vector<std::pair<SortKey, const FnRecord*>> order;
  order.reserve(functions.size());
  for (const auto& rec : functions) order.emplace_back(sort_key(rec), &rec);
  // The stable sort keeps dict order among equal starts. Only the first three records by start are
  // cut.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
  if (order.size() > 3) order.resize(3);

  std::vector<std::string> chunks;
  long long total_lines = 0;
  for (const auto& [key, rec] : order) {
    long long start = rec->line_start ? line_index(*rec->line_start, "line_start") : 0;
    long long end;
    if (rec->line_end) {
      end = line_index(*rec->line_end, "line_end");
    } else {
      // Without line_end a record shows 21 lines (start through start+20), saturating so a start
      // near the maximum cannot overflow.
      end = start > std::numeric_limits<long long>::max() - 20
                ? std::numeric_limits<long long>::max()
                : start + 20;
    }
    // Indices are 0-based. With 50 lines, start 45 and end 65, end clamps to 49.
    if (start <= 0) start = 0;
    if (end >= L - 1) end = L - 1;
    // A reversed range, or one that starts past the last line, shows nothing
    // and must not hand its (negative) span to the functions that follow.
    if (start >= L || end < start) continue;
    long long span = end - start + 1;
    // This trims the chunk to what the line limit leaves. For example, max_lines 80 with 70 lines
    // used and a span of 25 sets end to start+9, a span of 10.
    if (total_lines + span > max_lines) {
      if (max_lines <= total_lines) break;
      end = start + (max_lines - total_lines) - 1;
      span = end - start + 1;
    }
    std::string chunk = "# " + file_id + "::" + rec->name + " (lines " + std::to_string(start + 1) +
                        "-" + std::to_string(end + 1) + ")\n";
    for (long long i = start; i <= end; ++i) {
      if (i > start) chunk += '\n';
      chunk += lines[static_cast<std::size_t>(i)];
    }
    chunks.push_back(std::move(chunk));
    total_lines += span;
    if (total_lines >= max_lines) break;
  }
  return mv::text::join(chunks, "\n\n");
}

}  // namespace mv::bundlet
