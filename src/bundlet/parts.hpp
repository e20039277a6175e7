// The building blocks of the context pack: the token estimate, structured
// summaries and source excerpts. None of them keeps state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bundlet/values.hpp"
#include "common/json.hpp"

namespace mv::bundlet {

// ---- token estimate and small helpers ----------------------------------------

// 0 for "", otherwise ceil(code points / 3.2) in double precision.
long long estimate_tokens(std::string_view text);

// ---- structured summaries ------------------------------------------------------

// The summaries file is not valid UTF-8.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads <project_root>/.tandrel/structured_summaries.json. Returns the top-level
// object as parsed (member order kept), or an empty object when the file is
// missing, unreadable, not a regular file, not JSON or not a JSON object. A
// leading BOM is allowed. Bytes that are not UTF-8 throw DecodeError. A file
// over SUMMARIES_LIMIT bytes counts as unreadable, with one line on stderr.
inline constexpr std::size_t SUMMARIES_LIMIT = std::size_t{64} << 20;
json::Value load_summaries(const std::string& project_root);

// One record as a block of lines ("\n"-joined, no final newline), or "".
// A record that is not an object is refused with TypeError, and so are values
// of the wrong kind inside it (a function entry that is not an object, items
// to join that are not strings). A `functions`, `classes`, `variables`,
// `internal_graph` or `imports` value of the wrong container type is ignored.
std::string expand_summary(const json::Value& summary);
// One record on one line, at most 300 code points, or "".
std::string condense_summary(const json::Value& summary);

// ---- code excerpts ------------------------------------------------------------

// One requested function: where it lies (0-based, end inclusive). The values
// are kept as given (a summary may hold any JSON there); absent = nullopt.
struct FnRecord {
  std::string name;
  std::optional<json::Value> line_start;
  std::optional<json::Value> line_end;
  json::Value description;  // null when the request carries none
};
// Insertion-ordered mapping name -> record.
using FnDict = std::vector<FnRecord>;
// Stores a record under its name: a name already present keeps its place and
// takes the new record.
void fn_dict_set(FnDict& dict, FnRecord rec);

// Up to three functions of one file (ordered by line_start, stable), each
// under "# <file_id>::<name> (lines a-b)", chunks joined by "\n\n", at most
// max_lines source lines in all. "" when the file is missing or unreadable or
// nothing is requested. A record whose range is reversed or starts past the
// end of the file is passed over without using any of the line allowance.
// Line values that are not integers throw TypeError when the record is used.
std::string read_symbol_content(const std::string& project_root, const std::string& file_id,
                                const FnDict& functions, long long max_lines = 80);

}  // namespace mv::bundlet
