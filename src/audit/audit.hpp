// audit: the code-health auditor. Seven checks over a project's graph and
// its source files, a debt score, a fix roadmap, a JSON report, an agent
// context file and a terminal report.
//
// The checks work on the graph's records as the graph module reads them from
// the graph file (or from the SQLite store that a stub graph points to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.hpp"
#include "graph/graph.hpp"

namespace mv::audit {

// ---- input records --------------------------------------------------------------

// The checks read the graph's own records (graph/graph.hpp), with the fields
// the loader asks for.
using graph::EdgeView;
using graph::Graph;
using graph::NodeView;

inline bool is_file_node(const NodeView& n) { return n.has_kind && n.kind == "file"; }
inline bool is_symbol_node(const NodeView& n) { return n.has_kind && n.kind == "symbol"; }
// An integer line number as stored, 0 when absent or of another type.
inline std::int64_t line_start_of(const NodeView& n) { return n.has_line_start ? n.line_start : 0; }
inline std::int64_t line_end_of(const NodeView& n) { return n.has_line_end ? n.line_end : 0; }

// Only the relations the checks look at are told apart.
enum class Rel : std::uint8_t { Other, Imports, References, Contains };
Rel rel_of(std::string_view rel);

// ---- the loaded graph -----------------------------------------------------------

struct Loaded {
  bool found = false;  // a non-empty JSON object was read
  Graph graph;
  std::string note;           // one stderr line for a graph the checks cannot read
  std::string recorded_root;  // the project root the graph says it was built for
};

// Reads root/.tandrel/info_graph.json. found is false for a missing,
// unreadable or malformed file, one that starts with a byte-order mark, and
// anything but a non-empty JSON object. A stub that names a SQLite store is
// followed to info_graph.db beside it; a store that cannot be read throws
// std::runtime_error naming it, since its graph is unknown, not empty.
Loaded load_graph(const std::string& root);

// One line for standard error when the graph records another project root
// than `root` (resolved): it names both and the command that rebuilds the
// graph for this project. Empty when they agree or no root is recorded.
std::string root_note(const std::string& recorded_root, const std::string& root);

// ---- shared helpers -------------------------------------------------------------

// One of the 24 code extensions (exact, case-sensitive) of a file id's suffix.
bool is_code_file(std::string_view file_id);

// ---- checks ---------------------------------------------------------------------

struct DeadExport {
  std::string file;
  std::string symbol;
  std::int64_t line = 0;
  std::string type;
};

struct Coverage {
  std::int64_t total_code_files = 0;
  std::int64_t tested_files = 0;
  std::int64_t coverage_pct = 100;
  std::vector<std::string> untested;
};

using Cycle = std::vector<std::string>;

struct CopySymbol {
  std::string file;
  std::string name;
  std::int64_t line = 0;
};

struct CopyGroup {
  std::int64_t copies = 0;
  std::int64_t lines = 0;
  std::vector<CopySymbol> symbols;
};

struct DbInRoute {
  std::string file;
  std::int64_t count = 0;
  std::vector<std::int64_t> lines;
  std::vector<std::string> patterns;
};

struct Todo {
  std::string file;
  std::int64_t line = 0;
  std::string text;
};

struct NoErrorHandling {
  std::string file;
  std::string symbol;
  std::int64_t line = 0;
};

std::vector<DeadExport> check_dead_exports(const Graph& g);
Coverage check_test_coverage(const Graph& g, const std::string& root);
std::vector<Cycle> check_circular_deps(const Graph& g);
std::vector<CopyGroup> check_copy_paste(const Graph& g);

// The source files of one run. Each file is read at most once whichever of
// the last three checks needs it: what a later check needs of a file is
// taken from its text while it is in hand, and the text is dropped.
class Sources {
 public:
  Sources(const Graph& g, std::string root);
  ~Sources();
  Sources(const Sources&) = delete;
  Sources& operator=(const Sources&) = delete;

  // How many files were read so far.
  std::size_t reads() const;
  // How many distinct file ids were refused because their path leads
  // outside the project root (see project_file).
  std::size_t refused() const;

  struct State;
  State& state() { return *st_; }

 private:
  std::unique_ptr<State> st_;
};

std::vector<DbInRoute> check_db_in_routes(const Graph& g, Sources& src);
std::vector<Todo> check_todos(const Graph& g, Sources& src);
std::vector<NoErrorHandling> check_missing_error_handling(const Graph& g, Sources& src);

// The path at which the checks may open the file `file_id`: `root` joined
// with the id, links followed, when that lies inside the resolved root;
// nullopt otherwise (an absolute id, "../" out of the root, a link that leads
// out). A graph can come with the project it describes, so its ids must not
// make the audit read, and report, files elsewhere.
std::optional<std::string> project_file(const std::string& root, std::string_view file_id);

// A file's text as the checks read it: decoded with each ill-formed byte
// sequence replaced by U+FFFD; empty when missing, unreadable, not a regular
// file or outside the project root.
std::string read_source(const std::string& root, std::string_view file_id);

// ---- the report -----------------------------------------------------------------

struct Report {
  const Graph* graph = nullptr;
  std::vector<DeadExport> dead_exports;
  Coverage test_coverage;
  std::vector<Cycle> circular_deps;
  std::vector<CopyGroup> copy_paste;
  std::vector<DbInRoute> db_in_routes;
  std::vector<Todo> todos;
  std::vector<NoErrorHandling> missing_error_handling;
  int debt_score = 0;
};

int debt_score(const Report& r);
// "green", "yellow" or "red".
const char* debt_color(int score);
// "LOW", "MEDIUM" or "HIGH".
const char* debt_level(int score);

struct RoadmapTask {
  int week = 0;
  std::string label;
  std::vector<std::string> files;
  std::string why;
};
std::vector<RoadmapTask> fix_roadmap(const Report& r);

// The report without the graph, as audit_report.json holds it.
json::Value export_report(const Report& r);
// Two-space indented JSON, no final line break.
std::string report_json(const Report& r);

// The text of AUDIT_CONTEXT.md.
std::string audit_context_text(const Report& r);
// root/.tandrel/AUDIT_CONTEXT.md, where write_audit_context writes.
std::string audit_context_path(const std::string& root);
// Writes root/.tandrel/AUDIT_CONTEXT.md and returns its path.
std::string write_audit_context(const std::string& root, const Report& r);

// Colour piece: the sequence of `code` (none for an unknown name), the text
// and the reset sequence; the text alone when disabled.
std::string colorize(std::string_view code, std::string_view text, bool enabled = true);
// The terminal report (no final line break).
std::string format_report(const std::string& root, const Report& r, bool color);

// ---- the command ----------------------------------------------------------------

// Runs the seven checks and the score with progress lines on `progress`
// (stderr in the command).
Report run_checks(const Graph& g, const std::string& root, std::FILE* progress);

// The launcher that --fix hands over to: `tdc` beside `exe_dir` when it is
// an executable file, else the first absolute entry of `path_value` holding
// one; empty when there is none.
std::string find_tdc(const std::string& exe_dir, const char* path_value);

}  // namespace mv::audit
