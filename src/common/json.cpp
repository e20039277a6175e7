/*
 * Reads JSON text into ordered_json values through nlohmann's SAX interface and writes values back
 * as text in the forms Python's json module produces. Parsing drives a DomBuilder, which puts each
 * event into the innermost open container on its stack. On failure, error_message turns nlohmann's
 * message into a Python-style one, placed by line, column and character. The NaN-accepting parsers
 * first rewrite NaN and Infinity tokens into unused number literals through replace_bare_values,
 * and DomBuilder recognises those literals by their raw text. Writing goes through indent_rec or
 * compact_rec, append_string and float_repr, and the Scope functions emit the same text one member
 * at a time.
 */
#include "common/json.hpp"
#include "common/text.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>

namespace mv::json {

namespace {

// ---------------------------------------------------------------------------
// Reading

// Tokens standing in for NaN / Infinity in parse_allow_nan: number literals
// that occur nowhere in the input, so the raw token text identifies them.
struct NanMarkers {
  // The literal that stands for NaN, compared with the raw token after any leading '-' is
  // stripped.
  std::string nan;
  // The literal that stands for infinity; a '-' in front of it gives negative infinity in
  // number_float.
  std::string inf;
};

// Builds an ordered_json document from SAX events. Nesting deeper than the
// cap stops the parse before anything recursive can be reached; a repeated
// key keeps its first position and takes the last value.
struct DomBuilder {
  // An open container. The members of a wide object are appended as they
  // come and their repeated keys merged when it closes (a scan per key would
  // make a wide object quadratic); a narrow one is scanned.
  struct Frame {
    // Points into the tree, either at root or at a slot of the parent container. It stays valid
    // because only the innermost open container grows until it closes.
    Value* value;
    bool merge = false;  // a wide object that may hold repeated keys
  };
  // Objects with fewer members than this are scanned in key() for a repeated key; from this size
  // on, repeats are left to merge_repeated.
  static constexpr std::size_t SCAN_UP_TO = 16;  // keys

  // Receives the top-level value; place() returns its address when no container is open.
  Value root;
  std::vector<Frame> stack;
  // Set by key() just before the member's value event arrives; place() writes an object member
  // there.
  Value* pending = nullptr;  // slot for the next value inside an object
  // Compared with the number of open containers before each one opens, so max_depth 2 accepts
  // [[1]] but refuses the third '[' of [[[1]]].
  int max_depth = MAX_DEPTH;
  // Tells parse_impl that the stop came from the depth check rather than from a syntax error.
  bool too_deep = false;
  const NanMarkers* markers = nullptr;
  bool exact_ints = false;  // integers beyond 64 bits keep their digits

  // error state
  bool failed = false;
  // Filled only by parse_error; err_what keeps nlohmann's message text, whose wording
  // error_message matches on.
  std::size_t err_pos = 0;
  std::string err_token;
  std::string err_what;

  // Stores v where the next value belongs and returns its address, so start_object and start_array
  // can push that address as a frame. The value goes to root when nothing is open, to a new last
  // element of an open array, or to the slot that key() left in pending. This relies on the parser
  // sending a key event before every member value.
  Value* place(Value&& v) {
    if (stack.empty()) {
      root = std::move(v);
      return &root;
    }
    Value* top = stack.back().value;
    if (top->is_array()) {
      top->get_ref<Value::array_t&>().push_back(std::move(v));
      return &top->get_ref<Value::array_t&>().back();
    }
    *pending = std::move(v);
    return pending;
  }

  bool null() {
    place(Value(nullptr));
    return true;
  }
  bool boolean(bool b) {
    place(Value(b));
    return true;
  }
  bool number_integer(Value::number_integer_t n) {
    place(Value(n));
    return true;
  }
  bool number_unsigned(Value::number_unsigned_t n) {
    place(Value(n));
    return true;
  }
  // nlohmann calls this for real floats and also for integers too large for 64 bits, passing the
  // raw token text. With exact_ints set, a token with no '.', 'e' or 'E' is such an integer, so
  // its digit bytes are stored as a binary value of BIG_INT_SUBTYPE and every digit is kept.
  bool number_float(Value::number_float_t d, const Value::string_t& raw) {
    if (exact_ints && raw.find_first_of(".eE") == std::string::npos) {
      place(Value(
          Value::binary_t(std::vector<std::uint8_t>(raw.begin(), raw.end()), BIG_INT_SUBTYPE)));
      return true;
    }
    // The leading '-' is stripped before comparing, so '-' followed by the inf marker gives
    // negative infinity. Any token that equals neither marker keeps the d the lexer computed.
    if (markers) {
      std::string_view r = raw;
      bool neg = !r.empty() && r.front() == '-';
      if (neg) r.remove_prefix(1);
      if (r == markers->nan) {
        d = std::numeric_limits<double>::quiet_NaN();
      } else if (r == markers->inf) {
        d = neg ? -std::numeric_limits<double>::infinity()
                : std::numeric_limits<double>::infinity();
      }
    }
    place(Value(d));
    return true;
  }
  bool string(Value::string_t& s) {
    place(Value(std::move(s)));
    return true;
  }
  bool binary(Value::binary_t& b) {
    place(Value(Value::binary_t(b)));
    return true;
  }
  // Returning false stops sax_parse before the container is placed, so the stack never holds more
  // than max_depth frames.
  bool start_object(std::size_t) {
    if (static_cast<int>(stack.size()) >= max_depth) {
      too_deep = true;
      return false;
    }
    stack.push_back({place(Value::object())});
    return true;
  }
  // A repeated key keeps its first position and takes the last value.
  bool key(Value::string_t& k) {
    // Example: in {"a":1,"b":2,"a":3} the list holds 2 members when the second "a" arrives, fewer
    // than SCAN_UP_TO. The scan finds the first "a" and points pending at its value, which becomes
    // 3, and the member order stays a, b.
    Frame& f = stack.back();
    Value::object_t::Container& list = f.value->get_ref<Value::object_t&>();
    if (list.size() < SCAN_UP_TO) {
      for (auto& m : list)
        if (m.first == k) {
          pending = &m.second;
          return true;
        }
    } else {
      // From this size on, every later key is appended without a check, even one that repeats an
      // earlier key, and the frame is marked so end_object resolves the repeats.
      f.merge = true;
    }
    // The null placeholder is overwritten through pending by the value event that follows.
    list.emplace_back(std::move(k), nullptr);
    pending = &list.back().second;
    return true;
  }
  bool end_object() {
    Frame& f = stack.back();
    // Only marked frames pay for hashing; a narrow object was already kept free of repeats in
    // key().
    if (f.merge) merge_repeated(f.value->get_ref<Value::object_t&>());
    stack.pop_back();
    return true;
  }
  // Each later member of a key moves its value to the key's first member and
  // goes.
  static void merge_repeated(Value::object_t::Container& list) {
    // Maps each key to the index of its first member; the string_views point at keys in list,
    // which stay in place until the swap. Example: for keys a, b, a, c, a, the values at indices 2
    // and then 4 move to index 0, so "a" ends with the last value. first holds 3 entries, and the
    // compaction keeps indices 0, 1 and 3.
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto [it, added] = first.try_emplace(list[i].first, i);
      if (!added) list[it->second].second = std::move(list[i].second);
    }
    // Without repeats, every member is its key's first and nothing needs removing.
    if (first.size() == list.size()) return;
    // Compact: the first members stay, in order.
    Value::object_t::Container out;
    out.reserve(first.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      if (first.at(list[i].first) == i) out.emplace_back(list[i].first, std::move(list[i].second));
    list.swap(out);
  }
  bool start_array(std::size_t) {
    if (static_cast<int>(stack.size()) >= max_depth) {
      too_deep = true;
      return false;
    }
    stack.push_back({place(Value::array())});
    return true;
  }
  // Arrays need no merge step; the frame is simply dropped.
  bool end_array() {
    stack.pop_back();
    return true;
  }
  // Returning false ends the parse, and sax_parse then returns false.
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) {
    failed = true;
    err_pos = position;
    err_token = last_token;
    err_what = ex.what();
    return false;
  }
};

// "msg: line L column C (char N)" with the position counted in characters.
std::string located(std::string_view msg, std::string_view text, std::size_t byte_pos) {
  if (byte_pos > text.size()) byte_pos = text.size();
  std::string_view before = text.substr(0, byte_pos);
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t col = text::cp_len(before.substr(line_start)) + 1;
  std::string out(msg);
  out += ": line " + std::to_string(line) + " column " + std::to_string(col) + " (char " +
         std::to_string(text::cp_len(before)) + ")";
  return out;
}

bool contains(const std::string& hay, const char* needle) {
  return hay.find(needle) != std::string::npos;
}

// Bytes that end a bare token: the JSON punctuation, the four whitespace characters and the quote.
bool structural(char c) {
  return c == '[' || c == ']' || c == '{' || c == '}' || c == ':' || c == ',' || c == ' ' ||
         c == '\t' || c == '\n' || c == '\r' || c == '"';
}

// Start of the token holding byte `at`, outside strings; also reports the
// opening quote of a string still open at `at`.
std::size_t token_start(std::string_view text, std::size_t at, std::size_t& open_quote) {
  // tok follows the latest position where a token could begin, either a structural byte or the
  // byte right after one. Strings are stepped over whole by string_end, so their contents never
  // move tok. open_quote ends at the last opening quote passed, which is the still-open string
  // when at lies inside one.
  std::size_t tok = 0;
  open_quote = 0;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    const char c = text[i];
    if (structural(c) || i == 0 || structural(text[i - 1])) tok = i;
    if (c == '"') {
      open_quote = i;
      i = string_end(text, i) - 1;  // the closing quote, stepped past next
    }
  }
  // When at itself begins a token, is a delimiter or is past the end, at is the answer. Otherwise
  // the token containing at began at tok. Example: in "[12x]" with at 3 (the 'x'), tok was set to
  // 1 after the '[' and is returned.
  if (at >= text.size() || structural(text[at]) || at == 0 || structural(text[at - 1])) return at;
  return tok;
}

std::string error_message(const DomBuilder& b, std::string_view text) {
  const std::string& w = b.err_what;
  // The lexer reports how many bytes it had read; the last of them is where
  // it stopped. Python reports the start of the offending token.
  std::size_t last = b.err_pos > 0 ? b.err_pos - 1 : 0;
  if (last > text.size()) last = text.size();
  std::size_t quote_at = 0;
  std::size_t start = token_start(text, last, quote_at);
  // For an invalid literal, last may sit on the delimiter right after the bad token. In that case
  // the token ending just before it is reported. Example: with last on the ']' of "[tru]", start
  // moves from 4 to 1, the 't'.
  if (contains(w, "invalid literal") && last < text.size() && structural(text[last]) && last > 0 &&
      !structural(text[last - 1]))
    start = token_start(text, last - 1, quote_at);
  // The nearest backslash at or before last, where escape errors are placed; the hex-digit case
  // adds 1 so its position is the 'u'.
  auto last_backslash = [&]() -> std::size_t {
    std::size_t k = text.rfind('\\', last);
    return k == std::string_view::npos ? last : k;
  };
  // Each test matches a fragment of nlohmann's message and chooses the Python wording and the byte
  // it is placed at. The first match wins, and anything unmatched becomes "Expecting value" at the
  // token start.
  if (contains(w, "ill-formed UTF-8") || contains(w, "invalid UTF-8"))
    return located("Invalid UTF-8 byte", text, last);
  if (contains(w, "control character")) return located("Invalid control character at", text, last);
  if (contains(w, "missing closing quote"))
    return located("Unterminated string starting at", text, quote_at);
  if (contains(w, "surrogate"))
    return located("Invalid \\uXXXX escape (lone surrogate)", text, last_backslash());
  if (contains(w, "must be followed by 4 hex digits"))
    return located("Invalid \\uXXXX escape", text, last_backslash() + 1);
  if (contains(w, "forbidden character after backslash"))
    return located("Invalid \\escape", text, last_backslash());
  if (contains(w, "number overflow")) return located("Number out of range", text, start);
  if (contains(w, "; expected end of input")) return located("Extra data", text, start);
  if (contains(w, "parsing object separator"))
    return located("Expecting ':' delimiter", text, start);
  if (contains(w, "parsing object key"))
    return located("Expecting property name enclosed in double quotes", text, start);
  // Inside a container, an unexpected ',', '}' or ']' means a value was missing, as in "[1,]". Any
  // other unexpected token means a separator was missing, as in "[1 2]".
  if (contains(w, "parsing object -") || contains(w, "parsing array -")) {
    if (contains(w, "unexpected ','") || contains(w, "unexpected '}'") ||
        contains(w, "unexpected ']'"))
      return located("Expecting value", text, start);
    return located("Expecting ',' delimiter", text, start);
  }
  return located("Expecting value", text, start);
}

// text is what the lexer reads and original is what the caller passed. They differ only when
// parse_with_nan rewrote tokens. original serves the BOM and NUL messages, and it serves the
// syntax-error messages whenever markers are set.
Value parse_impl(std::string_view text, int max_depth, const NanMarkers* markers,
                 std::string_view original, bool exact_ints = false) {
  // Checked before parsing, so the message names the BOM instead of reporting an unexpected byte.
  if (text.starts_with(mv::text::BOM))
    throw ParseError(located("Unexpected UTF-8 BOM (decode using utf-8-sig)", original, 0));
  DomBuilder b;
  b.max_depth = max_depth;
  b.markers = markers;
  b.exact_ints = exact_ints;
  // strict=true makes the parser require end of input after the value; trailing text yields the
  // "expected end of input" error that error_message reports as "Extra data".
  bool ok = Value::sax_parse(text.begin(), text.end(), &b, nlohmann::detail::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
  // Checked first, because a refused start event also makes sax_parse return false, but without
  // any recorded error.
  if (b.too_deep) throw ParseError("Nesting deeper than " + std::to_string(max_depth) + " levels");
  if (!ok || b.failed) {
    // A failure with no recorded error gets a generic message at position 0.
    if (!b.failed) throw ParseError(located("Expecting value", original, 0));
    throw ParseError(error_message(b, markers ? original : text));
  }
  // The lexer takes a NUL byte for the end of the input; whatever follows the
  // document there is more data, which no reader accepts.
  if (const void* nul = std::memchr(original.data(), '\0', original.size()))
    throw ParseError(
        located("Extra data", original,
                static_cast<std::size_t>(static_cast<const char*>(nul) - original.data())));
  return std::move(b.root);
}

// ---------------------------------------------------------------------------
// Writing

constexpr char HEX[] = "0123456789abcdef";

void append_u(std::string& out, unsigned cp) {
  char buf[6] = {
      '\\', 'u', HEX[(cp >> 12) & 0xF], HEX[(cp >> 8) & 0xF], HEX[(cp >> 4) & 0xF], HEX[cp & 0xF]};
  out.append(buf, 6);
}

// Length of the well-formed UTF-8 sequence at s[i] (Unicode Table 3-7), or 0.
std::size_t utf8_seq(std::string_view s, std::size_t i, unsigned& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Callers pass only bytes of 0x80 and above. cp is set only when the return value is nonzero.
  unsigned c0 = b(i);
  // n is the number of bytes left, so a sequence cut off by the end of s returns 0.
  std::size_t n = s.size() - i;
  // Lead bytes C0, C1 and F5 to FF never start a sequence. The second-byte range is narrowed after
  // E0 and F0 to reject overlong forms, after ED to reject U+D800 to U+DFFF, and after F4 to stop
  // at U+10FFFF. Example: E2 82 AC passes and gives cp 0x20AC with length 3.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (n >= 2 && (b(i + 1) & 0xC0) == 0x80) {
      cp = ((c0 & 0x1F) << 6) | (b(i + 1) & 0x3F);
      return 2;
    }
    return 0;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (n < 3) return 0;
    unsigned c1 = b(i + 1), c2 = b(i + 2);
    unsigned lo = 0x80, hi = 0xBF;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
    if (c1 < lo || c1 > hi || (c2 & 0xC0) != 0x80) return 0;
    cp = ((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (n < 4) return 0;
    unsigned c1 = b(i + 1), c2 = b(i + 2), c3 = b(i + 3);
    unsigned lo = 0x80, hi = 0xBF;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
    if (c1 < lo || c1 > hi || (c2 & 0xC0) != 0x80 || (c3 & 0xC0) != 0x80) return 0;
    cp = ((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F);
    return 4;
  }
  return 0;
}

void append_indent_spaces(std::string& out, int level) {
  // Two spaces per nesting level.
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void append_integer(std::string& out, const Value& v) {
  // 32 bytes hold any 64-bit integer in decimal, at most 20 digits plus a sign.
  char buf[32];
  std::to_chars_result r;
  if (v.is_number_unsigned())
    r = std::to_chars(buf, buf + sizeof buf, v.get<Value::number_unsigned_t>());
  else
    r = std::to_chars(buf, buf + sizeof buf, v.get<Value::number_integer_t>());
  out.append(buf, r.ptr);
}

void append_scalar(std::string& out, const Value& v) {
  // Containers are handled by the callers; any type that reaches default, such as the discarded
  // type, throws.
  switch (v.type()) {
    case nlohmann::json::value_t::null: out += "null"; return;
    case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: append_integer(out, v); return;
    case nlohmann::json::value_t::number_float: out += float_repr(v.get<double>()); return;
    case nlohmann::json::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::binary: {
      // A big integer's stored digit bytes are written as they are, giving a bare number token.
      if (is_big_int(v)) {
        out.append(v.get_binary().begin(), v.get_binary().end());
        return;
      }
      // Not produced by our reader; written as the list of its byte values.
      const auto& bin = v.get_binary();
      out += '[';
      for (std::size_t i = 0; i < bin.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned>(bin[i]));
      }
      out += ']';
      return;
    }
    default: throw std::invalid_argument("json: value cannot be written");
  }
}

// Example at level 0: {"a":[1]} becomes "{\n  \"a\": [\n    1\n  ]\n}". Each member starts on its
// own line, indented one level deeper than the bracket, and no newline follows the closing
// bracket.
void indent_rec(std::string& out, const Value& v, int level) {
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      out += '\n';
      append_indent_spaces(out, level + 1);
      append_string(out, it.key());
      out += ": ";
      indent_rec(out, it.value(), level + 1);
    }
    out += '\n';
    append_indent_spaces(out, level);
    out += '}';
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      out += '\n';
      append_indent_spaces(out, level + 1);
      indent_rec(out, e, level + 1);
    }
    out += '\n';
    append_indent_spaces(out, level);
    out += ']';
  } else {
    append_scalar(out, v);
  }
}

// Example: {"a":[1,2]} becomes {"a": [1, 2]}. Empty containers come out as "{}" and "[]" because
// the loops write nothing.
void compact_rec(std::string& out, const Value& v) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      append_string(out, it.key());
      out += ": ";
      compact_rec(out, it.value());
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      compact_rec(out, e);
    }
    out += ']';
  } else {
    append_scalar(out, v);
  }
}

}  // namespace

// Nothing is rewritten here, so the same text serves both as the parser's input and as the
// position reference.
Value parse(std::string_view text, int max_depth) {
  return parse_impl(text, max_depth, nullptr, text);
}

// Only ParseError becomes nullopt; any other exception thrown while parsing propagates.
std::optional<Value> try_parse(std::string_view text, int max_depth) {
  try {
    return parse(text, max_depth);
  } catch (const ParseError&) {
    return std::nullopt;
  }
}

namespace {

// Only the exact tokens NaN, Infinity and -Infinity are replaced; anything else, such as "nan", is
// left for the parser to reject. Without such tokens, the text is parsed unchanged with no
// markers.
Value parse_with_nan(std::string_view text, int max_depth, bool exact_ints) {
  // NaN and the infinities become number literals that occur nowhere in the
  // text, so that the parser's raw token text tells them.
  std::optional<NanMarkers> m;
  const std::optional<std::string> rewritten =
      replace_bare_values(text, [&](std::string_view t) -> std::optional<std::string> {
        const bool minus = t == "-Infinity";
        if (t != "NaN" && t != "Infinity" && !minus) return std::nullopt;
        if (!m) {
          // The markers are created on the first token that needs one, then each is lengthened by
          // one repeated digit until it appears nowhere in text. It stays a valid number literal
          // while growing, and the raw token alone identifies it later.
          m.emplace(NanMarkers{"7.25e-7777", "8.25e-8888"});
          while (text.find(m->nan) != std::string_view::npos) m->nan += '7';
          while (text.find(m->inf) != std::string_view::npos) m->inf += '8';
        }
        if (t == "NaN") return m->nan;
        return minus ? "-" + m->inf : m->inf;
      });
  if (!rewritten) return parse_impl(text, max_depth, nullptr, text, exact_ints);
  // m holds a value whenever rewritten does, because a replacement is returned only after
  // m.emplace.
  return parse_impl(*rewritten, max_depth, &*m, text, exact_ints);
}

}  // namespace

// Brackets of both kinds share one depth counter, and strings are skipped through string_end.
// Example: for `  {"a":"}"} tail` the '}' inside the string is not counted, and the result is the
// index just past the final '}'.
std::optional<std::size_t> document_end(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
    ++i;
  if (i == text.size() || (text[i] != '{' && text[i] != '[')) return std::nullopt;
  std::size_t depth = 0;
  for (; i < text.size(); ++i) {
    switch (text[i]) {
      // The -1 lets the loop's ++i land just past the closing quote. An unterminated string
      // returns text.size(), which ends the loop with nullopt.
      case '"': i = string_end(text, i) - 1; break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (--depth == 0) return i + 1;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

// Both the SSE2 block and the byte loop only advance i to the next quote or backslash. A backslash
// makes i skip two bytes before the search resumes, so an escaped quote is never taken as the
// close. Example: in "a\"b" with open 0, i stops at the backslash at 2, jumps to 4, finds the
// quote at 5 and returns 6.
std::size_t string_end(std::string_view text, std::size_t open) {
  const std::size_t n = text.size();
  std::size_t i = open + 1;
  for (;;) {
#ifdef __SSE2__
    // 16 bytes at a time to the next quote or backslash.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    // Each load reads 16 bytes, so the chunks stop when fewer than 16 remain and the byte loop
    // below takes the tail.
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const int mask =
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
      if (mask != 0) {
        // The mask is nonzero here, so its lowest set bit, found by ctz, is the first quote or
        // backslash in the chunk.
        i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        break;
      }
      i += 16;
    }
#endif
    while (i < n && text[i] != '"' && text[i] != '\\') ++i;
    // An escape at the very end pushes i past n, which also counts as unterminated.
    if (i >= n) return n;
    if (text[i] == '"') return i + 1;
    i += 2;  // an escape
  }
}

// Strings are skipped whole, and each maximal run of other non-delimiter bytes is a candidate,
// tested by the bytes around it. Untouched stretches are copied only after a first replacement.
// Example: with NaN mapped to "X", "[NaN, 1]" becomes "[X, 1]"; "1" is offered too and kept when
// replace returns nullopt.
std::optional<std::string> replace_bare_values(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view token)>& replace) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  auto delimits = [&](char c) {
    return space(c) || c == '"' || c == '[' || c == ']' || c == '{' || c == '}' || c == ':' ||
           c == ',';
  };
  std::optional<std::string> out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = string_end(text, i);
      continue;
    }
    if (delimits(c)) {
      ++i;
      continue;
    }
    std::size_t e = i + 1;
    while (e < text.size() && !delimits(text[e])) ++e;
    // The start and end of the text count as ',' so a whole-text token such as "NaN" qualifies.
    const char before = i == 0 ? ',' : text[i - 1], after = e == text.size() ? ',' : text[e];
    if ((space(before) || before == '[' || before == ',' || before == ':') &&
        (space(after) || after == ']' || after == '}' || after == ',')) {
      if (std::optional<std::string> r = replace(text.substr(i, e - i))) {
        if (!out) out.emplace().reserve(text.size() + 16);
        out->append(text.substr(copied, i - copied));
        *out += *r;
        copied = e;
      }
    }
    i = e;
  }
  // Appends whatever follows the last replaced token.
  if (out) out->append(text.substr(copied));
  return out;
}

std::optional<std::string> replace_lone_surrogates(std::string_view text, std::string_view escape) {
  // Reads four hex digits of either case at i, and fails when fewer than four bytes remain or a
  // byte is not hex.
  auto hex4 = [&](std::size_t i, unsigned& v) {
    if (i + 4 > text.size()) return false;
    v = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
      const char c = text[k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  std::optional<std::string> out;
  std::size_t copied = 0;
  for (std::size_t open = text.find('"'); open < text.size(); open = text.find('"', open)) {
    const std::size_t end = string_end(text, open);
    const std::string_view str = text.substr(0, end);  // escapes are looked for up to its end
    for (std::size_t i = str.find('\\', open + 1); i < end; i = str.find('\\', i)) {
      unsigned v = 0;
      if (i + 1 >= text.size() || text[i + 1] != 'u' || !hex4(i + 2, v)) {
        i += 2;  // an escaped character, or an error left to the parser
        continue;
      }
      if (v >= 0xD800 && v <= 0xDBFF) {
        unsigned low = 0;
        // The i + 11 check makes sure the bytes of a second six-byte escape exist before they are
        // read.
        if (i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hex4(i + 8, low) &&
            low >= 0xDC00 && low <= 0xDFFF) {
          i += 12;  // a pair
          continue;
        }
      } else if (v < 0xDC00 || v > 0xDFFF) {
        i += 6;
        continue;
      }
      // out is created on the first replacement; copied marks the end of the text already copied
      // into it.
      if (!out) out.emplace().reserve(text.size());
      out->append(text.substr(copied, i - copied));
      out->append(escape);
      copied = i + 6;
      i += 6;
    }
    // The next search starts past this string; an unterminated string gives text.size(), which
    // ends the loop.
    open = end;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

Value parse_allow_nan(std::string_view text, int max_depth) {
  return parse_with_nan(text, max_depth, false);
}

Value parse_allow_nan_exact(std::string_view text, int max_depth) {
  return parse_with_nan(text, max_depth, true);
}

namespace {

// Where the run of printable ASCII without '"' and '\\' that starts at `i`
// ends, 16 bytes at a time; the last few bytes are left to the byte loop.
std::size_t plain_run_end(std::string_view s, std::size_t i) {
#ifdef __SSE2__
  // SSE2 compares bytes only as signed values, so XOR with 0x80 maps unsigned order onto signed
  // order. Example: byte 0xC3 becomes 0x43, which is above 0x7E ^ 0x80 (−2 as signed), so it stops
  // the run. Without SSE2 the function returns i unchanged, and the byte loop in append_string
  // does all the work.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i below = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));  // c < 0x20
  const __m128i above = _mm_set1_epi8(static_cast<char>(0x7E ^ 0x80));  // c > 0x7E
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (i + 16 <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i x = _mm_xor_si128(v, bias);  // unsigned order as signed order
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpgt_epi8(x, above)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  return i;
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Copy the run of characters that need no escape in one go.
    std::size_t j = plain_run_end(s, i);
    // Finishes the run byte by byte past the last full 16-byte chunk, with the same stop condition
    // as plain_run_end.
    while (j < n) {
      unsigned char c = static_cast<unsigned char>(s[j]);
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
      ++j;
    }
    out.append(s.data() + i, j - i);
    if (j >= n) break;
    i = j;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: append_u(out, c); break;
      }
      ++i;
      continue;
    }
    unsigned cp = 0;
    std::size_t len = utf8_seq(s, i, cp);
    if (len == 0) {
      // Bytes that are not well-formed UTF-8 (only raw file names carry
      // them) become U+FFFD, one per maximal ill-formed subpart: a lone
      // surrogate escape would make the document unreadable to every strict
      // JSON reader, our own included.
      out += "\\ufffd";
      i += text::ill_formed_length(s, i);
      continue;
    }
    // The pair carries the top 10 and the low 10 bits of cp − 0x10000.
    if (cp >= 0x10000) {
      unsigned v = cp - 0x10000;
      append_u(out, 0xD800 | (v >> 10));
      append_u(out, 0xDC00 | (v & 0x3FF));
    } else {
      append_u(out, cp);
    }
    i += len;
  }
  out += '"';
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_string(out, s);
  return out;
}

// Takes the shortest round-trip scientific form from to_chars, splits the mantissa digits from the
// exponent, and lays the digits out positionally when −4 ≤ exp < 16. Examples: 1234.5 is
// "1.2345e+03", giving digits 12345 with int_len 4 and the result "1234.5". 100.0 is "1e+02",
// giving "100.0". 1e-05 stays "1e-05".
std::string float_repr(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  // Shortest round-trip digits, in scientific form: [-]D[.DDD]e(+|-)XX
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t epos = sci.find('e');
  std::string_view mant = sci.substr(0, epos);
  int exp = 0;
  // The '+' is skipped because from_chars accepts a leading '-' but not a '+'.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp);
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.remove_prefix(1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;

  std::string out;
  if (neg) out += '-';
  if (exp < -4 || exp >= 16) {
    // Python writes the exponent with a sign and at least two digits, as
    // to_chars does.
    out.append(sci.data() + (neg ? 1 : 0), sci.size() - (neg ? 1 : 0));
    return out;
  }
  if (exp < 0) {
    out += "0.";
    // Example: 0.00123 is "1.23e-03", so exp −3 gives "0." plus two zeros plus "123".
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  std::size_t int_len = static_cast<std::size_t>(exp) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, int_len);
    out += '.';
    out.append(digits, int_len, std::string::npos);
  }
  return out;
}

// Python's str of a float differs from its repr only for NaN and the infinities.
std::string float_str(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return float_repr(d);
}

// Strings come back without quotes. Containers and binary values fall to default, so a big integer
// comes out as its digits.
std::string py_str(const Value& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string: return v.get<std::string>();
    case nlohmann::json::value_t::number_integer: return std::to_string(v.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return float_str(v.get<double>());
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "True" : "False";
    case nlohmann::json::value_t::null: return "None";
    default: return dumps_compact(v);
  }
}

std::string dumps_indent(const Value& v) {
  std::string out;
  append_indent(out, v, 0);
  return out;
}

std::string dumps_compact(const Value& v) {
  std::string out;
  append_compact(out, v);
  return out;
}

void append_indent(std::string& out, const Value& v, int level) { indent_rec(out, v, level); }

void append_compact(std::string& out, const Value& v) { compact_rec(out, v); }

// Only the bracket is written here; each member's separator and indent come from next_item, so an
// empty container closes as "{}". level is the bracket's level, and members go one level deeper.
Scope open_object(std::string& out, int level, bool compact) {
  out += '{';
  return Scope{level, true, compact, 0};
}

Scope open_array(std::string& out, int level, bool compact) {
  out += '[';
  return Scope{level, false, compact, 0};
}

// count decides whether a separator is needed. Example, indented at level 0: the first member gets
// "\n  " and the second ",\n  ".
void next_item(std::string& out, Scope& s) {
  if (s.compact) {
    if (s.count) out += ", ";
  } else {
    if (s.count) out += ',';
    out += '\n';
    append_indent_spaces(out, s.level + 1);
  }
  ++s.count;
}

void next_member(std::string& out, Scope& s, std::string_view key) {
  next_item(out, s);
  append_string(out, key);
  out += ": ";
}

// A newline and indent come before the bracket only when members were written, matching the "{}"
// and "[]" that indent_rec writes for empty containers.
void close_scope(std::string& out, const Scope& s) {
  if (!s.compact && s.count) {
    out += '\n';
    append_indent_spaces(out, s.level);
  }
  out += s.object ? '}' : ']';
}

// NaN != 0.0 holds, so NaN counts as true; a binary value such as a big integer is always true.
bool truthy(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: return false;
    case Value::value_t::boolean: return v.get<bool>();
    case Value::value_t::number_integer: return v.get<Value::number_integer_t>() != 0;
    case Value::value_t::number_unsigned: return v.get<Value::number_unsigned_t>() != 0;
    case Value::value_t::number_float: return v.get<double>() != 0.0;
    case Value::value_t::string: return !v.get_ref<const Value::string_t&>().empty();
    case Value::value_t::array:
    case Value::value_t::object: return !v.empty();
    case Value::value_t::binary: return true;
  }
  return true;
}

// The returned pointer points into obj and stays usable only while obj is unchanged.
const Value* find_member(const Value& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A big integer is reported as "int" and any other binary value as "bytes"; types outside the
// listed ones give "NoneType".
const char* python_type_name(const Value& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: return "dict";
    case nlohmann::json::value_t::array: return "list";
    case nlohmann::json::value_t::string: return "str";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "int";
    case nlohmann::json::value_t::number_float: return "float";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::null: return "NoneType";
    case nlohmann::json::value_t::binary: return is_big_int(v) ? "int" : "bytes";
    default: return "NoneType";
  }
}

}  // namespace mv::json
