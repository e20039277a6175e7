// Grammar loading outcomes, routing between syntax trees and fallbacks, and
// trees of any depth.
#include <gtest/gtest.h>

#include <csignal>

#include "common/regex.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/symbols.hpp"
#include "plotwick_ast/extract.hpp"
#include "plotwick_ast/parse_helper.hpp"

using namespace mv::plotwick_ast;

namespace {

// Large texts are parsed by the built command in its helper role; a helper
// that dies must not end this process through its closed pipe.
struct ParseHelper : ::testing::Environment {
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    set_parse_helper(MOSSVANE_BIN_DIR "/plotwick_ast");
  }
};
const auto* const PARSE_HELPER = ::testing::AddGlobalTestEnvironment(new ParseHelper);

// plotwick's regex symbols of a text of suffix `ext`.
std::vector<SymbolRecord> regex_symbols(std::string_view ext, std::string_view content,
                                        std::string_view file_id) {
  return mv::plotwick::rules_of(ext)->extract(content, file_id);
}

const TreeLanguage& TS_RULES = *tree_language_of(mv::plotwick::Family::TsJs);

// A text's symbols and its import edges, each by the public entry.
std::vector<SymbolRecord> symbols(std::string_view c, std::string_view f, std::string_view ext) {
  return analyse_text(c, f, ext, true).symbols;
}
std::vector<Edge> imports(std::string_view c, std::string_view f, std::string_view ext) {
  return analyse_text(c, f, ext, false).edges;
}
// The import edges every file gets, the fallback of a file without a tree.
std::vector<Edge> regex_imports(std::string_view file_id, std::string_view content) {
  return mv::plotwick::parse_import_relations(file_id, content);
}

std::vector<std::string> names(const std::vector<SymbolRecord>& syms) {
  std::vector<std::string> out;
  for (const auto& s : syms) out.push_back(s.name);
  return out;
}

// Runs a test body under the given grammar state and restores the process's own.
class WithGrammars : public ::testing::Test {
 protected:
  void TearDown() override { set_grammars(load_grammars()); }
  void use(std::string_view absent) { set_grammars(load_grammars(absent)); }
};

TEST(AstGrammars, LoadingOutcomes) {
  struct Case {
    std::string absent;
    bool ast, go;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"", true, true, ""},
      {"go", true, false, ""},
      {"python", false, true, "No module named 'tree_sitter_python'"},
      {"tsx, go", false, false, "No module named 'tree_sitter_typescript'"},
      {"core", false, false, "No module named 'tree_sitter'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.absent);
    Grammars g = load_grammars(c.absent);
    EXPECT_EQ(g.ast_available, c.ast);
    EXPECT_EQ(g.failure, c.failure);
    EXPECT_EQ(g.loaded("go") != nullptr, c.go);
    if (g.ast_available) {
      for (std::string_view name : {"typescript", "tsx", "javascript", "python"})
        EXPECT_EQ(ts_language_version(g.loaded(name)), 14u) << name;
    }
  }
  EXPECT_EQ(
      fallback_warning(load_grammars("core")),
      "[warn] tree-sitter not available, falling back to regex: No module named 'tree_sitter'");
}

// Text in which a TS comment holds what plotwick's regex extractor takes for a
// declaration, while the syntax tree holds none.
const std::string COMMENT_ONLY = "const s = `\nexport function ghost() {}\n`;\n";
const std::string PYTHON = "import os\ndef handler(): pass\n";
const std::string GO = "package m\nimport \"fmt\"\nfunc Run() {}\n";

TEST_F(WithGrammars, AllGrammarsTakeTheTreePaths) {
  use("");
  ASSERT_FALSE(regex_symbols(".ts", COMMENT_ONLY, "a.ts").empty());
  EXPECT_TRUE(symbols(COMMENT_ONLY, "a.ts", ".ts").empty());  // final: no fallback
  EXPECT_EQ(names(symbols(PYTHON, "a.py", ".py")), std::vector<std::string>{"handler"});
  EXPECT_EQ(names(symbols(GO, "a.go", ".go")), std::vector<std::string>{"Run"});
  // Capitals match no rule: no symbols, regex imports.
  EXPECT_TRUE(symbols(PYTHON, "a.PY", ".PY").empty());
  EXPECT_EQ(imports(PYTHON, "a.PY", ".PY"), regex_imports("a.PY", PYTHON));
}

TEST_F(WithGrammars, MissingGoGrammar) {
  use("go");
  EXPECT_TRUE(symbols(GO, "a.go", ".go").empty());
  EXPECT_EQ(imports(GO, "a.go", ".go"), regex_imports("a.go", GO));
}

TEST_F(WithGrammars, MissingPythonGrammarKeepsGo) {
  use("python");
  EXPECT_EQ(symbols(PYTHON, "a.py", ".py"), regex_symbols(".py", PYTHON, "a.py"));
  EXPECT_EQ(symbols(COMMENT_ONLY, "a.ts", ".ts"), regex_symbols(".ts", COMMENT_ONLY, "a.ts"));
  EXPECT_EQ(imports(PYTHON, "a.py", ".py"), regex_imports("a.py", PYTHON));
  EXPECT_EQ(names(symbols(GO, "a.go", ".go")), std::vector<std::string>{"Run"});
  EXPECT_EQ(imports(GO, "a.go", ".go").size(), 1u);
}

// Asking for the symbols changes nothing of the edges, on every path.
TEST_F(WithGrammars, EdgesDoNotDependOnTheSymbols) {
  for (std::string_view absent : {"", "python"}) {
    use(absent);
    const std::vector<std::pair<std::string, std::string>> files = {
        {".ts", "import a from 'a';\nexport function f() {}\n"},
        {".py", PYTHON},
        {".go", GO},
        {".md", "import \"x\"\n"},
    };
    for (const auto& [ext, content] : files) {
      SCOPED_TRACE(std::string(absent) + " absent: " + ext);
      FileFindings both = analyse_text(content, "f" + ext, ext, true);
      EXPECT_FALSE(both.edges.empty());
      EXPECT_EQ(both.edges, imports(content, "f" + ext, ext));
      EXPECT_TRUE(analyse_text(content, "f" + ext, ext, false).symbols.empty());
    }
  }
}

TEST(AstDepth, DeeplyNestedSourcesAreWalked) {
  const std::size_t depth = 100000;
  const std::string open(depth, '('), close(depth, ')');
  const std::string brackets(depth, '['), unbrackets(depth, ']');
  struct Case {
    std::string ext, content, symbol;
  };
  const std::vector<Case> cases = {
      {".ts", "const x = " + open + "1" + close + ";\nexport function after() {}\n", "after"},
      {".js", "const y = " + brackets + unbrackets + ";\nfunction after() {}\n", "after"},
      {".py", "x = " + open + "1" + close + "\ndef after(): pass\n", "after"},
      {".go", "package m\nvar x = " + open + "1" + close + "\nfunc After() {}\n", "After"},
      {".ts", "function before() {}\nf(" + open.substr(0, 20000) + "\n", "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    FileFindings got = analyse_text(c.content, "deep" + c.ext, c.ext, true);
    EXPECT_EQ(names(got.symbols), std::vector<std::string>{c.symbol});
  }
}

TEST(AstDepth, EveryNestedDeclarationWithinTheGrammarsReach) {
  // Nested declarations are all recorded, however deep. Python's grammar keeps
  // each indentation width in one byte, so nesting holds up to a width of 255
  // columns (a tab counts 8); the README names that limit.
  auto nested = [](std::size_t depth, std::string_view indent, std::string_view head,
                   std::string_view body, std::string_view tail) {
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) {
      for (std::size_t k = 0; k < i; ++k) out += indent;
      out += std::string(head) + std::to_string(i) + std::string(body) + "\n";
    }
    for (std::size_t i = depth; i-- > 0;) {
      for (std::size_t k = 0; k < i; ++k) out += indent;
      out += std::string(tail) + "\n";
    }
    return out;
  };
  struct Case {
    std::string ext, content;
    std::size_t symbols;
  };
  const std::vector<Case> cases = {
      {".py", nested(200, " ", "def f", "():", "pass"), 200},
      {".py", nested(256, " ", "def f", "():", "pass"), 256},  // widths 0 to 255
      {".py", nested(32, "\t", "def f", "():", "pass"), 32},   // widths 0 to 248
      {".ts", nested(1000, "", "function f", "() {", "}"), 1000},
      {".js", nested(1000, "", "const f", " = () => {", "};"), 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext + " " + std::to_string(c.symbols));
    EXPECT_EQ(analyse_text(c.content, "deep" + c.ext, c.ext, true).symbols.size(), c.symbols);
  }
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(AstDepth, TextsTheParserCannotRecoverFromTakeTheFallback) {
  // Error recovery over 65536 or more unfinished constructs breaks the
  // tree-sitter core; such a file keeps the regex results and the scan goes on.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".ts", "import a from 'a';\nfunction before() {}\nf" + std::string(70000, '(') + "\n"},
      {".ts", "import a from 'a';\nfunction before() {}\n" + repeat("if (a) ", 70000)},
      {".py", "import a\ndef before(): pass\nx = " + std::string(70000, '[') + "\n"},
      {".go",
       "package m\nimport \"a\"\nfunc before() {}\nvar x = " + std::string(70000, '{') + "\n"},
  };
  for (const auto& [ext, content] : cases) {
    SCOPED_TRACE(ext);
    FileFindings got = analyse_text(content, "f" + ext, ext, true);
    EXPECT_EQ(got.edges, regex_imports("f" + ext, content));
    // Go files have no regex symbols to fall back to.
    EXPECT_EQ(got.symbols,
              ext == ".go" ? std::vector<SymbolRecord>{} : regex_symbols(ext, content, "f" + ext));
  }
}

TEST(AstDepth, ACrashedParseIsOneWarningNamingTheFile) {
  // The helper's own stderr (the allocator's complaint when the core breaks)
  // is dropped; the scanner says once which file kept its regex results.
  const std::string content = "function before() {}\nf" + std::string(70000, '(') + "\n";
  ::testing::internal::CaptureStderr();
  FileFindings got = analyse_text(content, "src/deep.ts", ".ts", true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[warn] tree-sitter could not parse src/deep.ts (its parser failed); keeping its "
            "regex results\n");
  EXPECT_EQ(names(got.symbols), std::vector<std::string>{"before"});
  // Inside a scan the warning joins the file's other warnings, in file order.
  std::string captured;
  {
    mv::re::WarningCapture capture(captured);
    analyse_text(content, "src/deep.ts", ".ts", false);
  }
  EXPECT_EQ(captured, err);
  // The next large text gets its tree from a new helper.
  const Grammars& g = grammars();
  auto after =
      tree_analysis(TS_RULES, g.loaded("typescript"), "function ok() {}\n", "ok.ts", true, true);
  ASSERT_TRUE(after);
  EXPECT_EQ(names(after->symbols), std::vector<std::string>{"ok"});
}

TEST(AstDepth, AChildProcessGivesTheSameAnalysis) {
  const Grammars& g = grammars();
  std::string big = "import a from 'a';\nconst b = require('b');\n";
  for (int i = 0; i < 3000; ++i)
    big += "export function f" + std::to_string(i) + "(x) { return [x, x + 1, \"\u00e9\"]; }\n";
  for (bool with_symbols : {true, false}) {
    auto here = tree_analysis(TS_RULES, g.loaded("typescript"), big, "big.ts", with_symbols, false);
    auto there = tree_analysis(TS_RULES, g.loaded("typescript"), big, "big.ts", with_symbols, true);
    ASSERT_TRUE(here && there);
    EXPECT_EQ(here->edges, there->edges);
    EXPECT_EQ(here->symbols, there->symbols);
    EXPECT_EQ(there->symbols.size(), with_symbols ? 3000u : 0u);
  }
}

}  // namespace
