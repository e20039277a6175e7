// Session attention: how much the agent read and edited each file, from the
// attention graph that a tool outside this system writes into the project's
// data directory, and which targets of a destructive call are hot.
//
// Each counted action adds weight x 2^(-age/3600 s) to its file's score
// ("read" 2, "read_cache_hit" 1, "register_edit" 8, "edit_observation" 5); a
// file is hot from a score of 4.0. The log is only read, never written.
// Inputs that do not have the shape the writer gives them never stop the
// hook: an unreadable log counts as none, and an action record with a field
// of the wrong type (a "kind" that is no string, a non-empty "payload" that
// is no object, a "file" that is no string, a "ts" that is no whole number
// within 64 bits) is skipped on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"

namespace mv::wardlet {

inline constexpr std::string_view DATA_DIR_NAME = ".tandrel";
inline constexpr std::string_view ATTENTION_FILE = "chat_action_graph.json";
inline constexpr double HOT_SCORE = 4.0;

struct AttentionRecord {
  double score = 0.0;
  std::int64_t reads = 0;
  std::int64_t edits = 0;
  std::int64_t last_ts = 0;
};

// A file as the log names it, with its record.
struct Attention {
  std::string path;
  AttentionRecord rec;
};

// Resolves the paths of one hook run: raw targets as the hook compares them
// (a leading "~" component expanded, made absolute against the working
// directory, links resolved as far as the path exists; when expansion fails
// or the path holds a NUL byte, the raw path normalised), and the files of
// the log. Each distinct target and directory is resolved once.
class PathResolver {
 public:
  PathResolver();
  const std::string& target(const std::string& raw);
  // `rel` of the log joined to the project root (an absolute `rel` stands
  // for itself), resolved without tilde expansion.
  std::string record(const std::string& project_root, const std::string& rel);

 private:
  std::string cwd_;
  fs::ResolveCache cache_;
  std::unordered_map<std::string, std::string> targets_;
  std::string resolve(const std::string& path);
};

// PathResolver().target(raw), for a single path.
std::string normalize_target(std::string_view raw);

// The data directory: a non-empty `td_data_dir` (the TD_DATA_DIR setting) as
// it is; else the first ".tandrel" holding the log, searching from each
// target (resolved) and then from the working directory upwards.
std::optional<std::string> find_data_dir(const std::vector<std::string>& paths,
                                         const std::optional<std::string>& td_data_dir,
                                         PathResolver& resolver);
std::optional<std::string> find_data_dir(const std::vector<std::string>& paths,
                                         const std::optional<std::string>& td_data_dir);

// A counted action of the log: one of the four weighted kinds, with a file
// and a time.
struct Action {
  int weight = 0;
  bool read = false;  // a read, else an edit
  std::string file;
  std::int64_t ts = 0;
};
using ActionLog = std::vector<Action>;

// The counted actions of a parsed log, in order.
ActionLog extract_actions(const json::Value& graph);

// The counted actions of a data directory's log; nullopt when the log is
// missing, not a regular file, larger than the read limit, not strict UTF-8
// (a byte-order mark included), nested deeper than the JSON reader's limit
// or not JSON.
std::optional<ActionLog> read_attention_log(const std::string& data_dir);

// One record per file named by a counted action, in order of first
// appearance, scored at `now` (epoch seconds).
std::vector<Attention> score_attention(const ActionLog& actions, std::int64_t now);

// The hot files among the targets, in order of discovery: for each target in
// turn, the hot records it matches. A target that resolves to a file is
// decided by the first record that resolves to the same path; a target that
// resolves to a directory covers every file at or below it, each decided by
// its own first record. (The list can be as long as targets times records.)
std::vector<Attention> find_at_risk(const std::vector<Attention>& attention,
                                    const std::string& project_root,
                                    const std::vector<std::string>& paths);
std::vector<Attention> find_at_risk(const std::vector<Attention>& attention,
                                    const std::string& project_root,
                                    const std::vector<std::string>& paths, PathResolver& resolver);

// What the verdict needs of that list: its length, and its first `keep`
// entries once it is sorted by score, highest first, stably (equal scores
// keep the order of discovery). Work grows with the distinct targets, not
// with the length of the list.
struct Ranked {
  std::vector<Attention> top;
  std::size_t count = 0;
};
Ranked rank_at_risk(const std::vector<Attention>& attention, const std::string& project_root,
                    const std::vector<std::string>& paths, std::size_t keep,
                    PathResolver& resolver);

}  // namespace mv::wardlet
