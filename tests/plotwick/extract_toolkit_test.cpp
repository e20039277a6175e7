/*
 * Exercises the plotwick extraction toolkit below the per-language readers: line splitting and
 * offset-to-line lookup, the clamping and block-end helpers, name classification, comment
 * stripping with offset mapping, and the duplicate rule of the collector. It then checks the
 * public entry points, where an extension picks one reader, records become graph nodes with
 * "contains" edges, and line endings do not change any record. Texts are fixed tables, or random
 * strings from fixed seeds so that a failure repeats. The last test feeds raw and decoded noise to
 * every reader and checks only that each record's line range stays inside the text.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using namespace extract_test;
namespace pw = mv::plotwick;

namespace {

// Copies the views into owned strings so gtest can compare them with a vector of std::string and
// print both on failure.
std::vector<std::string> as_strings(const std::vector<std::string_view>& v) {
  return {v.begin(), v.end()};
}

TEST(ExtractToolkit, LinesFollowSplitlines) {
  // The literal is split after each hex escape because a following a-f letter would otherwise be
  // read as part of the escape, so "\x0bd" would be one character.
  const std::string all_breaks =
      "a\r\nb\rc\x0b"
      "d\x0c"
      "e\x1c"
      "f\x1d"
      "g\x1e"
      "h\u0085i\u2028j\u2029k\n\nl\n";
  // "\r\n" counts as one break, "\n\n" yields one empty line, and the final "\n" does not open a
  // trailing empty line.
  EXPECT_EQ(
      as_strings(pw::LineIndex(all_breaks).lines),
      (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "", "l"}));
  // Each sample must split exactly as mv::text::splitlines does. "a\r\r\n" gives "a" and "",
  // U+0085 and U+2028 are breaks, and U+2027 is not.
  const std::vector<std::string> samples = {"",
                                            "\n",
                                            "x",
                                            "x\n",
                                            "\n\n",
                                            "a\r",
                                            "a\r\r\n",
                                            "\r\n\r\n",
                                            "\u00e9\u0085\u00e9",
                                            "\xe2\x80\xa7 \xe2\x80\xa8",
                                            "tab\there\n  \n",
                                            all_breaks};
  for (const auto& s : samples) {
    SCOPED_TRACE(s);
    EXPECT_EQ(as_strings(pw::LineIndex(s).lines), as_strings(mv::text::splitlines(s)));
  }
  // An empty text has no lines at all, and a text ending in a break has no extra line after it.
  EXPECT_EQ(pw::LineIndex("").count(), 0);
  EXPECT_EQ(pw::LineIndex("x\n").count(), 1);
}

TEST(ExtractToolkit, LineOfCountsBoundariesBeforeTheOffset) {
  const std::string s = "ab\r\ncd\u2028e\n\nf";
  const pw::LineIndex li(s);
  // offset -> line: the "\n" of "\r\n" still belongs to line 0.
  const std::vector<std::pair<std::size_t, std::int64_t>> table = {
      {0, 0}, {1, 0}, {2, 0}, {3, 0},  {4, 1},  {5, 1}, {6, 1},
      {7, 1}, {8, 1}, {9, 2}, {10, 2}, {11, 3}, {12, 4}};
  for (auto [pos, line] : table) EXPECT_EQ(li.line_of(pos), line) << "offset " << pos;
  EXPECT_EQ(pw::LineIndex("").line_of(0), 0);
}

TEST(ExtractToolkit, WindowEnd) {
  // With 200 lines (0..199) the result is start plus size, clamped to the last line: 10+50 gives
  // 60, 180+50 gives 199, 139+60 is exactly 199, and 138+60 gives 198.
  const pw::LineIndex li(repeat("x\n", 200));
  EXPECT_EQ(pw::window_end(li, 10, 50), 60);
  EXPECT_EQ(pw::window_end(li, 180, 50), 199);
  EXPECT_EQ(pw::window_end(li, 199, 60), 199);
  EXPECT_EQ(pw::window_end(li, 139, 60), 199);
  EXPECT_EQ(pw::window_end(li, 138, 60), 198);
}

TEST(ExtractToolkit, CollectorKeepsTheFirstRecordOfAName) {
  // The text has three lines, 0..2. add returns whether the record was kept: a repeated name is
  // refused even with other values, an empty name is refused, and names are compared
  // case-sensitively.
  pw::SymbolCollector c("a\nb\nc\n", "src/x.go");
  EXPECT_TRUE(c.add("Name", 0, 1, "model", "high", true));
  EXPECT_FALSE(c.add("Name", 2, 2, "use_case", "high", false));
  EXPECT_TRUE(c.add("name", 2, 2, "use_case", "high", false));  // case matters
  EXPECT_FALSE(c.add("", 1, 1, "model", "high", true));
  // add_window follows the same duplicate rule, so "name" is refused here because add already took
  // it.
  EXPECT_FALSE(c.add_window("name", 0, 5, "model", true));
  EXPECT_TRUE(c.add_window("getUserName", 1, 5, "use_case", false));
  ASSERT_EQ(c.symbols.size(), 3u);
  const auto& r = c.symbols[0];
  EXPECT_EQ(r.id, "src/x.go::Name");
  EXPECT_EQ(r.symbol_type, "model");
  EXPECT_EQ(r.line_start, 0);
  EXPECT_EQ(r.line_end, 1);
  EXPECT_EQ(r.body_hash, "8cdeb444");   // md5("a\nb")[:8]
  EXPECT_EQ(c.symbols[2].line_end, 2);  // window cut to the last line
  EXPECT_EQ(c.symbols[2].confidence, "high");
  // Keywords hold the whole name lowercased, then each camelCase part lowercased.
  EXPECT_EQ(c.symbols[2].keywords,
            (std::vector<std::string>{"getusername", "get", "user", "name"}));
}

TEST(ExtractToolkit, BraceCounter) {
  using V = std::vector<std::string_view>;
  // Depth below zero before the first "{" lowers the start of the count.
  EXPECT_EQ(pw::find_block_end_ts(V{"}", "}", "{", "}", "x"}, 0), 2);
  EXPECT_EQ(pw::find_block_end_ts(V{"a {", "  {", "  }", "}", "x"}, 0), 3);
  EXPECT_EQ(pw::find_block_end_ts(V{"a { } {", "}", "x"}, 0), 1);
  EXPECT_EQ(pw::find_block_end_ts(V{"a \\{ \\}", "b {", "}"}, 0), 2);
  EXPECT_EQ(pw::find_block_end_ts(V{"x", "a {", "}"}, 1), 2);
  // With no brace at all the count never opens, and the result is the last line of the text.
  EXPECT_EQ(pw::find_block_end_ts(V{"only"}, 0), 0);
  EXPECT_EQ(pw::find_block_end_ts(V{"no", "brace", "here"}, 1), 2);
}

TEST(ExtractToolkit, IndentationBlockEnd) {
  using V = std::vector<std::string_view>;
  // The block ends on the line before the next def at the same or smaller indentation.
  EXPECT_EQ(pw::find_block_end_py(V{"    def m(self):", "        x", "    def n(self):"}, 0), 1);
  // Every white-space character counts one, a tab as much as a space.
  EXPECT_EQ(pw::find_block_end_py(V{"\tdef m():", "  y", "\tdef n():"}, 0), 1);
  // A less indented line that is not a definition does not end the block, so it runs to the end of
  // the text.
  EXPECT_EQ(pw::find_block_end_py(V{"  def m():", "\tz = 1", "x"}, 0), 2);
  // Non-breaking spaces count as indentation, so the second def at width 2 ends the block.
  EXPECT_EQ(pw::find_block_end_py(V{"\u00a0\u00a0def m():", "\u00a0 x", "  def n():"}, 0), 1);
  // A more deeply indented def is nested and stays inside the block.
  EXPECT_EQ(pw::find_block_end_py(V{"def f():", "  x", "  def g():"}, 0), 2);
  // A decorator, a class with a tab after the keyword, or async with two spaces before def each
  // end the block. Words that only start with "class" or "def" do not.
  EXPECT_EQ(pw::find_block_end_py(V{"def f():", "  x", "@dec", "def g():"}, 0), 1);
  EXPECT_EQ(pw::find_block_end_py(V{"def f():", "  x", "class\tK:"}, 0), 1);
  EXPECT_EQ(pw::find_block_end_py(V{"def f():", "  x", "async  def g():"}, 0), 1);
  EXPECT_EQ(pw::find_block_end_py(V{"def f():", "  x", "classic = 1", "definitely()"}, 0), 3);
  // Blank and all-space lines after the header do not extend the block.
  EXPECT_EQ(pw::find_block_end_py(V{"def f():", "", "  "}, 0), 0);
  EXPECT_EQ(pw::find_block_end_py(V{"def f():"}, 0), 0);
}

TEST(ExtractToolkit, ClassifyTs) {
  using P = std::pair<std::string, std::string>;
  // In this table, exact upper-case HTTP verbs are api_route with high confidence whether exported
  // or not, and "use" followed by an upper-case letter is a hook. Other exported names get
  // use_case, with medium confidence for those starting with a capital. Other non-exported names
  // are utility with medium confidence.
  EXPECT_EQ(pw::classify_ts("GET", false), (P{"api_route", "high"}));
  EXPECT_EQ(pw::classify_ts("OPTIONS", true), (P{"api_route", "high"}));
  EXPECT_EQ(pw::classify_ts("Get", false), (P{"utility", "medium"}));
  EXPECT_EQ(pw::classify_ts("GETS", true), (P{"use_case", "medium"}));
  EXPECT_EQ(pw::classify_ts("useAuth", false), (P{"hook", "high"}));
  EXPECT_EQ(pw::classify_ts("use", true), (P{"use_case", "high"}));
  EXPECT_EQ(pw::classify_ts("user", true), (P{"use_case", "high"}));
  EXPECT_EQ(pw::classify_ts("use_X", false), (P{"utility", "medium"}));
  EXPECT_EQ(pw::classify_ts("Page", true), (P{"use_case", "medium"}));
  EXPECT_EQ(pw::classify_ts("_page", true), (P{"use_case", "high"}));
  EXPECT_EQ(pw::classify_ts("load", false), (P{"utility", "medium"}));
}

TEST(ExtractToolkit, BlockCommentRemovalMatchesThePattern) {
  static const mv::re::Regex comment(R"(/\*.*?\*/)", mv::re::S);
  std::vector<std::string> samples = {"/* a */ b /* c */",
                                      "/*/",
                                      "/**/",
                                      "a/* x",
                                      "/* a */ /* b",
                                      "a/*b*/c/*d*/e",
                                      "x /* one\n two */ y",
                                      "*/ /* */ */",
                                      "/*/*/*/",
                                      "\u00e9/*\u00e9*/\u00e9",
                                      ""};
  // Adds 400 random strings of up to 15 characters over '/', '*', 'a' and newline, where
  // overlapping and unclosed markers are common.
  std::mt19937 rng(7);
  const char alphabet[] = {'/', '*', 'a', '\n'};
  for (int n = 0; n < 400; ++n) {
    std::string s;
    const int len = static_cast<int>(rng() % 16);
    for (int i = 0; i < len; ++i) s += alphabet[rng() % 4];
    samples.push_back(s);
  }
  for (const auto& s : samples) {
    SCOPED_TRACE(s);
    const pw::CommentFreeText out = pw::remove_block_comments(s);
    ASSERT_EQ(out.text, mv::re::sub(comment, "", s));
    // Every kept byte maps back to the same byte of the original, in order.
    std::size_t prev = 0;
    for (std::size_t i = 0; i < out.text.size(); ++i) {
      // original_offset must map each kept byte to an equal byte of the input and must strictly
      // increase, so no two kept bytes share a source.
      const std::size_t o = out.original_offset(i);
      ASSERT_LT(o, s.size());
      EXPECT_EQ(s[o], out.text[i]);
      if (i > 0) {
        EXPECT_GT(o, prev);
      }
      prev = o;
    }
  }
  EXPECT_EQ(pw::remove_block_comments("/* a */ b /* c */").text, " b ");
}

// Each reader skips its own words: a word skipped by the wrong reader would
// drop a real name ("do" in Dart, "switch" in C#), a word missed would add
// a statement as a function.
TEST(ExtractToolkit, StatementWordsPerReader) {
  struct Row {
    const char* word;
    bool dart, c_names, c_symbols, cs;
  };
  // Membership is exact and case-sensitive, so "If" and "" are in no list, and "main" must never
  // be skipped.
  const Row rows[] = {
      {"if", true, true, true, true},       {"for", true, true, true, true},
      {"while", true, true, true, true},    {"return", true, true, true, true},
      {"switch", true, true, true, false},  {"catch", true, true, true, false},
      {"sizeof", false, true, true, false}, {"else", false, false, true, false},
      {"do", false, false, true, false},    {"new", false, false, false, true},
      {"class", false, false, false, true}, {"main", false, false, false, false},
      {"If", false, false, false, false},   {"", false, false, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(pw::is_statement_word(r.word, pw::DART_FUNCTIONS), r.dart) << r.word;
    EXPECT_EQ(pw::is_statement_word(r.word, pw::C_FUNCTION_NAMES), r.c_names) << r.word;
    EXPECT_EQ(pw::is_statement_word(r.word, pw::C_FUNCTION_SYMBOLS), r.c_symbols) << r.word;
    EXPECT_EQ(pw::is_statement_word(r.word, pw::CS_METHODS), r.cs) << r.word;
  }
}

TEST(ExtractToolkit, WindowHasCountsCodePoints) {
  // "public" ends at code point 20: 1 for "x", 13 two-byte é, then 6. The start is a byte offset
  // and the width is in code points.
  const std::string s = "x" + repeat("\u00e9", 13) + "public";
  EXPECT_TRUE(pw::window_has(s, 0, 20, "public"));
  EXPECT_FALSE(pw::window_has(s, 0, 19, "public"));
  EXPECT_TRUE(pw::window_has(s, 1, 19, "public"));
  // A start at the end of the text finds nothing, and a width longer than the text is allowed.
  EXPECT_FALSE(pw::window_has(s, s.size(), 20, "public"));
  EXPECT_TRUE(pw::window_has("public", 0, 30, "public"));
}

TEST(ExtractToolkit, DispatchByExactExtension) {
  // Each line is a definition in a different language, so readers of different families give
  // different records.
  const std::string poly =
      lines({"export function tsFn() {}", "def py_fn():", "    pass", "pub fn rs_fn() {}",
             "public class JavaType {}", "func GoFn() {", "}", "class RbThing", "  def rb_m",
             "int c_fn(int a) {", "}", "func swiftFn() {}", "<?php function php_fn() {}"});
  using Fn = std::vector<pw::SymbolRecord> (*)(std::string_view, std::string_view);
  const std::vector<std::pair<std::string, Fn>> table = {
      {".ts", pw::extract_symbols_ts},       {".tsx", pw::extract_symbols_ts},
      {".js", pw::extract_symbols_ts},       {".jsx", pw::extract_symbols_ts},
      {".py", pw::extract_symbols_py},       {".rs", pw::extract_symbols_rs},
      {".java", pw::extract_symbols_java},   {".kt", pw::extract_symbols_java},
      {".kts", pw::extract_symbols_java},    {".scala", pw::extract_symbols_java},
      {".cs", pw::extract_symbols_cs},       {".rb", pw::extract_symbols_rb},
      {".php", pw::extract_symbols_php},     {".c", pw::extract_symbols_c_cpp},
      {".cpp", pw::extract_symbols_c_cpp},   {".h", pw::extract_symbols_c_cpp},
      {".hpp", pw::extract_symbols_c_cpp},   {".dart", pw::extract_symbols_dart},
      {".swift", pw::extract_symbols_swift}, {".go", pw::extract_symbols_go},
  };
  for (const auto& [ext, fn] : table) {
    SCOPED_TRACE(ext);
    const auto got = pw::extract_symbols_for_file(poly, "p/f", ext);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(summarize(got), summarize(fn(poly, "p/f")));
  }
  // The families differ on this text, so a wrong branch would show.
  EXPECT_NE(summarize(pw::extract_symbols_ts(poly, "p")),
            summarize(pw::extract_symbols_py(poly, "p")));
  // Extensions match exactly: case matters, the dot is required, and unlisted ones such as ".cc"
  // or ".mjs" give no records.
  for (const char* ext : {".TS", ".Py", ".json", ".md", "", "ts", ".cc", ".cxx", ".mjs"})
    EXPECT_TRUE(pw::extract_symbols_for_file(poly, "p/f", ext).empty()) << ext;
}

TEST(ExtractToolkit, AppendSymbolNodes) {
  std::vector<pw::Node> nodes(1);
  nodes[0].id = "existing";
  std::vector<pw::Edge> edges = {{"a", "b", "imports"}};
  const auto syms = pw::extract_symbols_py(
      "def run():\n    go()\n    stop()\n\nclass K:\n    pass\n", "pkg/m.py");
  ASSERT_EQ(syms.size(), 2u);
  // Existing nodes and edges stay in front. Each symbol appends one node and one "contains" edge
  // from the file path to the symbol id.
  pw::append_symbol_nodes(nodes, edges, syms, "pkg/m.py", ".py");
  ASSERT_EQ(nodes.size(), 3u);
  ASSERT_EQ(edges.size(), 3u);
  const pw::Node& n = nodes[1];
  EXPECT_EQ(n.id, "pkg/m.py::run");
  EXPECT_EQ(n.kind, "symbol");
  EXPECT_EQ(n.path, "pkg/m.py");
  EXPECT_EQ(n.ext, ".py");
  // size is the inclusive line count: 0..2 gives 3, and 4..5 gives 2.
  EXPECT_EQ(n.size, 3);
  EXPECT_EQ(n.name, "run");
  EXPECT_EQ(n.symbol_type, "use_case");
  EXPECT_EQ(n.line_start, 0);
  EXPECT_EQ(n.line_end, 2);
  EXPECT_EQ(n.body_hash, syms[0].body_hash);
  EXPECT_EQ(n.confidence, "high");
  EXPECT_TRUE(n.exported);
  EXPECT_EQ(n.keywords, syms[0].keywords);
  // Symbol nodes carry no content and no file hash.
  EXPECT_TRUE(n.content.empty());
  EXPECT_TRUE(n.file_hash.empty());
  EXPECT_EQ(nodes[2].id, "pkg/m.py::K");
  EXPECT_EQ(nodes[2].size, 2);
  EXPECT_EQ(edges[1], (pw::Edge{"pkg/m.py", "pkg/m.py::run", "contains"}));
  EXPECT_EQ(edges[2], (pw::Edge{"pkg/m.py", "pkg/m.py::K", "contains"}));
}

TEST(ExtractToolkit, LineEndingsDoNotChangeRecords) {
  const std::vector<std::pair<std::string, std::string>> samples = {
      {".ts",
       "import x from 'y';\n\nexport function a() {\n  return 1;\n}\n\nexport class B {\n}\n"},
      {".java", "package p;\n\n/* c\n */\npublic class A {\n    public void run() {\n    }\n}\n"},
      {".cs", "namespace N {\n    public class A {\n        public void Run() {}\n    }\n}\n"},
      {".cpp", "#include <x>\n\nnamespace n {\nint f(int a)\n{\n}\n}\n"},
  };
  for (const auto& [ext, lf] : samples) {
    SCOPED_TRACE(ext);
    std::string crlf;
    // Every "\n" becomes "\r\n", so line numbers and body hashes must be unchanged.
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const auto x = pw::extract_symbols_for_file(lf, "f", ext);
    const auto y = pw::extract_symbols_for_file(crlf, "f", ext);
    ASSERT_FALSE(x.empty());
    ASSERT_EQ(summarize(x), summarize(y));
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i].body_hash, y[i].body_hash);
  }
}

TEST(ExtractToolkit, ArbitraryBytesNeverCrash) {
  // Random texts, both as raw bytes (possibly ill-formed UTF-8) and decoded,
  // with the characters the patterns care about mixed in.
  static const char ASCII[] = "\0\n\r\t {}()<>;*/@\\_aAzZ:&";
  // The length is passed explicitly so the leading NUL is kept. The added bytes include NEL and
  // U+2028 in UTF-8, invalid 0xff and 0xfe, and an encoded surrogate.
  const std::string alphabet =
      std::string(ASCII, sizeof(ASCII) - 1) + "\xc2\x85\xe2\x80\xa8\xff\xfe\xed\xa0\x80";
  const std::vector<std::string> words = {"def ",    "class ",     "public ",    "function ",
                                          "export ", "UFUNCTION(", "namespace ", "/*",
                                          "*/",      "static "};
  std::mt19937 rng(3);
  const std::vector<std::string> exts = {".ts", ".py",    ".java", ".cs",  ".cpp", ".rs",
                                         ".go", ".swift", ".dart", ".php", ".rb"};
  for (int n = 0; n < 300; ++n) {
    std::string s;
    // About one piece in four is a keyword or comment marker, so the patterns actually fire on the
    // noise.
    const int len = static_cast<int>(rng() % 200);
    for (int i = 0; i < len; ++i) {
      if (rng() % 4 == 0)
        s += words[rng() % words.size()];
      else
        s += alphabet[rng() % alphabet.size()];
    }
    // Each text runs both as raw bytes and after lossy decoding. Only the line-range invariants
    // are checked, so a crash or an out-of-range line is the failure.
    for (const auto& text : {s, mv::text::decode_lossy(s)}) {
      for (const auto& ext : exts) {
        const auto got = pw::extract_symbols_for_file(text, "f", ext);
        const pw::LineIndex li(text);
        for (const auto& r : got) {
          EXPECT_LE(0, r.line_start);
          EXPECT_LE(r.line_start, r.line_end);
          EXPECT_LT(r.line_end, li.count());
        }
      }
    }
  }
}

}  // namespace
