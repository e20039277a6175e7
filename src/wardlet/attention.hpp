// Session attention: how much the agent read and edited each file, from the
// attention log of the project's data directory, and which targets of a
// destructive call are hot.
//
// Each counted action adds weight x 2^(-age/3600 s) to its file's score
// ("read" 2, "read_cache_hit" 1, "register_edit" 8, "edit_observation" 5); a
// file is hot from a score of 4.0. The actions are those the reader kept:
// a log's newest KEEP_ACTIONS, so that scoring and matching cost at most
// that many records per log read (READ_LOGS logs a call).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/action_log.hpp"
#include "wardlet/targets.hpp"

namespace mv::wardlet {

inline constexpr double HOT_SCORE = 4.0;

struct AttentionRecord {
  double score = 0.0;
  std::int64_t reads = 0;
  std::int64_t edits = 0;
  std::int64_t last_ts = 0;
};

// A file as a verdict lists it: the path it is named by, and its record.
struct Attention {
  std::string path;
  AttentionRecord rec;
  std::uint32_t log = 0;  // the log that names it so (see AttentionRef)
};

// A target as the hook compares it: absolute, links resolved as far as the
// path exists. A pattern keeps its pattern part after the resolved directory
// that holds it (`prefix` bytes).
struct Resolved {
  std::string path;
  bool pattern = false;
  std::size_t prefix = 0;
  // The length of a leading part of `path` (whole components) found to hold
  // nothing below it (missing, or no directory); npos when none was.
  std::size_t dead_end = std::string::npos;
};

// A file as the log names it (a view into the parsed log), with its record
// and the position in the log of its latest action (of the latest time, the
// last); `log` numbers the log that names it, when there are several.
struct AttentionRef {
  std::string_view path;
  AttentionRecord rec;
  std::size_t last_at = 0;
  std::uint32_t log = 0;
};

// Resolves the targets of one hook run. Relative targets start from `base`
// (the session's directory; the process's when empty). A tool's path field
// has a leading "~" component expanded first; a path holding a NUL byte is
// only normalised. Each distinct target is resolved once.
class PathResolver {
 public:
  explicit PathResolver(std::string base = {});
  const Resolved& target(const Target& t);
  // Room for about `targets` targets and their directories.
  void reserve(std::size_t targets);
  const std::string& base() const { return base_; }
  // fs::resolve(path), an absolute path by the directories this run
  // already looked up.
  std::string real_path(const std::string& path);

 private:
  std::string base_;
  fs::ResolveCache cache_;
  std::unordered_map<std::string, Resolved> targets_[2];  // by from_command
  std::string joined_;
  std::string resolve(const std::string& path, std::size_t* dead_end = nullptr);
};

// PathResolver().target({raw}), for a single path of a tool's field.
std::string normalize_target(std::string_view raw);

// The data directories whose logs the guard reads where TD_DATA_DIR does
// not name one: `own` (where the recorder writes) when it holds the log,
// every ".tandrel" holding the log in a directory above a target (resolved; a pattern from its
// directory), and every `known` data directory (absolute, resolved) that
// lies below a target that is a directory or a pattern's directory: a
// session started there. A log reached by several paths is listed once.
// `own` comes first, then the others most recently recorded first: those in
// `known` (the list of known logs, newest first) in its order, then the
// others by their log's last modification, the newest first; where that
// ties, the nearest (in directories from the target that reached it) first.
// Linear in the length of the paths and of `known`.
std::vector<std::string> find_data_dirs(const std::vector<Target>& paths, const std::string& own,
                                        PathResolver& resolver,
                                        const std::vector<std::string>& known = {});

// What a target that can lie anywhere (Target::reach) can reach: the hot
// files, and the state of the projects whose logs the guard found (their
// data directories), each absolute and resolved. Not the installation's:
// it lies outside every project, and a cd the guard cannot place lands in
// it only on purpose.
struct AnywherePlaces {
  std::vector<std::string> files;
  std::vector<std::string> state_dirs;
};
// What the targets that can lie anywhere reach (the placed ones are left
// out). `hot`: the hot files they remove, each named once by a target of
// its own, however many places a target stands for and however many
// targets reach it; a tail reaches a file where its components (a
// pattern's by the shell's rules) end the file's path or a directory above
// it, "." or a climb from every directory above it, and a narrowed one
// (find's tests, a sync's source) where its narrowing removes the file
// from there. `state`: each target from every directory above a data
// directory (a cd lands in one only on purpose) where it can reach the
// state, for the state's checks to decide: a tail where its components
// end a data directory's path, a path inside it or a directory above it;
// "." or a climb, when narrowed or a copy's entries, every directory above
// them (a copy's entries with no pattern of their own the data directories
// too, where they land; removed whole, it reaches the state from none, as
// from the project's root). Past a bound of work, `hot` is "/" (no target is
// narrowed any more) and `state` as ever. `hot` false: the targets are
// state targets, which reach no hot file.
// A target of `hot` keeps the unplaced_by of the first target that reaches
// its file, for a message to name.
struct PlacedAnywhere {
  std::vector<Target> hot;
  std::vector<Target> state;
};
PlacedAnywhere place_anywhere(const std::vector<Target>& targets,
                              const std::vector<Narrowing>& narrowings,
                              const AnywherePlaces& places, bool hot, PathResolver& resolver);

// The hot files of the logs, each by its resolved path (records naming one
// file counted together), in order of first record.
std::vector<std::string> hot_files(const std::vector<AttentionRef>& attention,
                                   const std::vector<std::string>& roots, PathResolver& resolver);

// One record per file named by a counted action, in order of first
// appearance, scored at `now` (epoch seconds).
std::vector<AttentionRef> score_attention(const std::vector<ActionRef>& actions, std::int64_t now);
// The records of several logs, log after log, each numbered by its log: a
// log's actions count as later than those of the logs before it.
std::vector<AttentionRef> score_logs(const std::vector<LogView>& logs, std::int64_t now);

// The hot files among the targets, in order of discovery: for each target in
// turn, the hot files it matches. Records whose paths resolve to the same
// file (links followed) count as one: their scores, reads and edits add up,
// the latest time is theirs, and the file is named by the path of its latest
// action; files come in the order of their first record. A target that
// resolves to a file matches that file; a target that resolves to a
// directory covers every file at or below it, and a pattern every file it
// matches or that lies below a directory it matches (the shell's rules: "*"
// does not cross "/", a leading "." is matched only explicitly). A
// pattern's matching costs its length per record: beyond a budget of
// their product, a pattern covers its whole fixed directory. Records are resolved
// against the root of their log, `roots[log]` (the directory that holds its
// data directory; a relative root against the process's directory), with
// one look-up per directory they lie in, not one per record; records of
// different logs that name one file count as one too. A target narrowed by
// one of `narrowings` (find's tests, a sync's source) matches only the
// files below it that it removes, one decision per hot file. (The list can
// be as long as targets times records.)
std::vector<Attention> find_at_risk(const std::vector<AttentionRef>& attention,
                                    const std::vector<std::string>& roots,
                                    const std::vector<Target>& paths, PathResolver& resolver,
                                    const std::vector<Narrowing>* narrowings = nullptr);

// What the verdict needs of that list: its length (a file reached by two
// targets counted twice), its first `keep` entries once it is sorted by
// score, highest first, stably (equal scores keep the order of discovery),
// each file's first alone, and the distinct hot files, each by its
// resolved path (the same for every spelling of the file), in order of
// discovery. Work grows with the distinct targets and files, not with the
// length of the list.
struct Ranked {
  std::vector<Attention> top;
  // per entry of `top`, the target that first reached its file, by its
  // place in the targets
  std::vector<std::size_t> found_by;
  std::size_t count = 0;
  std::vector<std::string> hot;
};
Ranked rank_at_risk(const std::vector<AttentionRef>& attention,
                    const std::vector<std::string>& roots, const std::vector<Target>& paths,
                    std::size_t keep, PathResolver& resolver,
                    const std::vector<Narrowing>* narrowings = nullptr);

// Whether any file of the logs is hot (records naming one file counted
// together).
bool any_hot(const std::vector<AttentionRef>& attention, const std::vector<std::string>& roots);

// Whether a resolved target names `dir` (an absolute normal path) or a path
// inside it, or is a pattern that can match one of those. (A directory
// above `dir` does not count: it covers the files below it anyway.)
bool covers(const Resolved& target, std::string_view dir);
// Whether a resolved target can touch a file at or below `dir`: as covers,
// and also when it names a directory above `dir` or is a pattern that can
// match one.
bool reaches(const Resolved& target, std::string_view dir);
// Whether target `t` reaches `state` (an absolute resolved path of the
// guard's state) by covering it. `from` is the source of the copy whose
// entries `t` is (nullptr for any other target): those reach an entry of
// the destination only when the source holds its name, and no directory
// when the copy cannot replace one (cp without -r). Looks one entry up,
// however large the source directory; but a copy that writes only what its
// destination lacks (cp -n, rsync --ignore-existing) reaches the state
// only with a file of the guard's that the state lacks, which the source's
// entry is listed for. `narrowed` is what narrows a target
// that removes only part of what it names (nullptr for none): from at or
// above `state` it reaches the state when its removal takes one of the
// guard's files there, though it may pass every hot file by.
bool reaches_state(const Resolved& t, const CopySource* from, const Narrowing* narrowed,
                   const std::string& state, PathResolver& resolver);

}  // namespace mv::wardlet
