// The plotwick_ast command, run as users run it.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/test_support.hpp"

using mvtest::TempDir;
using mvtest::write_file;

namespace {

// Runs the built plotwick_ast from cwd with the given environment entries. args is taken by value
// so the binary path can be put in front without touching the caller's vector.
mvtest::RunResult plotwick_ast(const std::string& cwd, std::vector<std::string> args,
                               std::map<std::string, std::optional<std::string>> env = {}) {
  args.insert(args.begin(), mvtest::bin("plotwick_ast"));
  mvtest::RunOptions o;
  o.cwd = cwd;
  o.env = std::move(env);
  return mvtest::run(args, o);
}

// Splits on "\n" only. A final newline adds no empty element, while a blank line in the middle
// does: "a\n\nb" gives {"a", "", "b"} and "a\n" gives {"a"}. The output tables rely on this for
// their blank lines.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(s.substr(start, nl - start));
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// A small project in every language the scanner reads with a grammar.
void write_project(const TempDir& d) {
  // routes.ts has two ES imports and a require, so both the imports and requires edges appear.
  // With middleware.ts beside it, the two form a structural peer pair.
  write_file(d / "src/api/routes.ts",
             "import { Router } from 'express';\nimport auth from './middleware';\n"
             "export async function GET(req) {\n  return 1;\n}\nconst h = require('./h');\n");
  write_file(d / "src/api/middleware.ts", "export const useAuth = () => {\n  return true;\n};\n");
  write_file(d / "src/app.jsx",
             "import React from 'react';\nexport function App() {\n  return <div/>;\n}\n");
  // The docstring becomes the lead of the summary. The aliased os.path import and the relative
  // "from ." are both recorded as imports. models and schemas in svc pair as peers.
  write_file(d / "svc/models.py",
             "'''User records and their storage.'''\nimport os.path as osp\nfrom . import db\n\n"
             "class User:\n    def save(self):\n        pass\n");
  write_file(d / "svc/schemas.py", "from pydantic import BaseModel\n");
  write_file(d / "cmd/main.go",
             "package main\n\nimport \"fmt\"\n\nfunc main() {\n  fmt.Println(1)\n}\n");
  // Markdown is scanned, so a line that only looks like an import still yields an imports edge.
  write_file(d / "README.md", "# Demo\n\nimport \"not-a-module\"\n");
  // node_modules and build are skipped by the walk, and .txt is not a scanned suffix. file_count
  // is therefore the seven other files.
  write_file(d / "node_modules/x/index.js", "function hidden() {}\n");
  write_file(d / "build/gen.ts", "export function hidden() {}\n");
  write_file(d / "notes.txt", "not scanned\n");
}

mv::json::Value read_json(const std::string& path) {
  return mv::json::parse(mvtest::read_file(path));
}

// Linear search by id. The pointer refers into g and stays valid while g lives; null means the
// node is absent, which tests use to assert that something was skipped.
const mv::json::Value* node(const mv::json::Value& g, const std::string& id) {
  for (const auto& n : g["nodes"])
    if (n["id"] == id) return &n;
  return nullptr;
}

// Matches from, to and rel exactly; any single matching edge is enough.
bool has_edge(const mv::json::Value& g, const std::string& from, const std::string& to,
              const std::string& rel) {
  for (const auto& e : g["edges"])
    if (e["from"] == from && e["to"] == to && e["rel"] == rel) return true;
  return false;
}

// With no arguments the command writes into .tandrel under the working directory, and a freshly
// made data directory gets a .gitignore ignoring everything.
TEST(AstCommand, ScansAProjectIntoItsDataDirectory) {
  TempDir d;
  write_project(d);
  auto r = plotwick_ast(d.path, {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto g = read_json(d / ".tandrel/info_graph.json");
  EXPECT_EQ(mvtest::read_file(d / ".tandrel/.gitignore"), "*\n");  // the data directory is new
  std::vector<std::string> keys;
  // The vector comparison is ordered, so the writer's key order is part of what is checked.
  for (auto it = g.begin(); it != g.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "node_count", "edge_count", "file_count",
                                            "symbol_count", "nodes", "edges", "ast_mode"}));
  EXPECT_EQ(g["ast_mode"], true);
  EXPECT_EQ(g["file_count"], 7);
  EXPECT_EQ(g["symbol_count"], 6);  // GET, useAuth, App, User, save, main
  // The symbol index is written on a single line. Its entries carry fields in a fixed order, and
  // each body_hash must equal that of the graph node.
  const std::string sym_index = mvtest::read_file(d / ".tandrel/symbol_index.json");
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                 "[AST] 7 files, 6 symbols, " + g["edge_count"].dump() + " edges",
                                 "Wrote: .tandrel/info_graph.json",
                                 "Symbol index: .tandrel/symbol_index.json (6 symbols)"}));
  EXPECT_EQ(sym_index.find('\n'), std::string::npos);
  // line_start 2 and line_end 4 count from zero: GET is declared on the third line of routes.ts
  // and closes on the fifth.
  EXPECT_EQ(mv::json::parse(sym_index)["src/api/routes.ts::GET"].dump(),
            R"({"line_start":2,"line_end":4,"body_hash":")" +
                (*node(g, "src/api/routes.ts::GET"))["body_hash"].get<std::string>() +
                R"(","confidence":"high","path":"src/api/routes.ts"})");

  const auto* get = node(g, "src/api/routes.ts::GET");
  ASSERT_TRUE(get);
  EXPECT_EQ((*get)["symbol_type"], "api_route");
  EXPECT_EQ((*get)["exported"], true);
  const auto* models = node(g, "svc/models.py");
  ASSERT_TRUE(models);
  // Keywords come from top-level declarations only. The indented save method adds nothing to
  // models.py, while useAuth splits into useauth, use and auth.
  EXPECT_EQ((*models)["summary"], "User records and their storage. Contains 1 function: User.");
  EXPECT_EQ((*models)["keywords"], mv::json::Value::array({"user"}));
  EXPECT_EQ((*node(g, "cmd/main.go"))["keywords"], mv::json::Value::array({"main"}));
  EXPECT_EQ((*node(g, "src/api/middleware.ts"))["keywords"],
            mv::json::Value::array({"useauth", "use", "auth"}));

  // Import targets are kept as written, such as "./middleware" and ".", and are not resolved to
  // file ids.
  for (const auto& [from, to, rel] : std::vector<std::array<std::string, 3>>{
           {"src/api/routes.ts", "express", "imports"},
           {"src/api/routes.ts", "./middleware", "imports"},
           {"src/api/routes.ts", "./h", "requires"},
           {"src/api/routes.ts", "src/api/routes.ts::GET", "contains"},
           {"svc/models.py", "os.path", "imports"},
           {"svc/models.py", ".", "imports"},
           {"cmd/main.go", "fmt", "imports"},
           {"README.md", "not-a-module", "imports"},
           {"src/api/routes.ts", "src/api/middleware.ts", "structural_peer"},
           {"src/api/middleware.ts", "src/api/routes.ts", "structural_peer"},
           {"svc/models.py", "svc/schemas.py", "structural_peer"},
       })
    EXPECT_TRUE(has_edge(g, from, to, rel)) << from << " -> " << to << " " << rel;
  EXPECT_EQ(node(g, "node_modules/x/index.js"), nullptr);
  EXPECT_EQ(node(g, "build/gen.ts"), nullptr);
}

// A different program reads the written graph. audit must find nodes in it and print output that
// parses as JSON.
TEST(AstCommand, AuditReadsTheGraphItWrites) {
  TempDir d;
  write_project(d);
  ASSERT_EQ(plotwick_ast(d.path, {}).status, 0);
  auto r = mvtest::run({mvtest::bin("audit"), "--root", d.path, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("no nodes"), std::string::npos) << r.err;
  // Files without tests come from the graph's file nodes.
  EXPECT_NE(r.out.find("svc/models.py"), std::string::npos);
  EXPECT_NO_THROW(mv::json::parse(r.out));
}

// A second scan of unchanged files writes a byte-identical graph.
TEST(AstCommand, RescanReusesOnlyWellTypedUnchangedRecords) {
  TempDir d;
  write_project(d);
  ASSERT_EQ(plotwick_ast(d.path, {}).status, 0);
  const std::string first = mvtest::read_file(d / ".tandrel/info_graph.json");
  ASSERT_EQ(plotwick_ast(d.path, {}).status, 0);
  EXPECT_EQ(mvtest::read_file(d / ".tandrel/info_graph.json"), first);

  // Unchanged files keep their stored summary; a record with a field of
  // another type is analysed afresh. A byte-order mark before the JSON is fine.
  auto g = mv::json::parse(first);
  // The models.py record stays well typed, so its edited summary surviving proves reuse. Turning
  // main.go's keywords into a string makes its record unusable, so both its summary and its
  // keywords are analysed again.
  for (auto& n : g["nodes"]) {
    if (n["id"] == "svc/models.py") n["summary"] = "Kept from before.";
    if (n["id"] == "cmd/main.go") {
      n["summary"] = "Not kept.";
      n["keywords"] = "main";
    }
  }
  write_file(d / ".tandrel/info_graph.json", "\xEF\xBB\xBF" + mv::json::dumps_indent(g));
  ASSERT_EQ(plotwick_ast(d.path, {}).status, 0);
  const auto again = read_json(d / ".tandrel/info_graph.json");
  EXPECT_EQ((*node(again, "svc/models.py"))["summary"], "Kept from before.");
  EXPECT_EQ((*node(again, "cmd/main.go"))["summary"], "package main.");
  EXPECT_EQ((*node(again, "cmd/main.go"))["keywords"], mv::json::Value::array({"main"}));

  // A malformed previous graph is ignored.
  write_file(d / ".tandrel/info_graph.json", "[1, 2");
  ASSERT_EQ(plotwick_ast(d.path, {}).status, 0);
  // Ignoring the malformed file means a full fresh analysis, and for unchanged files that equals
  // the first output byte for byte.
  EXPECT_EQ(mvtest::read_file(d / ".tandrel/info_graph.json"), first);
}

TEST(AstCommand, WithoutGrammarsTheRegexPathsServe) {
  TempDir d;
  write_project(d);
  // The variable makes the named grammar count as missing. Losing python turns ast_mode off, and
  // the warning names the missing module.
  auto r = plotwick_ast(d.path, {"--out", "g.json"}, {{"MOSSVANE_AST_ABSENT_GRAMMARS", "python"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines_of(r.out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0],
            "[warn] tree-sitter not available, falling back to regex: No module named "
            "'tree_sitter_python'");
  // The second line starts with the 17-character "[regex-fallback] " prefix.
  EXPECT_EQ(out[1].substr(0, 17), "[regex-fallback] ");
  const auto g = read_json(d / "g.json");
  EXPECT_EQ(g["ast_mode"], false);
  EXPECT_TRUE(node(g, "cmd/main.go::main"));    // Go keeps its grammar
  EXPECT_TRUE(node(g, "svc/models.py::User"));  // plotwick's regex extractor
  // With --out g.json the symbol index goes beside it in the same directory.
  EXPECT_EQ(mvtest::read_file(d / "symbol_index.json").substr(0, 1), "{");
  // The warning comes first, before a help text too.
  r = plotwick_ast(d.path, {"--help"}, {{"MOSSVANE_AST_ABSENT_GRAMMARS", "core"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 56), "[warn] tree-sitter not available, falling back to regex:");
  EXPECT_NE(r.out.find("Mossvane Pro AST graph builder"), std::string::npos);
}

TEST(AstCommand, CompareReportsBothScanners) {
  TempDir d;
  write_project(d);
  auto r = plotwick_ast(d.path, {"--compare", "--out", "cmp/ast.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto ast = read_json(d / "cmp/ast.json");
  const auto regex = read_json(d / "cmp/info_graph_regex.json");
  EXPECT_FALSE(mvtest::exists(d / "cmp/symbol_index.json"));
  EXPECT_EQ(ast["ast_mode"], true);
  EXPECT_FALSE(regex.contains("ast_mode"));

  // Rebuilds a table row: two spaces, the label left-aligned in 35 columns, then each value
  // right-aligned in 10 columns after one space. Longer text is not cut. For example, row("Type",
  // "AST", "Regex") is "  Type" plus 31 spaces, then " " plus 7 spaces and AST, then " " plus 5
  // spaces and Regex.
  auto row = [](std::string label, std::string a, std::string b) {
    auto pad = [](std::string s, std::size_t w, bool left) {
      std::string fill(s.size() < w ? w - s.size() : 0, ' ');
      return left ? fill + s : s + fill;
    };
    return "  " + pad(label, 35, false) + " " + pad(a, 10, true) + " " + pad(b, 10, true);
  };
  // The header rules are sixty repeats of one character each, and the breakdown rule is
  // fifty-five. pad counts bytes, which matches columns only because labels and numbers are ASCII.
  std::string dbl, sgl, sgl55;
  for (int i = 0; i < 60; ++i) dbl += "\u2550", sgl += "\u2500";
  for (int i = 0; i < 55; ++i) sgl55 += "\u2500";
  const auto out = lines_of(r.out);
  ASSERT_GE(out.size(), 14u);
  // The header names the root by its last path component only.
  const std::string name = d.path.substr(d.path.rfind('/') + 1);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 8),
            (std::vector<std::string>{"", dbl, "  Comparing AST vs Regex on: " + name, dbl, "", sgl,
                                      row("Metric", "AST", "Regex"), sgl}));
  // "Scan time (s)" is 13 characters, so padding to 35 adds 22 spaces. The times vary between
  // runs, so only their two-decimal shape is checked.
  EXPECT_TRUE(
      std::regex_match(out[8], std::regex(R"(  Scan time \(s\) {22} +\d+\.\d\d +\d+\.\d\d)")))
      << out[8];
  EXPECT_EQ(out[9], row("Files indexed", ast["file_count"].dump(), regex["file_count"].dump()));
  EXPECT_EQ(out[10],
            row("Symbols extracted", ast["symbol_count"].dump(), regex["symbol_count"].dump()));
  EXPECT_EQ(out[11],
            row("Edges (imports/refs)", ast["edge_count"].dump(), regex["edge_count"].dump()));
  EXPECT_EQ(out[12], "");
  EXPECT_EQ(out[13], "  Symbol breakdown:");
  EXPECT_EQ(out[14], row("Type", "AST", "Regex"));
  EXPECT_EQ(out[15], "  " + sgl55);
  // One row per type in code-point order, then the ONLY lines and the paths.
  std::size_t i = 16;
  // Breakdown rows run until the first blank line. The type is the text from column 2 to the next
  // space, and each must be strictly greater than the previous one, which makes the types sorted
  // and unique.
  std::string prev;
  for (; i < out.size() && !out[i].empty(); ++i) {
    const std::string type = out[i].substr(2, out[i].find(' ', 2) - 2);
    EXPECT_LT(prev, type);
    prev = type;
  }
  // Index i is the blank line ending the breakdown. It is followed by two ONLY lines, a blank, two
  // path lines and a final blank, seven lines in all.
  ASSERT_EQ(out.size(), i + 7);
  // Each ONLY line: the number of ids one graph has and the other lacks, and
  // at most five of them.
  auto only = [](const mv::json::Value& a, const mv::json::Value& b) {
    // Symbol ids found in graph a but not in graph b.
    std::set<std::string> ids_b, out;
    for (const auto& n : b["nodes"])
      if (n["kind"] == "symbol") ids_b.insert(n["id"].get<std::string>());
    for (const auto& n : a["nodes"])
      if (n["kind"] == "symbol" && !ids_b.count(n["id"].get<std::string>()))
        out.insert(n["id"].get<std::string>());
    return out;
  };
  const std::vector<std::pair<std::string, std::set<std::string>>> sides = {
      {"AST", only(ast, regex)}, {"Regex", only(regex, ast)}};
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& [label, ids] = sides[k];
    const std::string head =
        "  Symbols found ONLY by " + label + " (" + std::to_string(ids.size()) + " total): [";
    // The parenthesised count is the full total. Every quoted id must belong to that side, and the
    // number shown is the total capped at five.
    const std::string& got = out[i + 1 + k];
    ASSERT_EQ(got.substr(0, head.size()), head);
    std::smatch m;
    std::string rest = got.substr(head.size());
    std::size_t shown = 0;
    for (std::regex quoted("'([^']*)'"); std::regex_search(rest, m, quoted); rest = m.suffix()) {
      EXPECT_TRUE(ids.count(m[1])) << m[1];
      ++shown;
    }
    EXPECT_EQ(shown, std::min<std::size_t>(ids.size(), 5));
  }
  EXPECT_EQ(out[i + 3], "");
  EXPECT_EQ(out[i + 4], "  AST graph:   cmp/ast.json");
  EXPECT_EQ(out[i + 5], "  Regex graph: cmp/info_graph_regex.json");
  EXPECT_EQ(out[i + 6], "");
}

TEST(AstCommand, CompareShowsFiveOfManyOneSidedNames) {
  // Seven generator functions only the syntax tree sees, seven declarations
  // inside a template string only the regexes see: each line gives the whole
  // count and five distinct ids of its side, in a bracketed, quoted list.
  TempDir d;
  // The ghost declarations sit inside a template literal, so only the regexes see them. The
  // function* generators are seen only by the syntax tree.
  std::string src = "const s = `\n";
  for (int i = 0; i < 7; ++i) src += "export function ghost" + std::to_string(i) + "() {}\n";
  src += "`;\n";
  for (int i = 0; i < 7; ++i) src += "export function* gen" + std::to_string(i) + "() {}\n";
  mvtest::write_file(d / "src/a.ts", src);
  auto r = plotwick_ast(d.path, {"--compare", "--out", "cmp/ast.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::pair<std::string, std::string>> sides = {{"AST", "gen"},
                                                                  {"Regex", "ghost"}};
  for (const auto& [label, stem] : sides) {
    SCOPED_TRACE(label);
    const std::string head = "  Symbols found ONLY by " + label + " (7 total): [";
    std::string line;
    for (const auto& l : lines_of(r.out))
      if (l.rfind(head, 0) == 0) line = l;
    ASSERT_FALSE(line.empty()) << r.out;
    const std::regex item("'src/a\\.ts::" + stem + "[0-6]'");
    // Starting one character earlier keeps the "[" so the bracketed regex can match the whole
    // list.
    const std::string list = line.substr(head.size() - 1);
    EXPECT_TRUE(
        std::regex_match(list, std::regex("\\[(?:'src/a\\.ts::" + stem +
                                          "[0-6]', ){4}'src/a\\.ts::" + stem + "[0-6]'\\]")))
        << list;
    // The set catches a list that repeats one id five times, which the shape regex alone would
    // accept.
    std::set<std::string> shown;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item);
         it != std::sregex_iterator(); ++it)
      shown.insert(it->str());
    EXPECT_EQ(shown.size(), 5u) << list;
  }
}

// The scan on several threads writes exactly what one thread writes, with
// large files (parsed apart, and handed to the threads before the others)
// among many small ones and last in walk order.
TEST(AstCommand, ThreadCountDoesNotChangeTheOutput) {
  TempDir d;
  // 120 small files, each importing the next, in p/a. The walk reaches p/z after them.
  for (int i = 0; i < 120; ++i)
    write_file(d / ("p/a/m" + std::to_string(i) + ".ts"),
               "import { x" + std::to_string(i) + " } from './m" + std::to_string(i + 1) +
                   "';\nexport function f" + std::to_string(i) + "() {\n  return 1;\n}\n");
  for (int i = 0; i < 3; ++i) {
    std::string big = "import { y } from './a/m" + std::to_string(i) + "';\n";
    // The big files hold 1500, 2200 and 2900 classes, so big2's last class is C2899, the symbol
    // checked below.
    for (int k = 0; k < 1500 + 700 * i; ++k)
      big += "export class C" + std::to_string(k) + " {\n  m" + std::to_string(k) +
             "(a: number) {\n    return a + " + std::to_string(k) + ";\n  }\n}\n";
    write_file(d / ("p/z/big" + std::to_string(i) + ".ts"), big);
  }
  write_file(d / "p/z/small.py", "def run():\n    pass\n");
  std::string first;
  for (const char* threads : {"1", "2", "5"}) {
    SCOPED_TRACE(threads);
    auto r = plotwick_ast(d.path, {"--root", "p", "--out", std::string("t") + threads + "/g.json"},
                          {{"MOSSVANE_THREADS", threads}});
    ASSERT_EQ(r.status, 0) << r.err;
    // The graph and symbol index are joined so that one comparison covers both files byte for
    // byte.
    const std::string out =
        mvtest::read_file(d / (std::string("t") + threads + "/g.json")) +
        mvtest::read_file(d / (std::string("t") + threads + "/symbol_index.json"));
    if (first.empty()) {
      first = out;
      // The large files were parsed: their classes are symbols.
      EXPECT_NE(out.find("z/big2.ts::C2899"), std::string::npos);
    } else {
      EXPECT_EQ(out, first);
    }
  }
}

// The command starts itself again with tuned heaps: the arguments, the
// working directory and a user's own allocator settings come through, and
// the output is that of a run that was not started again.
TEST(AstCommand, StartingAgainKeepsArgumentsAndOutput) {
  TempDir d;
  write_project(d);
  using Env = std::map<std::string, std::optional<std::string>>;
  // The first run, marked as already started again, is the reference. Each later run must match
  // both its files and its printed lines.
  const std::vector<Env> envs = {
      {{"MOSSVANE_HEAP_TUNED", "1"}},  // not started again
      {},
      {{"GLIBC_TUNABLES", "glibc.malloc.hugetlb=0"}},
      {{"GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.top_pad=0"}},
  };
  std::string first, first_out;
  for (std::size_t i = 0; i < envs.size(); ++i) {
    SCOPED_TRACE(i);
    auto r = plotwick_ast(d.path, {"--out", "o" + std::to_string(i) + "/g.json", "--root", "src"},
                          envs[i]);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = mvtest::read_file(d / ("o" + std::to_string(i) + "/g.json"));
    // Each run writes to its own o0/ to o3/ directory. Those names are replaced by o/ so the
    // printed text can be compared.
    const std::string printed = std::regex_replace(r.out, std::regex("o[0-9]/"), "o/");
    if (i == 0) {
      first = out;
      first_out = printed;
      // With --root src, ids are relative to src rather than to the working directory.
      EXPECT_NE(out.find("\"api/routes.ts::GET\""), std::string::npos);
    } else {
      EXPECT_EQ(out, first);
      EXPECT_EQ(printed, first_out);
    }
  }
}

TEST(AstCommand, ErrorsAndOutputs) {
  TempDir d;
  write_project(d);
  // A missing or non-directory root: one line naming it, status 1, nothing written.
  for (const std::string& root : {std::string("nope"), std::string("README.md")}) {
    for (const std::string& mode : {std::string("--out"), std::string("--compare")}) {
      std::vector<std::string> args = {"--root", root, "--out", "o/g.json"};
      if (mode == "--compare") args.push_back(mode);
      // Both modes reject a missing root and a root that is a file the same way. The root is named
      // as resolved against the working directory.
      auto r = plotwick_ast(d.path, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(lines_of(r.err).size(), 1u);
      EXPECT_NE(r.err.find(d.path + "/" + root), std::string::npos) << r.err;
      EXPECT_FALSE(mvtest::exists(d / "o"));
    }
  }
  // An unknown flag is a usage error, status 2, and likewise writes nothing.
  auto r = plotwick_ast(d.path, {"--bogus", "--out", "o/g.json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(mvtest::exists(d / "o"));
}

// The venv rule applies to directories found inside the root, not to the root's own path, so this
// project is scanned.
TEST(AstCommand, HostileAndUnusualTrees) {
  TempDir d;
  // A project inside a directory named venv still scans; a file the parser
  // cannot recover from keeps the scan going.
  const std::string root = d / "venv/proj";
  write_file(root + "/ok.py", "def fine(): pass\n");
  // Seventy thousand open parentheses follow a valid function. That function must still become a
  // symbol and the file must still count.
  write_file(root + "/deep.ts", "function before() {}\nf" + std::string(70000, '(') + "\n");
  mvtest::symlink(root, root + "/loop");  // a link cycle ends
  auto r = plotwick_ast(root, {});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto g = read_json(root + "/.tandrel/info_graph.json");
  // Only ok.py and deep.ts count. The link back to the root adds no second copy of either.
  EXPECT_EQ(g["file_count"], 2);
  EXPECT_TRUE(node(g, "ok.py::fine"));
  EXPECT_TRUE(node(g, "deep.ts::before"));
}

}  // namespace
