// JSON text in the exact forms the system writes, and bounded-depth reading.
//
// Writing: the indented form (two spaces per level, one member per line,
// "[]"/"{}" for empty containers, no final newline) and the one-line form
// with ", " and ": " separators. Both escape as the reference writer does
// with ASCII output: \" \\ \b \f \n \r \t, other controls, U+007F and all
// non-ASCII as \uXXXX (lower-case hex, surrogate pairs above U+FFFF). Bytes
// that are not valid UTF-8 (raw file names) are written as \udcXX, one per
// byte, the way a surrogate-escaped name round-trips. Floats use Python's
// repr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv::json {

using Value = nlohmann::ordered_json;

inline constexpr int MAX_DEPTH = 512;

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses strict JSON (UTF-8 already validated by nlohmann). Nesting deeper than
// max_depth is malformed. Throws ParseError with a Python-like message.
Value parse(std::string_view text, int max_depth = MAX_DEPTH);
std::optional<Value> try_parse(std::string_view text, int max_depth = MAX_DEPTH);

// Appends a JSON string literal (with quotes) for s.
void append_string(std::string& out, std::string_view s);
std::string quote(std::string_view s);
// Python float repr ("1.0", "0.1", "1e+16", "1e-05", "inf" is written as
// "Infinity", nan as "NaN" the way the reference writer does).
std::string float_repr(double d);

// json.dumps(v, indent=2)
std::string dumps_indent(const Value& v);
// json.dumps(v) — ", " and ": " separators
std::string dumps_compact(const Value& v);
// Appending forms, for writers that stream pieces; `level` is the nesting
// level the value starts at in the indented form.
void append_indent(std::string& out, const Value& v, int level = 0);
void append_compact(std::string& out, const Value& v);

// Python's "Extra data"/"Expecting value" style error name for a value type:
// "dict", "list", "str", "int", "float", "bool", "NoneType".
const char* python_type_name(const Value& v);

}  // namespace mv::json
