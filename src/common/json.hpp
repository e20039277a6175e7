// JSON text in the exact forms the system writes, and bounded-depth reading.
//
// Writing: the indented form (two spaces per level, one member per line,
// "[]"/"{}" for empty containers, no final newline) and the one-line form
// with ", " and ": " separators. Both escape with ASCII output only: \" \\ \b \f \n \r \t, other
// controls, U+007F and all non-ASCII as \uXXXX (lower-case hex, surrogate pairs above U+FFFF).
// Bytes that are not valid UTF-8 (raw file names) are written as \ufffd, one per maximal ill-formed
// subpart, so that every document stays readable by strict readers. Floats use Python's repr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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
// A leading UTF-8 BOM is an error (strip it first where an input allows one).
// Lone surrogate escapes and numbers beyond the double range (1e400) are
// errors; integers beyond 64 bits become floats.
// A repeated key keeps its first position and takes the last value.
Value parse(std::string_view text, int max_depth = MAX_DEPTH);
std::optional<Value> try_parse(std::string_view text, int max_depth = MAX_DEPTH);
// As parse, and also accepts the tokens NaN, Infinity and -Infinity as
// numbers (read as the double NaN / infinities; written back as those tokens).
Value parse_allow_nan(std::string_view text, int max_depth = MAX_DEPTH);
// As parse_allow_nan, but an integer beyond 64 bits keeps its digits exactly:
// it is held as a binary value of subtype BIG_INT_SUBTYPE, which the writers
// print as those digits (is_big_int tells it apart).
inline constexpr std::uint64_t BIG_INT_SUBTYPE = 0x696e74;
Value parse_allow_nan_exact(std::string_view text, int max_depth = MAX_DEPTH);
inline bool is_big_int(const Value& v) {
  return v.is_binary() && v.get_binary().has_subtype() &&
         v.get_binary().subtype() == BIG_INT_SUBTYPE;
}

// Where the string literal whose opening quote is text[open] ends: just past
// its closing quote, or text.size() when it is not closed. A backslash takes
// the byte after it, whatever that is (the parser judges the escapes). Every
// walk over JSON text that must not look inside strings steps over them with
// this.
std::size_t string_end(std::string_view text, std::size_t open);

// Where the object or array that `text` starts with (after whitespace) ends:
// just past the bracket that closes it, judged by the brackets outside
// strings alone (the parser judges the rest); nullopt when the text starts
// with neither "{" nor "[" or its brackets never close. A reader that takes
// only the first document of a text (a log something appended to) parses
// up to there.
std::optional<std::size_t> document_end(std::string_view text);

// The text with bare values replaced: `replace(token)` gives a token's
// replacement, or nullopt to keep it; nullopt when none was replaced. A bare
// value is a run of bytes outside strings holding no whitespace, no '"' and
// none of []{}:, (a number, true, false, null, or NaN, Infinity or
// -Infinity, which strict readers refuse), with whitespace, '[', ',' or ':'
// (or the text's start) before it and whitespace, ']', '}' or ',' (or the
// text's end) after it: anywhere else no reader takes a value.
std::optional<std::string> replace_bare_values(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view token)>& replace);

// The text with each escape of a lone surrogate inside a string (a \uD800 to
// \uDFFF that is not half of a pair) replaced by `escape` (for instance
// "\\ufffd"), so that one bad string need not make a whole document
// unreadable; nullopt when there is none. Other errors are left for the
// parser to find.
std::optional<std::string> replace_lone_surrogates(std::string_view text, std::string_view escape);

// Appends a JSON string literal (with quotes) for s.
void append_string(std::string& out, std::string_view s);
std::string quote(std::string_view s);
// Python float repr ("1.0", "0.1", "1e+16", "1e-05", "inf" is written as
// "Infinity", nan as "NaN", which other readers of our files accept).
std::string float_repr(double d);
// Python's str() of a float: float_repr, with "nan", "inf" and "-inf".
std::string float_str(double d);
// Python's str() of a parsed value: a string as it is, integers in decimal,
// floats by float_str, "True"/"False", "None"; arrays and objects as their
// one-line JSON text.
std::string py_str(const Value& v);

// json.dumps(v, indent=2)
std::string dumps_indent(const Value& v);
// json.dumps(v) — ", " and ": " separators
std::string dumps_compact(const Value& v);
// Appending forms, for writers that stream pieces; `level` is the nesting
// level the value starts at in the indented form.
void append_indent(std::string& out, const Value& v, int level = 0);
void append_compact(std::string& out, const Value& v);

// Streaming a container whose members are produced one at a time (a graph of
// hundreds of MB is never built as one document):
//   Scope s = open_object(out, level);      // writes "{"
//   next_member(out, s, "nodes");           // separator, newline, indent, "nodes":
//   Scope a = open_array(out, s.level + 1); // a nested container, or
//   ... next_item(out, a); append_indent(out, v, a.level + 1); ...
//   close_scope(out, a); close_scope(out, s);
// The text equals dumps_indent (or, with compact = true, dumps_compact) of
// the whole value; an empty container comes out as "[]"/"{}". The caller may
// flush `out` between members.
struct Scope {
  int level = 0;  // nesting level of the container's opening bracket
  bool object = false;
  bool compact = false;
  std::size_t count = 0;  // members written so far
};
Scope open_object(std::string& out, int level = 0, bool compact = false);
Scope open_array(std::string& out, int level = 0, bool compact = false);
// Separator before the next member: "," + newline + indent (or ", " compact).
void next_item(std::string& out, Scope& s);
// next_item, then the quoted key and ": ".
void next_member(std::string& out, Scope& s, std::string_view key);
void close_scope(std::string& out, const Scope& s);

// The value of `obj`'s member `key`, or null when it has none (or is no
// object).
const Value* find_member(const Value& obj, std::string_view key);

// Python's "Extra data"/"Expecting value" style error name for a value type:
// "dict", "list", "str", "int", "float", "bool", "NoneType".
const char* python_type_name(const Value& v);

// Python's bool() of a parsed value: null, false, 0, 0.0, "", [] and {} are
// false; everything else (NaN included) is true.
bool truthy(const Value& v);

}  // namespace mv::json
