// `td prime`, the block it prints for a Claude Code hook: the session's
// project and the graph it primes from, the query, the trail and the block's
// text; and the layout of the prompt that tdc-claude hands to claude (which
// prime must recognise when that prompt comes back to it through the hook).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "td/graph.hpp"

namespace mv::td {

// A packed prompt: the context pack, PACK_QUESTION, the user's question,
// PACK_INSTRUCTIONS.
inline constexpr std::string_view PACK_QUESTION = "\n\n---\n\nUser question: ";
inline constexpr std::string_view PACK_INSTRUCTIONS =
    "\n\nInstructions: Answer thoroughly using the pre-loaded context above. "
    "Include relevant code snippets in your response when they help explain the answer. "
    "Reference specific file paths and line numbers. Do not edit any files.";
std::string packed_prompt(std::string_view context, std::string_view question);
// The user's question of a packed prompt; nullopt for any other prompt. A
// pack may quote any text, so the question is taken after the last
// PACK_QUESTION.
std::optional<std::string_view> packed_question(std::string_view prompt);

// Claude Code replaces hook output of 10,000 characters or more with a
// preview; a block stays below that. Characters are counted as UTF-16 code
// units (a character above U+FFFF counts twice, a byte that is not UTF-8
// once), which is how the client measures them.
inline constexpr std::size_t PRIME_BLOCK_LIMIT = 10000;
// The echoed query, and in a block that would be too long every listed item,
// is one line of at most this many characters.
inline constexpr std::size_t PRIME_LINE_LIMIT = 200;
std::size_t utf16_length(std::string_view s);
// `s` as one line: several lines are joined by one blank (each stripped of
// blanks and tabs, empty ones left out; a text without line breaks is
// returned as it is), then cut to at most `limit` characters, the last of
// them "…" when anything was cut. Never cuts inside a UTF-8 sequence.
std::string one_line(std::string_view s, std::size_t limit = PRIME_LINE_LIMIT);

// An event's summary as the Action Trail of the project at `root` (an
// absolute, resolved directory) shows it: the path of a file inside that
// project relative to its root, any other text as it is. A path is one line
// that begins with the root and a "/", and climbs out of it nowhere ("..").
std::string trail_summary(std::string_view summary, std::string_view root);

struct PrimeBlock {
  std::string query;  // echoed as one line
  // When not empty, one line about the graph, shown before the files: whose
  // it is when it is another project's, why this project's was not built,
  // or that the one just built could not be saved.
  std::string foreign_note;
  std::vector<std::string> files;                           // file ids, best first
  std::vector<std::string> relations;                       // "from --rel--> to", best first
  std::vector<std::pair<std::string, std::string>> events;  // kind, summary; oldest first
};
// The block's text, under PRIME_BLOCK_LIMIT characters. When the whole block
// would not be, each item becomes one line of at most PRIME_LINE_LIMIT
// characters, and if that is not enough, relations go from the end, then
// events from the oldest, then files from the end; each heading counts what
// is listed below it.
std::string render_prime_block(PrimeBlock b);

// The prompt hook's rebuild stops beyond these (the hook has to answer).
inline constexpr std::size_t PRIME_REBUILD_MAX_FILES = 30000;
inline constexpr int PRIME_REBUILD_SECONDS = 20;
// The session prime primes: where td's graph lies, the session's project and
// when the hook started.
struct PrimeSession {
  std::string graph_json;
  std::string data_dir;
  std::string project;  // resolved
  bool named = false;   // TANDREL_PROJECT_ROOT names the project
  std::chrono::steady_clock::time_point started;
};
// The graph prime lists files from, and the one line its block says about
// it. A graph built for the project or for a directory that holds it (a
// session started in a subdirectory) is primed from as it is. Another
// project's graph is rebuilt for a named project; from a working directory
// outside it the note says whose graph it is. A graph that cannot be used
// counts as missing: it is rebuilt, and the file replaced. A rebuild is not
// made for the home directory or "/", stops beyond PRIME_REBUILD_MAX_FILES
// files or PRIME_REBUILD_SECONDS after the hook started (the graph file left
// as it is), and a graph it cannot store is used from memory. A named
// project that is not a directory (any more) has no graph. No graph when no
// file of this project can be listed; the note then says why.
struct PrimeGraph {
  std::string project;  // the session's project directory, resolved
  std::optional<Graph> graph;
  std::string note;    // one line without its line end, or empty
  std::string damage;  // why the graph file could not be used, or empty
};
PrimeGraph prime_graph(const PrimeSession& session);

// What `td prime` is asked: its query and how many files, relations and
// events it lists.
struct PrimeOptions {
  std::string query;
  long long top_files = 0;
  long long top_edges = 0;
  long long recent_actions = 0;
};
// `td prime`: the block for the session's project (the one
// TANDREL_PROJECT_ROOT names, else the working directory) appended to `out`,
// a line for each note on td's graph to `err`. The query is the one given,
// else TD_QUERY, else a general task; of a prompt that tdc-claude packed,
// its question. The trail is the project's, as `td action log` records
// projects: its own events and those logged without a project, and when it
// is primed from its graph, the events of every project inside the graph's
// root. A count of 0 or less asks for no events.
void prime(const PrimeOptions& options, std::string& out, std::string& err);

}  // namespace mv::td
