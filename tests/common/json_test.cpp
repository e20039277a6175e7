/*
 * Checks the mv::json writer, parser and raw-text helpers, plus the md5 helpers, against fixed
 * expected texts. The writer tests compare quote, float_repr, dumps_compact, dumps_indent and the
 * streaming Scope calls with one another, so a change to one output form must keep all the others
 * in step. The parser tests pin duplicate-key handling, the nesting cap, error messages with line,
 * column and char offset, and the NaN/Infinity tokens that only parse_allow_nan accepts. The text
 * helpers (string_end, replace_lone_surrogates, replace_bare_values, document_end) work on raw
 * text without building a Value, and are tested at edge positions such as escapes at each offset
 * of a long string.
 */
#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <limits>
#include <string>

#include "common/json.hpp"
#include "common/md5.hpp"

namespace json = mv::json;

namespace {

// Writes depth copies of open and then depth copies of close, so nested(3, "[", "]") gives
// "[[[]]]" and depth equals the number of container levels.
std::string nested(int depth, const char* open, const char* close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

}  // namespace

// Expected texts below are python3's json.dumps output for the same values.
TEST(JsonWrite, StringEscapes) {
  // Pairs raw input bytes with the exact quoted text that both quote and dumps_compact must
  // produce.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f~ ", "\"\\u007f~ \""},
      {"\xc3\xa9", "\"\\u00e9\""},
      {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xef\xbf\xbf", "\"\\uffff\""},
      {"\xf4\x8f\xbf\xbf", "\"\\udbff\\udfff\""},
      // Bytes that are not well-formed UTF-8 become U+FFFD, one per maximal
      // ill-formed subpart (as a replacing decoder would give them).
      {"\xff\xc3\x28"
       "ab\xed\xa0\x80\xf0\x9f\x98",
       "\"\\ufffd\\ufffd(ab\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong "/"
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"x\xe2\x82", "\"x\\ufffd\""},                             // truncated at the end
  };
  // Each case goes through the standalone quote and through a dump of a string Value, so the two
  // escaping paths must agree byte for byte.
  for (const auto& c : cases) {
    EXPECT_EQ(json::quote(c.in), c.out) << c.out;
    EXPECT_EQ(json::dumps_compact(json::Value(c.in)), c.out);
  }
  // Escaping applies to keys too.
  json::Value o = json::Value::object();
  o["\xc3\xa9\n"] = 1;
  EXPECT_EQ(json::dumps_compact(o), "{\"\\u00e9\\n\": 1}");
}

// The cases show the switch to exponent form at 1e16 and below 1e-4, a kept ".0" on integral
// values, shortest round-trip digits (0.1, not a long expansion), two-digit exponents such as
// "1e-05", and the non-finite tokens NaN and Infinity.
TEST(JsonWrite, FloatRepr) {
  struct Case {
    double d;
    const char* out;
  } cases[] = {
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5, "1.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {1e-310, "1e-310"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5e-7, "-2.5e-07"},
      {100.0, "100.0"},
      {12345.678, "12345.678"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e22, "1e+22"},
      {0.001234, "0.001234"},
      {-1e15, "-1000000000000000.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  // float_repr and a dumped double Value must give the same text, so the number writer has no
  // separate path for documents.
  for (const auto& c : cases) {
    EXPECT_EQ(json::float_repr(c.d), c.out);
    EXPECT_EQ(json::dumps_compact(json::Value(c.d)), c.out);
  }
}

// The "h" value is above the int64 range and "i" is the int64 minimum; both must come back as the
// same integer digits, not as floats.
TEST(JsonWrite, IndentAndCompactForms) {
  json::Value v = json::parse(
      R"({"a": [], "b": {}, "c": [[], {}, [1, {"d": null}]], "e": true, "f": false,
          "g": -5, "h": 18446744073709551615, "i": -9223372036854775808, "j": "x"})");
  // Indent form uses two spaces per level, keeps empty containers on one line, and ends with no
  // trailing newline.
  EXPECT_EQ(json::dumps_indent(v),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    [],\n"
            "    {},\n"
            "    [\n"
            "      1,\n"
            "      {\n"
            "        \"d\": null\n"
            "      }\n"
            "    ]\n"
            "  ],\n"
            "  \"e\": true,\n"
            "  \"f\": false,\n"
            "  \"g\": -5,\n"
            "  \"h\": 18446744073709551615,\n"
            "  \"i\": -9223372036854775808,\n"
            "  \"j\": \"x\"\n"
            "}");
  // Compact form is one line with ", " between items and ": " after keys.
  EXPECT_EQ(json::dumps_compact(v),
            "{\"a\": [], \"b\": {}, \"c\": [[], {}, [1, {\"d\": null}]], \"e\": true, "
            "\"f\": false, \"g\": -5, \"h\": 18446744073709551615, "
            "\"i\": -9223372036854775808, \"j\": \"x\"}");
  // Top-level empty containers and scalars print the same way in the indented form as in the
  // compact one.
  EXPECT_EQ(json::dumps_indent(json::Value::array()), "[]");
  EXPECT_EQ(json::dumps_indent(json::Value::object()), "{}");
  EXPECT_EQ(json::dumps_indent(json::Value("s")), "\"s\"");
  EXPECT_EQ(json::dumps_indent(json::Value(2.0)), "2.0");
}

// The prefix is the hand-written start of an indented object with one member; append_indent at
// level 1 must indent inner's lines for that depth and add no trailing newline, so the spliced
// text equals dumps_indent of the whole object.
TEST(JsonWrite, AppendIndentSplicesAtLevel) {
  json::Value inner = json::parse(R"({"k": [1, 2], "e": []})");
  std::string out = "{\n  \"x\": ";
  json::append_indent(out, inner, 1);
  out += "\n}";
  json::Value whole = json::Value::object();
  whole["x"] = inner;
  EXPECT_EQ(out, json::dumps_indent(whole));
}

// Writes the same document through open_object, next_member, open_array, next_item and
// close_scope, and requires byte equality with the one-shot dumps, so separators and indentation
// must come from the scopes alone.
TEST(JsonWrite, StreamingScopesMatchWholeDocument) {
  json::Value nodes = json::parse(R"([{"id": "a", "kw": ["x", "y"]}, {"id": "b", "kw": []}])");
  json::Value doc = json::Value::object();
  doc["root"] = "/p";
  doc["nodes"] = nodes;
  doc["edges"] = json::Value::array();

  // The same call sequence runs once per form; only the compact flag given to open_object and
  // open_array changes.
  for (bool compact : {false, true}) {
    std::string out;
    json::Scope top = json::open_object(out, 0, compact);
    json::next_member(out, top, "root");
    json::append_string(out, "/p");
    json::next_member(out, top, "nodes");
    // A child scope opens one level below its parent, and its elements are written one level below
    // that.
    json::Scope arr = json::open_array(out, top.level + 1, compact);
    for (const auto& n : nodes) {
      // next_item is called before each element so that the scope can write the separator and
      // indentation that fit its position.
      json::next_item(out, arr);
      if (compact)
        json::append_compact(out, n);
      else
        json::append_indent(out, n, arr.level + 1);
    }
    json::close_scope(out, arr);
    json::next_member(out, top, "edges");
    // An array closed right after opening, with no items, must come out as "[]" just as dumps
    // writes it.
    json::Scope empty = json::open_array(out, top.level + 1, compact);
    json::close_scope(out, empty);
    // Scopes close innermost first; top is closed last.
    json::close_scope(out, top);
    EXPECT_EQ(out, compact ? json::dumps_compact(doc) : json::dumps_indent(doc));
  }
}

// A repeated key keeps the position of its first occurrence but takes the last value, so "a" stays
// before "b" with value 3; nested objects are replaced whole, not merged, so the x member
// disappears.
TEST(JsonParse, DuplicateKeyKeepsFirstPositionLastValue) {
  json::Value v = json::parse(R"({"a": 1, "b": 2, "a": 3})");
  EXPECT_EQ(json::dumps_compact(v), R"({"a": 3, "b": 2})");
  json::Value n = json::parse(R"({"a": {"x": 1}, "b": [], "a": {"y": 2}})");
  EXPECT_EQ(json::dumps_compact(n), R"({"a": {"y": 2}, "b": []})");
}

// Wide objects are indexed while they are read; the rule for a repeated key
// must not change with the width (first position, last value), at every
// position of the key and in nested objects.
TEST(JsonParse, DuplicateKeysInWideObjects) {
  // Widths step across 15, 16 and 17 and up to 5000, so repeats occur in small objects and in ones
  // wide enough to be indexed while read.
  for (std::size_t width : {3u, 15u, 16u, 17u, 40u, 5000u}) {
    SCOPED_TRACE(width);
    std::string text = "{";
    std::string want = "{";
    for (std::size_t i = 0; i < width; ++i) {
      text += (i ? ", " : "") + json::quote("k" + std::to_string(i)) + ": " + std::to_string(i);
      // every third key comes again later, with its value tripled
      const std::size_t v = i % 3 == 0 ? i * 3 : i;
      want += (i ? ", " : "") + json::quote("k" + std::to_string(i)) + ": " + std::to_string(v);
    }
    for (std::size_t i = 0; i < width; i += 3)
      text += ", " + json::quote("k" + std::to_string(i)) + ": " + std::to_string(i * 3);
    // A last repeat of k0 carries an object with its own duplicate "x", which tests the same rule
    // one level down.
    text += ", \"k0\": {\"x\": 1, \"x\": 2}}";
    // The seven characters "\"k0\": 0" are k0's first entry in want; they become the nested object
    // while k0 stays first.
    want.replace(want.find("\"k0\": 0"), 7, "\"k0\": {\"x\": 2}");
    want += "}";
    json::Value v = json::parse(text);
    EXPECT_EQ(json::dumps_compact(v), want);
    // size counts distinct keys, so the repeats add nothing and the count stays at width.
    EXPECT_EQ(v.size(), width);
  }
}

TEST(JsonParse, DepthCap) {
  // 512 levels is the default limit; one more level must throw.
  EXPECT_NO_THROW(json::parse(nested(512, "[", "]")));
  std::string objects;
  // Each "{\"a\": " opens one object level; with the inner {} that makes 512 levels, and the extra
  // "[" wrapper in the next check pushes it to 513.
  for (int i = 0; i < 511; ++i) objects += "{\"a\": ";
  objects += "{}" + std::string(511, '}');
  EXPECT_NO_THROW(json::parse(objects));
  EXPECT_THROW(json::parse("[" + objects + "]"), json::ParseError);
  EXPECT_THROW(json::parse(nested(513, "[", "]")), json::ParseError);
  // try_parse reports the same failure as an empty optional instead of throwing.
  EXPECT_FALSE(json::try_parse(nested(513, "[", "]")).has_value());
  // Far deeper input must be refused, not overflow anything.
  EXPECT_THROW(json::parse(nested(200000, "[", "]")), json::ParseError);
  // Mixed nesting counts both kinds; the cap is adjustable.
  EXPECT_NO_THROW(json::parse("[{\"a\": [1]}]", 3));
  EXPECT_THROW(json::parse("[{\"a\": [1]}]", 2), json::ParseError);
}

// python_type_name gives the Python type each value maps to; 18446744073709551615 remains an int,
// while 1.0 and 2e3 are floats and 2e3 is written back as 2000.0.
TEST(JsonParse, ValuesAndTypes) {
  json::Value v =
      json::parse(R"([1, -2, 18446744073709551615, 1.0, 2e3, "s", true, null, {}, []])");
  const char* types[] = {"int", "int",  "int",      "float", "float",
                         "str", "bool", "NoneType", "dict",  "list"};
  ASSERT_EQ(v.size(), 10u);
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_STREQ(json::python_type_name(v[i]), types[i]);
  EXPECT_EQ(json::dumps_compact(v),
            R"([1, -2, 18446744073709551615, 1.0, 2000.0, "s", true, null, {}, []])");
  // Escapes decode and re-encode the way the reference writes them.
  json::Value s = json::parse(R"(["\u00e9\ud83d\ude00\/\u007f"])");
  EXPECT_EQ(s[0].get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80/\x7f");
  EXPECT_EQ(json::dumps_compact(s), R"(["\u00e9\ud83d\ude00/\u007f"])");
}

// The column is 1-based and the char offset is 0-based, counted in code points: in "\"\xc3\xa9\"
// x" the x is at byte 5, but the two-byte sequence counts once, so char 4 and column 5 are
// reported.
TEST(JsonParse, ErrorsReadLikePython) {
  // Messages python3's json.loads gives for the same texts.
  struct Case {
    std::string in;
    const char* msg;
  } cases[] = {
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"[1, x]", "Expecting value: line 1 column 5 (char 4)"},
      {"[1,", "Expecting value: line 1 column 4 (char 3)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"{a:1}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
      {"{}{}", "Extra data: line 1 column 3 (char 2)"},
      {"{} x", "Extra data: line 1 column 4 (char 3)"},
      {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {"\"a\\qb\"", "Invalid \\escape: line 1 column 3 (char 2)"},
      {"\"a\x01\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
      {"{\"a\":1,}", "Expecting property name enclosed in double quotes: line 1 column 8 (char 7)"},
      {"\n\n  [tru]", "Expecting value: line 3 column 4 (char 5)"},
      {"\"\\u12\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"\"\xc3\xa9\" x", "Extra data: line 1 column 5 (char 4)"},
      {"\xef\xbb\xbf{}", "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)"},
  };
  // Every case must throw, and what() must equal the message exactly.
  for (const auto& c : cases) {
    try {
      json::parse(c.in);
      ADD_FAILURE() << "accepted: " << c.in;
    } catch (const json::ParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.msg) << c.in;
    }
  }
}

// The lexer stops at a NUL byte as if the input ended there; what follows a
// document that way is extra data all the same.
TEST(JsonParse, NulBytesAreNeverTheEnd) {
  struct Case {
    std::string in;
    const char* msg;
  } cases[] = {
      {std::string("{}\0", 3), "Extra data: line 1 column 3 (char 2)"},
      {std::string("{} \0x", 5), "Extra data: line 1 column 4 (char 3)"},
      {std::string("\0{}", 3), "Expecting value: line 1 column 1 (char 0)"},
  };
  for (const auto& c : cases) {
    try {
      // The NUL rule is checked on parse_allow_nan; the strict parse below has to refuse a NUL
      // inside a string as well.
      json::parse_allow_nan(c.in);
      ADD_FAILURE() << "accepted";
    } catch (const json::ParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.msg);
    }
  }
  EXPECT_THROW(json::parse(std::string("[\"a\0\"]", 6)), json::ParseError);
}

TEST(JsonText, LoneSurrogatesReplaced) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["a\uDC00b", "\udbff\udfff", "\ud83d"])", R"(["a\ufffdb", "\udbff\udfff", "\ufffd"])"},
      {R"(["\ud800\ud800\udc00"])", R"(["\ufffd\ud800\udc00"])"},
      {R"(["\\ud800", "\u00e9"])", std::nullopt},  // an escaped backslash, a plain escape
      {R"({"\ud800": 1})", R"({"\ufffd": 1})"},
      {R"(["\ud8"])", std::nullopt},  // not an escape; the parser refuses it
      {R"(\ud800)", std::nullopt},    // outside a string
  };
  for (const auto& c : cases) {
    // Each rewritten text must then pass the strict parser, which rejects lone surrogates.
    EXPECT_EQ(json::replace_lone_surrogates(c.in, "\\ufffd"), c.out) << c.in;
    if (c.out) {
      EXPECT_NO_THROW(json::parse(*c.out)) << *c.out;
    }
  }
}

// A string's end is found past escaped quotes and backslashes wherever they
// stand in a long string (scanned in blocks), and an unclosed one runs to
// the end of the text.
TEST(JsonText, StringEndStepsOverEscapes) {
  struct Case {
    std::string text;
    std::size_t open, end;
  } cases[] = {
      {R"("")", 0, 2},        {R"(x "ab" y)", 2, 6}, {R"("a\"b" ")", 0, 6}, {R"("a\\" ")", 0, 5},
      {R"("a\\\"" ")", 0, 7}, {R"("abc)", 0, 4},     {R"("abc\)", 0, 5},    {R"("abc\")", 0, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(json::string_end(c.text, c.open), c.end) << c.text;
  for (std::size_t at = 0; at < 40; ++at) {
    std::string body(40, 'x');
    body.replace(at, 0, "\\\"\\\\");
    const std::string text = "\"" + body + "\",\"y\"";
    EXPECT_EQ(json::string_end(text, 0), body.size() + 2) << text;
  }
}

// Bare values are the whole tokens between value boundaries, never text in
// strings.
TEST(JsonText, BareValuesReplaced) {
  // The callback accepts only the exact tokens NaN, -Infinity and 12, so 123 and 12.0 left
  // untouched show that matching is by whole token, not by prefix.
  auto upper = [](std::string_view t) -> std::optional<std::string> {
    if (t != "NaN" && t != "-Infinity" && t != "12") return std::nullopt;
    return "<" + std::string(t) + ">";
  };
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"NaN", "<NaN>"},
      {"[NaN,-Infinity, 12]", "[<NaN>,<-Infinity>, <12>]"},
      {"{\"a\":NaN}", "{\"a\":<NaN>}"},
      {"{\"a\":\n\t12\r}", "{\"a\":\n\t<12>\r}"},
      {R"(["NaN", "a\" NaN", "\\", NaN])", R"(["NaN", "a\" NaN", "\\", <NaN>])"},
      {"[1NaN, NaN1, -NaN, 123, 12.0, Infinity]", std::nullopt},
      {"{NaN: 1}", std::nullopt},
      {"[\"a\"NaN, NaN\"b\", NaN{}]", std::nullopt},
      {"[\"NaN, NaN", std::nullopt},  // inside an unclosed string
  };
  for (const Case& c : cases) EXPECT_EQ(json::replace_bare_values(c.in, upper), c.out) << c.in;
}

// The strict parser refuses NaN and Infinity, lone surrogate escapes, invalid UTF-8 bytes, numbers
// out of double range, comments and trailing commas.
TEST(JsonParse, StrictRejectsWhatNoWriterProduces) {
  const char* bad[] = {"NaN",   "[Infinity]", "\"\\ud800\"", "\"a\xff\"",
                       "1e400", "[1] // c",   "{\"a\": 1,}"};
  for (const char* t : bad) EXPECT_FALSE(json::try_parse(t).has_value()) << t;
}

TEST(JsonParse, NanTokensWhenAllowed) {
  // "7.25e-7777" underflows to 0.0 rather than failing, and the string "NaN" key and value stay
  // text.
  json::Value v = json::parse_allow_nan(
      R"({"a": NaN, "b": [-Infinity, Infinity], "NaN": "Infinity -Infinity", "c": 7.25e-7777})");
  EXPECT_TRUE(std::isnan(v["a"].get<double>()));
  EXPECT_EQ(v["b"][0].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(v["b"][1].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(v["c"].get<double>(), 0.0);
  EXPECT_EQ(json::dumps_compact(v),
            R"({"a": NaN, "b": [-Infinity, Infinity], "NaN": "Infinity -Infinity", "c": 0.0})");
  // Only whole value tokens count.
  const char* bad[] = {"-NaN", "NaN5", "1NaN", "[Infinityx]", "nan", "[NaN NaN]"};
  for (const char* t : bad) EXPECT_THROW(json::parse_allow_nan(t), json::ParseError) << t;
}

TEST(Md5, KnownDigests) {
  EXPECT_EQ(mv::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(mv::md5_hex("The quick brown fox jumps over the lazy dog"),
            "9e107d9d372bb6826bd81d3542a419d6");
  // The std::string length constructor keeps the NUL byte, so the digest covers both bytes.
  EXPECT_EQ(mv::md5_hex(std::string("\x00\xff", 2)), "d07d34efac6328007ad67c7e0a985e00");
  // short_hash gives the first eight hex digits of md5_hex for the same input.
  EXPECT_EQ(mv::short_hash("The quick brown fox jumps over the lazy dog"), "9e107d9d");
}

// Long strings are scanned many bytes at a time: a character that needs an
// escape is found wherever it stands in the block, and bytes around it pass.
TEST(JsonText, EscapesAreFoundAtEveryPlaceOfALongString) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyz ~!#$%&'()*+,-./0123456789";
  const std::vector<std::pair<std::string, std::string>> specials = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\x1f", "\\u001f"},
      {"\x7f", "\\u007f"},
      {"\xC3\xA9", "\\u00e9"},
      {"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
      {"\xFF", "\\ufffd"},
      {" ", " "},
      {"~", "~"}};
  for (const auto& [raw, escaped] : specials) {
    // k runs up to plain.size(), so the special also lands after the last plain character; ASSERT
    // stops at the first wrong position.
    for (std::size_t k = 0; k <= plain.size(); ++k) {
      std::string out;
      json::append_string(out, plain.substr(0, k) + raw + plain.substr(k));
      ASSERT_EQ(out, "\"" + plain.substr(0, k) + escaped + plain.substr(k) + "\"")
          << "at " << k << ": " << escaped;
    }
  }
}

// document_end returns the offset just past the first complete object or array after leading
// whitespace, skipping brackets inside strings and escaped quotes; text that begins with anything
// else, an unclosed or mismatched document, and empty text give nullopt. In "[1, [2]]]" it stops
// at 8 and does not read the extra bracket.
TEST(Json, DocumentEnd) {
  struct Case {
    std::string text;
    std::optional<std::size_t> end;
  } cases[] = {
      {"{}", 2},
      {"  \n{} x", 5},
      {"[1, [2]]]", 8},
      {"{\"a\": \"}\"} {\"b\": 1}", 10},
      {"{\"a\\\"}\": [\"]\"]}\n\"", 15},
      {"x{}", std::nullopt},
      {"12 {}", std::nullopt},
      {"{\"a\": [1}", std::nullopt},
      {"{\"a\": \"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mv::json::document_end(c.text), c.end) << c.text;
}
