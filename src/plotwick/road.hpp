// The scan road: everything a scanner does around the analysis of one file.
//
// A scan walks the project, reads each listed file (regular files up to a size
// limit, decoded as UTF-8 with bad bytes dropped and line ends made "\n"),
// gives it its file id, extension and short hash, reuses the prior record of
// an unchanged file, hands the text to the scanner's per-file analysis, and
// collects file nodes, symbol nodes and edges in walk order. The command
// around it reads the prior graph, picks the JSON or SQLite backend, writes
// the graph (or the SQLite store and its stub) and the symbol index, and
// prints the report lines; failures end it with one "prog: error:" line and
// status 1.
//
// A second scanner plugs in with a Scanner value of its own: its WalkSettings
// (skip names, density cap, scannable suffixes), its size limits, and a
// FileAnalysis (summary and keywords for new or changed files; one analysis
// giving the relation edges and symbols of every file), plus optional edges made from the whole
// file list after the last file (`after_files`) and an "ast_mode" flag. Then `scan_with` gives the
// in-memory graph, and `run_scan_command` with a ScanCommand (program name, report line, whether
// the SQLite backend and a byte-order mark in the prior graph are allowed) is the whole command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/store.hpp"
#include "plotwick/file_ids.hpp"
#include "plotwick/walk.hpp"

namespace mv::plotwick {

// plotwick's scan limits and backend threshold.
inline constexpr std::size_t SQLITE_THRESHOLD = 30000;
inline constexpr std::size_t MAX_FILE_BYTES = 300000;
inline constexpr std::size_t MAX_CONTENT_CHARS = 24000;

struct Language;

// One file as the analysis sees it.
struct SourceFile {
  const std::string& path;  // as the walk listed it
  std::string_view file_id;
  std::string_view ext;      // the lower-cased suffix with its dot, or empty
  const Language* language;  // the language row of `ext`, looked up once; null: none
  std::string_view text;     // the whole decoded text
};

// What the analysis of one file finds: its relation edges, in graph order,
// and its symbols (none for a file without an extractor).
struct FileFindings {
  std::vector<Edge> edges;
  std::vector<SymbolRecord> symbols;
};

// The per-file analysis of one scanner.
struct FileAnalysis {
  // Summary and keywords of a new or changed file (a reused file keeps its
  // prior ones).
  std::string (*summary)(const SourceFile& f);
  std::vector<std::string> (*keywords)(const SourceFile& f);
  // Edges and symbols of every file, reused or not.
  FileFindings (*analyse)(const SourceFile& f);
};

struct Scanner {
  WalkSettings walk;
  std::size_t max_file_bytes = MAX_FILE_BYTES;
  std::size_t max_content_chars = MAX_CONTENT_CHARS;
  FileAnalysis analysis;
  // After the last file of an in-memory scan, before edges are de-duplicated:
  // edges that need the whole file list (the file ids in node order, repeats
  // kept). Null: none.
  std::vector<Edge> (*after_files)(const std::vector<std::string>& file_ids) = nullptr;
  // When set, the graph carries "ast_mode" after its edges, with the value
  // this returns when the scan ends.
  bool (*ast_mode)() = nullptr;
  // Reuse a prior record only when each of its fields has the type the graph
  // writer gives it; otherwise the file is analysed afresh. Off: a mistyped
  // field counts as absent and takes its default.
  bool prior_needs_written_types = false;
  // Hand the largest files to the threads first, so that none is left
  // analysing one alone at the end: worth its one stat per file, made before
  // the threads start, only where a file's analysis is dear (a parse).
  bool large_files_first = false;
};

// What one file adds to the graph.
struct FileOutcome {
  std::vector<Node> nodes;  // the file node, then its symbol nodes
  std::vector<Edge> edges;  // relation edges, then one "contains" edge per symbol
  std::int64_t symbols = 0;
};

// The root of one scan, checked and resolved once.
struct ProjectRoot {
  std::string text;      // as the graph records it ("root") and the walk starts from
  std::string resolved;  // what file ids are relative to
};
// What a scan records as its root: the caller's text, or its resolved form.
enum class RootText { AsGiven, Resolved };
// A root that does not exist, is not a directory, or cannot be listed and
// entered is an error naming it (a scan of it would replace a good graph
// with an empty one).
ProjectRoot project_root(const std::string& root, RootText text);

// The road of one file; nullopt when it cannot be read or is too large.
std::optional<FileOutcome> analyse_file(const Scanner& scanner, const std::string& path,
                                        FileIdResolver& ids, const PriorMap& prior);

// Runs analyse_file over `files` on `threads` workers (1: on the calling
// thread) and hands each outcome to `take` on the calling thread, in walk
// order, with the file's regex warnings written to stderr just before. At
// most a bounded number of files wait analysed ahead of `take`, so a slow
// consumer (the SQLite writer) bounds the memory in use. The result is what
// one thread gives; an error of a file stops the scan there, as it would.
void for_each_file_outcome(const Scanner& scanner, const std::vector<std::string>& files,
                           const std::string& root_resolved, const PriorMap& prior,
                           unsigned threads, const std::function<void(FileOutcome&)>& take);

// The in-memory scan. `existing_nodes` may be null; `walked` is the walk's
// list of files when the caller already has it (null: the scan walks). With
// `bounds`, a scan that passes them throws ScanStopped (see walk.hpp).
InfoGraph scan_with(const Scanner& scanner, const ProjectRoot& root,
                    const PriorMap* existing_nodes = nullptr,
                    const std::vector<std::string>* walked = nullptr,
                    const ScanBounds* bounds = nullptr);
// The same of a root as the caller gives it (checked, recorded as given).
InfoGraph scan_with(const Scanner& scanner, const std::string& root,
                    const PriorMap* existing_nodes = nullptr);

// The streaming scan into the SQLite store at `db_path`, in batches.
graph::StoreStub scan_to_sqlite_with(const Scanner& scanner, const ProjectRoot& root,
                                     const std::string& db_path,
                                     const PriorMap* existing_nodes = nullptr,
                                     const std::vector<std::string>* walked = nullptr);

// ---- the command ---------------------------------------------------------------
struct ScanReport {
  std::int64_t file_count = 0, symbol_count = 0, edge_count = 0;
  bool sqlite = false;
  std::optional<bool> ast_mode;
};

struct ScanCommand {
  const char* prog;  // names the command in error lines
  const Scanner* scanner;
  bool sqlite_backend = false;  // large projects (or --force-sqlite) go to the SQLite store
  bool prior_may_have_bom = false;
  // The first report line, without its line end.
  std::string (*scanned_line)(const ScanReport& r);
};

struct ScanOptions {
  std::string root = ".";
  std::string out;
  bool force_sqlite = false, force_json = false;
};

// A file written beside the graph: `name` in the graph's directory `parent`
// (a graph in the working directory gives a bare name).
std::string beside_output(const std::string& parent, const char* name);

// Where a scan command writes: its checked root, its output path and that
// path's directory.
struct ScanTarget {
  ProjectRoot root;
  std::string out_path;
  std::string parent;
};
// A scan command's frame around `body`, run as `prog`: the root is checked
// before anything is created or written, then the output's directory is made
// (a dashboard directory it makes keeps itself out of commits) and checked
// (fs::check_write_place) for a file to be written at the output path and at
// each of the names `beside` it; after the body, standard output is flushed
// and a failed write ends the command with status 1. Returns the exit
// status.
int run_scan_frame(const char* prog, const ScanOptions& options,
                   const std::vector<const char*>& beside,
                   const std::function<void(const ScanTarget&)>& body);

// The whole command after option parsing; returns the exit status.
int run_scan_command(const ScanCommand& command, const ScanOptions& options);

}  // namespace mv::plotwick
