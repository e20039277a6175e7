// The audit command end to end: the no-graph path, a full run over a
// hand-written graph and source tree, --json, --out, --fix against a fake
// tdc, and the SQLite store giving the same report as the JSON graph.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audit_project.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"

using mv::json::Value;

namespace {

// The separator between the banner title and the project name, written as raw bytes so that the
// encoding of this source file plays no part.
const std::string DASH = "\xE2\x80\x94";

// Builds one "label...  done" line per check, in the order the command runs them. Every full
// stderr comparison splices in this block, so renaming or reordering a check breaks all of them.
std::string progress_lines() {
  std::string s;
  for (const char* label : {"dead exports", "test coverage", "circular deps", "copy-paste",
                            "DB in routes", "TODOs", "error handling"})
    s += std::string("  ") + label + "...  done\n";
  return s;
}

// Takes everything after the last '/'. With no '/' at all, rfind returns npos and npos + 1 wraps
// to 0, which yields the whole string; for example "/tmp/x/p0" gives "p0".
std::string fs_base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Writes the file and sets mode 0755. Because ASSERT_EQ inside a void helper only returns from the
// helper, the calling test keeps running after a chmod failure.
void make_executable(const std::string& path, const std::string& body) {
  mvtest::write_file(path, body);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// The recorded root matches no temporary project, so every run over this graph prints the rebuild
// note. helper carries a "file" and a "path" that disagree. Run has neither a file nor a path and
// marks exported with 1 instead of true. "odd" has no kind at all. list_users and helper share a
// body hash. get_user's only incoming edge is "requires".
const char* GRAPH = R"({
  "root": "/somewhere/else",
  "nodes": [
    {"id": "src/api/users.py", "kind": "file", "path": "src/api/users.py"},
    {"id": "src/api/users.py::get_user", "kind": "symbol", "path": "src/api/users.py", "name": "get_user",
     "symbol_type": "function", "line_start": 2, "line_end": 4, "body_hash": "aaaa0001", "exported": true},
    {"id": "src/api/users.py::list_users", "kind": "symbol", "path": "src/api/users.py", "name": "list_users",
     "symbol_type": "function", "line_start": 6, "line_end": 16, "body_hash": "bbbb0002", "exported": false},
    {"id": "src/lib.ts", "kind": "file", "path": "src/lib.ts", "content": "ignored \ud83d\ude00"},
    {"id": "src/lib.ts::helper", "kind": "symbol", "file": "src/lib.ts", "path": "elsewhere.md", "name": "helper",
     "line_start": 0, "line_end": 10, "body_hash": "bbbb0002", "exported": true, "keywords": ["a", "b"]},
    {"id": "src/other.go::Run", "kind": "symbol", "name": "Run", "exported": 1, "line_start": 0},
    {"id": "odd", "name": "no kind", "exported": true}
  ],
  "edges": [
    {"from": "src/lib.ts", "to": "src/lib.ts::helper", "rel": "contains"},
    {"from": "src/lib.ts", "to": "src/api/users.py", "rel": "imports"},
    {"from": "src/api/users.py", "to": "src/lib.ts", "rel": "references"},
    {"from": "src/api/users.py", "to": "src/api/users.py::get_user", "rel": "requires"}
  ]
})";

void write_tree(const std::string& proj) {
  std::string users =
      "import requests\n"
      "\n"
      "def get_user(uid):\n"
      "    r = requests.get(uid)\n"
      "    return db.find(uid)\n"
      "\n"
      "def list_users():\n"
      "    # TODO: paginate\n";
  for (int i = 0; i < 9; ++i) users += "    pass\n";
  mvtest::write_file(proj + "/src/api/users.py", users);
  std::string lib = "export function helper() {\n";
  for (int i = 0; i < 9; ++i) lib += "  step();\n";
  mvtest::write_file(proj + "/src/lib.ts", lib + "}\n");
  // The graph goes where the audit looks when it is given no other place.
  mvtest::write_file(proj + "/.tandrel/info_graph.json", GRAPH);
}

}  // namespace

TEST(AuditCommand, NoGraphEndsWithStatusOneAndWritesNothing) {
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  // Each of these documents counts as no graph: an empty object, several JSON values that are not
  // objects, truncated JSON, an object behind a byte-order mark, and an empty file.
  const std::string docs[] = {
      "{}", "[]", "null", "3", "\"text\"", "{\"nodes\": [", "\xEF\xBB\xBF{\"nodes\": []}", ""};
  mvtest::make_dirs(proj + "/.tandrel");
  // Missing file first, then each document that is no graph.
  for (int i = -1; i < static_cast<int>(std::size(docs)); ++i) {
    if (i >= 0) mvtest::write_file(proj + "/.tandrel/info_graph.json", docs[i]);
    auto r = mvtest::run({mvtest::bin("audit"), "--root", proj});
    EXPECT_EQ(r.status, 1) << i;
    EXPECT_EQ(r.out, "");
    // The banner shows only the last component of the root, while the message gives the full
    // data-directory path.
    EXPECT_EQ(r.err,
              "\nMossvane Auditor " + DASH + " proj\nNo info_graph.json found in " + proj +
                  "/.tandrel/\nRun `tdc .` first to build the graph, then re-run the audit.\n")
        << i;
    EXPECT_FALSE(mvtest::exists(proj + "/.tandrel/audit_report.json"));
    EXPECT_FALSE(mvtest::exists(proj + "/.tandrel/AUDIT_CONTEXT.md"));
  }
  // A root that does not exist resolves and has no graph.
  auto r = mvtest::run({mvtest::bin("audit"), "--root", d / "nowhere/x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No info_graph.json found in " + d.path + "/nowhere/x/.tandrel/"),
            std::string::npos);
  // "~" is the home directory.
  mvtest::RunOptions home;
  home.env["HOME"] = d.path;
  // "~" expands from HOME, so "~/proj" resolves to the same proj directory as the runs above.
  auto tilde = mvtest::run({mvtest::bin("audit"), "--root", "~/proj"}, home);
  EXPECT_EQ(tilde.status, 1);
  EXPECT_NE(tilde.err.find(" proj\nNo info_graph.json found in " + proj + "/.tandrel/\n"),
            std::string::npos);
  // A positional project path is a usage error.
  auto pos = mvtest::run({mvtest::bin("audit"), proj});
  // A usage error exits with status 2 and names the argument it did not recognise.
  EXPECT_EQ(pos.status, 2);
  EXPECT_NE(pos.err.find("unrecognized arguments: " + proj), std::string::npos);
}

// A data directory that is a link is read, but nothing is written through
// it: the run ends with one error line and status 1.
TEST(AuditCommand, ALinkedDataDirectoryIsNotWrittenThrough) {
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  write_tree(proj);
  // Moves the data directory out and puts a link in its place, so reading goes through the link.
  std::filesystem::rename(proj + "/.tandrel", d / "elsewhere");
  mvtest::symlink(d / "elsewhere", proj + "/.tandrel");
  // The run refuses both with no --out and with an --out target outside the link.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--out", d / "report.json"}}) {
    std::vector<std::string> argv = {mvtest::bin("audit"), "--root", proj};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto r = mvtest::run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string line =
        "audit: error: " + proj + "/.tandrel is a symbolic link; nothing is written through it\n";
    // Compares only the tail of stderr. When stderr is shorter than the expected line, std::min
    // makes the start 0, so the whole stderr is compared and the check fails instead of substr
    // throwing.
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), line.size())), line) << r.err;
    EXPECT_FALSE(mvtest::exists(d / "elsewhere/audit_report.json"));
    EXPECT_FALSE(mvtest::exists(d / "elsewhere/AUDIT_CONTEXT.md"));
    EXPECT_FALSE(mvtest::exists(d / "report.json"));
  }
}

TEST(AuditCommand, FullRunOverGraphAndSources) {
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  write_tree(proj);
  // The trailing "/./" must not show up anywhere: the banner still reads "proj" and every printed
  // path uses proj as written.
  auto r = mvtest::run({mvtest::bin("audit"), "--root", proj + "/./"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The graph records another root than the one audited: one line says so.
  const std::string note = "audit: the graph was built for /somewhere/else, not for " + proj +
                           "; rebuild it for this project with: plotwick --root " + proj +
                           " --out " + proj + "/.tandrel/info_graph.json\n";
  EXPECT_EQ(r.err, "\nMossvane Auditor " + DASH + " proj\n" + note + progress_lines() +
                       "\n  JSON:    " + proj + "/.tandrel/audit_report.json\n  Context: " + proj +
                       "/.tandrel/AUDIT_CONTEXT.md\n");
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // stdout is no terminal
  // An rfind starting at position 0 can only match at the very start, so == 0 tests that stdout
  // begins with a blank line, the report title and the first bytes of its rule line.
  EXPECT_EQ(r.out.rfind("\nMossvane Audit " + DASH + " proj\n\xE2\x94\x81\xE2\x94\x81", 0), 0u);
  // Two file nodes exist, and four records have the kind "symbol": get_user, list_users, helper
  // and Run.
  EXPECT_NE(r.out.find("  Code files: 2   Symbols: 4\n  Vibe debt:  65/100  (HIGH)\n"),
            std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');

  const std::string doc = mvtest::read_file(proj + "/.tandrel/audit_report.json");
  // The report file has no trailing newline; --json adds one when it prints the report.
  EXPECT_NE(doc.back(), '\n');
  const Value v = Value::parse(doc);
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  // Keys are compared in sequence, so the report's member order is part of what is checked.
  EXPECT_EQ(keys, (std::vector<std::string>{"dead_exports", "test_coverage", "circular_deps",
                                            "copy_paste", "db_in_routes", "todos",
                                            "missing_error_handling", "debt_score"}));
  // Symbol file ids come from "file", else "path", else the id.
  EXPECT_EQ(v["dead_exports"], Value::parse(R"([
    {"file": "src/api/users.py", "symbol": "get_user", "line": 2, "type": "function"},
    {"file": "src/other.go", "symbol": "Run", "line": 0, "type": ""}])"));
  // Only records with the kind "file" are counted. Both are untested, and the larger users.py is
  // listed first.
  EXPECT_EQ(v["test_coverage"],
            Value::parse(R"({"total_code_files": 2, "tested_files": 0, "coverage_pct": 0,
    "untested": ["src/api/users.py", "src/lib.ts"]})"));
  // lib.ts imports users.py and users.py references lib.ts; both rels count, which closes a
  // two-file cycle that starts at lib.ts.
  EXPECT_EQ(v["circular_deps"], Value::parse(R"([["src/lib.ts", "src/api/users.py"]])"));
  // list_users and helper share a hash and each spans 10 lines. get_user's hash is different, so
  // it stays out of the group.
  EXPECT_EQ(v["copy_paste"], Value::parse(R"([{"copies": 2, "lines": 10, "symbols": [
    {"file": "src/api/users.py", "name": "list_users", "line": 6}, {"file": "src/lib.ts", "name": "helper", "line": 0}]}])"));
  EXPECT_EQ(
      v["db_in_routes"],
      Value::parse(
          R"([{"file": "src/api/users.py", "count": 1, "lines": [5], "patterns": ["db."]}])"));
  EXPECT_EQ(v["todos"],
            Value::parse(R"([{"file": "src/api/users.py", "line": 8, "text": "TODO: paginate"}])"));
  // Lines are 0-based and inclusive: the window of get_user is lines 2 to 4.
  EXPECT_EQ(v["missing_error_handling"],
            Value::parse(R"([{"file": "src/api/users.py", "symbol": "get_user", "line": 3}])"));
  EXPECT_EQ(v["debt_score"], 65);

  const std::string ctx = mvtest::read_file(proj + "/.tandrel/AUDIT_CONTEXT.md");
  EXPECT_EQ(ctx.rfind("# Audit Context (generated by tdc audit)\n\nVibe debt score: 65/100 (HIGH)\n"
                      "Test coverage: 0%\n\nDead exports: 2 " +
                          DASH +
                          " run graph_dead_exports() for full list\n"
                          "Circular deps: 1 cycles\nDB in route handlers: src/api/users.py\n\n## "
                          "Suggested fix order\n",
                      0),
            0u)
      << ctx;

  // --json prints the same document; --out goes where it says, relative to
  // the working directory, parents created.
  const std::string work = d / "work";
  // --out is resolved against this working directory, not against the project.
  mvtest::make_dirs(work);
  mvtest::RunOptions in_work;
  in_work.cwd = work;
  auto j = mvtest::run({mvtest::bin("audit"), "--root", proj, "--json", "--out", "reports/a.json"},
                       in_work);
  ASSERT_EQ(j.status, 0) << j.err;
  // --json prints exactly the bytes of the file plus a newline.
  EXPECT_EQ(j.out, doc + "\n");
  // With --json, stderr ends after the progress block and prints no paths.
  EXPECT_EQ(j.err, "\nMossvane Auditor " + DASH + " proj\n" + note + progress_lines());
  EXPECT_EQ(mvtest::read_file(work + "/reports/a.json"), doc);
  auto t = mvtest::run({mvtest::bin("audit"), "--root", proj, "--out", "reports/b.json"}, in_work);
  // A relative --out is echoed exactly as given, while the context path stays absolute.
  EXPECT_NE(t.err.find("\n\n  JSON:    reports/b.json\n  Context: " + proj +
                       "/.tandrel/AUDIT_CONTEXT.md\n"),
            std::string::npos)
      << t.err;
  // An empty --out is no place of its own: the report goes where it goes
  // without one, and the working directory gets nothing.
  const std::string report = proj + "/.tandrel/audit_report.json";
  for (const std::vector<std::string>& out :
       {std::vector<std::string>{"--out", ""}, std::vector<std::string>{"--out="}}) {
    // Removing the report first means its reappearance proves that this run wrote it.
    std::remove(report.c_str());
    std::vector<std::string> argv = {mvtest::bin("audit"), "--root", proj};
    argv.insert(argv.end(), out.begin(), out.end());
    auto e = mvtest::run(argv, in_work);
    // Prints the argument pair so a failing case can be identified.
    const std::string what = ::testing::PrintToString(out);
    EXPECT_EQ(e.status, 0) << what << "\n" << e.err;
    EXPECT_NE(e.err.find("\n\n  JSON:    " + report + "\n  Context: "), std::string::npos)
        << what << "\n"
        << e.err;
    ASSERT_TRUE(mvtest::exists(report)) << what;
    EXPECT_EQ(mvtest::read_file(report), doc) << what;
  }
  // Only the reports/ directory from the earlier relative --out runs may exist here, so the empty
  // --out runs wrote nothing into the working directory.
  std::vector<std::string> in_work_dir;
  for (const auto& entry : std::filesystem::directory_iterator(work))
    in_work_dir.push_back(entry.path().filename().string());
  EXPECT_EQ(in_work_dir, std::vector<std::string>{"reports"});
}

TEST(AuditCommand, GraphWithoutNodesStillReports) {
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  // The root matches the project, so no note is printed, and the graph has no nodes member at all.
  mvtest::write_file(proj + "/.tandrel/info_graph.json", "{\"root\": \"" + proj + "\"}");
  auto r = mvtest::run({mvtest::bin("audit"), "--root", proj, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "\nMossvane Auditor " + DASH +
                       " proj\n  The graph holds no nodes; the checks see nothing to report.\n" +
                       progress_lines());
  // With nothing found, the score is 0, and the context file is still written.
  EXPECT_EQ(Value::parse(r.out)["debt_score"], 0);
  EXPECT_TRUE(mvtest::exists(proj + "/.tandrel/AUDIT_CONTEXT.md"));
}

TEST(AuditCommand, StoreThatCannotBeReadIsAnError) {
  // A stub names a store; when the store cannot be read the project's graph
  // is unknown, so nothing is reported and nothing written.
  struct Case {
    // Labels the case in failure messages.
    const char* what;
    // Puts the store path into the state this case needs before the run.
    std::function<void(const std::string& db)> make;
    // The text expected inside the parentheses of the error line.
    const char* reason;
  } cases[] = {
      {"missing", [](const std::string&) {}, "no such file"},
      {"a directory", [](const std::string& db) { mvtest::make_dirs(db); }, "not a regular file"},
      {"not a database",
       [](const std::string& db) {
         mvtest::write_file(
             db, "not a database at all, just text that is long enough to look like a header");
       },
       "file is not a database"},
      {"empty file", [](const std::string& db) { mvtest::write_file(db, ""); },
       "no such table: nodes"},
  };
  mvtest::TempDir d;
  int i = 0;
  for (const Case& c : cases) {
    const std::string proj = d / ("p" + std::to_string(i++));
    // The stub names "x.db", but the error names info_graph.db beside the stub, so that is the
    // path the store is read from.
    mvtest::write_file(proj + "/.tandrel/info_graph.json",
                       "{\"root\": \"" + proj +
                           "\", \"backend\": \"sqlite\", \"db_path\": \"x.db\", \"nodes\": []}");
    const std::string db = proj + "/.tandrel/info_graph.db";
    c.make(db);
    // The variable named json also takes "--no-color", so both output modes must fail the same
    // way.
    for (const char* json : {"--json", "--no-color"}) {
      auto r = mvtest::run({mvtest::bin("audit"), "--root", proj, json});
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.out, "") << c.what;
      // fs_base gives the banner name p0, p1 and so on for each case directory.
      EXPECT_EQ(r.err, "\nMossvane Auditor " + DASH + " " + fs_base(proj) +
                           "\naudit: error: cannot read the graph store " + db + " (" + c.reason +
                           ")\n")
          << c.what;
      EXPECT_FALSE(mvtest::exists(proj + "/.tandrel/audit_report.json")) << c.what;
      EXPECT_FALSE(mvtest::exists(proj + "/.tandrel/AUDIT_CONTEXT.md")) << c.what;
    }
  }
}

TEST(AuditCommand, GraphOfAnotherProjectIsNamedOnStderr) {
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  write_tree(proj);
  mvtest::make_dirs(d / "other");
  // Gives the project a second path, so that a recorded root reached through this link counts as
  // the same directory.
  mvtest::symlink(proj, d / "link");
  const std::string graph = mvtest::read_file(proj + "/.tandrel/info_graph.json");
  const std::string note_head = "audit: the graph was built for ";
  struct Case {
    std::string root_member;  // replaces "root": "/somewhere/else"
    std::string built_for;    // empty: no note
  } cases[] = {
      {"\"root\": \"" + proj + "\"", ""},
      {"\"root\": \"" + proj + "/\"", ""},
      {"\"root\": \"" + d.path + "/link\"", ""},  // the same directory through a link
      {"\"root\": 7", ""},
      {"\"root\": \"\"", ""},
      {"\"rooted\": 1", ""},
      {"\"root\": \"" + d.path + "/other\"", d.path + "/other"},
      {"\"root\": \"" + d.path + "/gone\"", d.path + "/gone"},
  };
  std::string out_without_note;
  for (const Case& c : cases) {
    std::string doc = graph;
    const std::string recorded = "\"root\": \"/somewhere/else\"";
    // Swaps the recorded root member in the graph's text. GRAPH contains that member verbatim, so
    // find always succeeds.
    doc.replace(doc.find(recorded), recorded.size(), c.root_member);
    mvtest::write_file(proj + "/.tandrel/info_graph.json", doc);
    for (bool json : {false, true}) {
      std::vector<std::string> argv = {mvtest::bin("audit"), "--root", proj};
      if (json) argv.push_back("--json");
      auto r = mvtest::run(argv);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string head = "\nMossvane Auditor " + DASH + " proj\n";
      const std::string note = c.built_for.empty()
                                   ? ""
                                   : note_head + c.built_for + ", not for " + proj +
                                         "; rebuild it for this project with: plotwick --root " +
                                         proj + " --out " + proj + "/.tandrel/info_graph.json\n";
      // The two spaces begin the first progress line, so this also checks that nothing sits
      // between the banner, the note and the progress block.
      EXPECT_EQ(r.err.substr(0, head.size() + note.size() + 2), head + note + "  ")
          << c.root_member;
      // The note appears at most once.
      EXPECT_EQ(r.err.find(note_head, head.size() + note.size()), std::string::npos);
      // Standard output is the report alone, note or not.
      if (!json) {
        // The first stdout without --json becomes the reference, and every later case must match
        // it byte for byte.
        if (out_without_note.empty()) out_without_note = r.out;
        EXPECT_EQ(r.out, out_without_note) << c.root_member;
      }
    }
  }
}

TEST(AuditCommand, SqliteStoreGivesTheSameReportAsTheJsonGraph) {
  mvtest::TempDir d;
  const std::string pj = d / "json/proj", ps = d / "sqlite/proj";
  audit_test::write_sample_project(pj);
  audit_test::write_sample_project(ps);
  mvtest::RunOptions in_j, in_s;
  in_j.cwd = pj;
  in_s.cwd = ps;
  // Scanned from inside the project: the stub's db_path is relative.
  ASSERT_EQ(
      mvtest::run({mvtest::bin("plotwick"), "--out", ".tandrel/info_graph.json", "--force-json"},
                  in_j)
          .status,
      0);
  // The same scan is run with the other backend forced, so the two projects differ only in how the
  // graph is stored.
  ASSERT_EQ(
      mvtest::run({mvtest::bin("plotwick"), "--out", ".tandrel/info_graph.json", "--force-sqlite"},
                  in_s)
          .status,
      0);
  auto a = mvtest::run({mvtest::bin("audit"), "--root", pj, "--json"});
  auto b = mvtest::run({mvtest::bin("audit"), "--root", ps, "--json"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  // Both the JSON output and the text output must match across the two stores.
  EXPECT_EQ(a.out, b.out);
  auto ta = mvtest::run({mvtest::bin("audit"), "--root", pj});
  auto tb = mvtest::run({mvtest::bin("audit"), "--root", ps});
  EXPECT_EQ(ta.out, tb.out);
  // The scanners' graphs give every check something to find.
  const Value v = Value::parse(a.out);
  EXPECT_EQ(v["copy_paste"].size(), 1u);
  EXPECT_EQ(v["db_in_routes"].size(), 1u);
  EXPECT_EQ(v["todos"].size(), 2u);
  EXPECT_EQ(v["missing_error_handling"].size(), 1u);
  EXPECT_EQ(v["test_coverage"]["tested_files"], 2);
}

TEST(AuditCommand, FixHandsOverToAnAbsoluteTdc) {
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  write_tree(proj);
  const std::string rec = d / "rec.txt";
  // The fake tdc records $0 and each argument followed by '|', then exits with 7, so the test sees
  // which launcher ran, with what arguments, and that audit passes its status through.
  const std::string script =
      "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > " + rec + "\necho launched\nexit 7\n";

  // No tdc anywhere that counts: beside the command there is none, and the
  // only PATH entry holding one is relative.
  const std::string work = d / "work";
  // The only tdc here is reached through the relative PATH entry "rel".
  make_executable(work + "/rel/tdc", script);
  mvtest::RunOptions o;
  o.cwd = work;
  o.env["PATH"] = "rel:.";
  // With no launcher found, the run exits with 1 and the recording file never appears.
  auto none = mvtest::run({mvtest::bin("audit"), "--root", proj, "--json", "--fix"}, o);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no tdc launcher found"), std::string::npos) << none.err;
  EXPECT_FALSE(mvtest::exists(rec));

  // The first absolute PATH entry with an executable tdc.
  make_executable(d / "abs/tdc", script);
  // Written without the execute bit, so this entry is passed over.
  mvtest::write_file(d / "notexec/tdc", script);
  // PATH is searched in order: the relative entry, then the non-executable one, and finally abs,
  // which is chosen.
  o.env["PATH"] = "rel:" + d.path + "/notexec:" + d.path + "/abs";
  auto viapath = mvtest::run({mvtest::bin("audit"), "--root", proj, "--fix"}, o);
  EXPECT_EQ(viapath.status, 7);
  // tdc receives the project root as its only argument.
  EXPECT_EQ(mvtest::read_file(rec), d.path + "/abs/tdc|" + proj + "|");
  EXPECT_NE(viapath.out.find("  Run  tdc audit /path --fix"), std::string::npos);
  EXPECT_NE(viapath.out.find("launched\n"), std::string::npos);
  // The last 39 bytes are the launch line: newline 1, two spaces 2, "Launching tdc with audit
  // context..." 35, newline 1.
  EXPECT_EQ(viapath.err.substr(viapath.err.size() - 39),
            "\n  Launching tdc with audit context...\n");

  // tdc beside the command comes first.
  const std::string bin = mvtest::copy_bin_dir(d / "inst");
  // The tdc beside audit wins even though PATH still leads to abs.
  make_executable(bin + "/tdc", script);
  auto beside = mvtest::run({bin + "/audit", "--root", proj, "--json", "--fix"}, o);
  EXPECT_EQ(beside.status, 7);
  EXPECT_EQ(mvtest::read_file(rec), bin + "/tdc|" + proj + "|");
  // Under --json the report is printed before the handover.
  EXPECT_EQ(beside.out.substr(0, 2), "{\n");
}

TEST(AuditCommand, UndecodableBytesAndUnwalkableGraphs) {
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  // Bytes that are not UTF-8 inside strings become U+FFFD and the audit runs.
  mvtest::write_file(
      proj + "/.tandrel/info_graph.json",
      "{\"nodes\": [{\"id\": \"src/a\xff.py\", \"kind\": \"file\"}], \"edges\": []}");
  auto r = mvtest::run({mvtest::bin("audit"), "--root", proj, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Value::parse(r.out)["test_coverage"]["untested"],
            Value::parse(R"(["src/a\ufffd.py"])"));
  EXPECT_TRUE(mvtest::exists(proj + "/.tandrel/audit_report.json"));

  // Lists or records no check can walk end the run with an error.
  for (const char* doc :
       {"{\"nodes\": 5}", "{\"nodes\": [1]}", "{\"edges\": {\"a\": 1}}", "{\"edges\": [\"x\"]}"}) {
    mvtest::write_file(proj + "/.tandrel/info_graph.json", doc);
    auto bad = mvtest::run({mvtest::bin("audit"), "--root", proj});
    EXPECT_EQ(bad.status, 1) << doc;
    EXPECT_NE(bad.err.find("audit: error: "), std::string::npos) << doc;
    EXPECT_EQ(bad.out, "");
  }
}

TEST(AuditCommand, GraphIdsLeadingOutOfTheRootAreNotRead) {
  // A cloned project can ship its own .tandrel/: ids that lead out of it
  // must not bring other files' lines into the report.
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  // Both files outside the root carry a marker that must never reach any output.
  mvtest::write_file(d / "secret/keys.py", "# TODO: rotate SECRET-KEY-1\n");
  mvtest::write_file(d / "secret/api.py", "db.query(x)  # TODO: SECRET-KEY-2\n");
  mvtest::write_file(proj + "/src/in.py", "# TODO: inside\n");
  // A path inside src that leads out through a link.
  mvtest::symlink(d / "secret/keys.py", proj + "/src/keys.py");
  const std::string abs = d / "secret/api.py";
  // The graph holds four file records that lead out (a "../" id, an absolute id, the linked id and
  // the "../" id again) plus one file inside the root. They name three distinct paths, and the
  // note below counts three.
  mvtest::write_file(proj + "/.tandrel/info_graph.json",
                     "{\"root\": \"" + proj + "\", \"nodes\": [" +
                         "{\"id\": \"../secret/keys.py\", \"kind\": \"file\"}," + "{\"id\": \"" +
                         abs + "\", \"kind\": \"file\"}," +
                         "{\"id\": \"src/keys.py\", \"kind\": \"file\"}," +
                         "{\"id\": \"../secret/keys.py\", \"kind\": \"file\"}," +
                         "{\"id\": \"src/in.py\", \"kind\": \"file\"}], \"edges\": []}");
  auto r = mvtest::run({mvtest::bin("audit"), "--root", proj});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(progress_lines() +
                       "  Skipped 3 files whose path leads outside the project root; read as "
                       "empty.\n\n  JSON:"),
            std::string::npos)
      << r.err;
  const std::string doc = mvtest::read_file(proj + "/.tandrel/audit_report.json");
  const std::string ctx = mvtest::read_file(proj + "/.tandrel/AUDIT_CONTEXT.md");
  // stdout, the report and the context file are each checked for both markers.
  for (const std::string* text : std::initializer_list<const std::string*>{&r.out, &doc, &ctx}) {
    EXPECT_EQ(text->find("SECRET-KEY"), std::string::npos) << *text;
    // No route-database section may appear, since the only db call lies outside the root.
    EXPECT_EQ(text->find("DB IN ROUTES"), std::string::npos);
  }
  EXPECT_EQ(Value::parse(doc)["todos"],
            Value::parse(R"([{"file": "src/in.py", "line": 1, "text": "TODO: inside"}])"));
  // The array is empty even though api.py contains db.query.
  EXPECT_EQ(Value::parse(doc)["db_in_routes"], Value::array());
}

TEST(AuditCommand, ColourOnlyOnATerminalWithoutNoColor) {
  // The test needs script(1) to give the command a terminal and is skipped without it.
  if (!mvtest::exists("/usr/bin/script"))
    GTEST_SKIP() << "no script(1) to give the command a terminal";
  mvtest::TempDir d;
  const std::string proj = d / "proj";
  write_tree(proj);
  auto on_tty = [&](const std::string& extra) {
    // script -qec runs the command on a pseudo-terminal and sends its own typescript to /dev/null.
    // audit's stderr is discarded, so out holds the report alone.
    return mvtest::run({"/usr/bin/script", "-qec",
                        mvtest::bin("audit") + " --root " + proj + extra + " 2>/dev/null",
                        "/dev/null"});
  };
  auto coloured = on_tty("");
  ASSERT_EQ(coloured.status, 0);
  // Bold on and reset wrap the report title when output goes to a terminal.
  EXPECT_NE(coloured.out.find("\x1b[1mMossvane Audit " + DASH + " proj\x1b[0m"), std::string::npos);
  auto plain = on_tty(" --no-color");
  ASSERT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("Mossvane Audit"), std::string::npos);
  // --no-color removes every escape byte even on a terminal.
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
}
