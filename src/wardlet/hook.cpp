// The guard (a PreToolUse hook): what a call reaches, the logs that know
// the files it reaches, and the verdict, which answer() turns into what the
// command writes and its exit status. How a verdict is worded is in
// messages.cpp, the recorder in recorder.cpp, and what both hooks read of a
// payload in payload.cpp.
#include "wardlet/hook.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/log_registry.hpp"
#include "wardlet/messages.hpp"
#include "wardlet/narrowing.hpp"
#include "wardlet/payload.hpp"
#include "wardlet/recognise.hpp"
#include "wardlet/sessions.hpp"
#include "wardlet/tools.hpp"

namespace mv::wardlet {

using detail::read_payload;
using detail::record_place;
using detail::RecordPlace;
using detail::session_dir;
using detail::shown_path;
using detail::text_of;
using detail::unplaced_reason;

namespace {

constexpr std::size_t LISTED = 4;

// Where a shell command's relative targets start: the payload's "cwd" as
// written when it is absolute but no longer there (bash takes ".." of a
// removed directory to its old parent, which the lexical fold of a target
// against it gives), else the session's directory.
std::string targets_base(const json::Value& payload, const std::string& here) {
  const std::string* cwd = text_of(payload, "cwd");
  if (!cwd || cwd->empty() || (*cwd)[0] != '/' || fs::exists(*cwd)) return here;
  return fs::normalize(*cwd);
}

// A call the guard would look at but cannot check (it cannot place it, or
// an error stopped the check): it cannot know what the call reaches, so a
// shell command waits for the user's confirmation and an edit goes ahead
// with a notice, as for a call that reaches watched files.
Verdict unchecked(const std::string& op_label, bool file_tool, const std::string& reason) {
  Verdict v;
  v.status = Status::Warn;
  v.goes_ahead = file_tool;
  v.message = detail::unchecked_message(op_label, file_tool, reason);
  return v;
}

// A call as the guard takes it: what it is and what it reaches.
struct GuardedCall {
  std::string op_label;
  bool file_tool = true;
  bool hard = false;
  bool runs_recorder = false;
  bool destructive = true;               // a file tool's call always is
  std::vector<Target> paths;             // what it may overwrite or delete
  std::vector<Target> touched;           // what it writes to, locks, moves, links or changes the
                                         // permissions of without destroying it
  std::vector<CopySource> copy_sources;  // of the copies among them
  std::vector<Narrowing> narrowings;     // of the paths that remove only part of what they name
  // what the reader could not place (Target::unplaced_by)
  std::vector<std::string> unplaced_moves;
};

// Classifies the call by its tool's row; nullopt for a call the guard lets
// be (a tool it does not guard, a command that reaches nothing).
std::optional<GuardedCall> classify_call(const json::Value& payload,
                                         const std::optional<std::string>& here,
                                         const HookSettings& settings) {
  std::string tool;
  if (auto it = payload.find("tool_name"); it != payload.end()) {
    if (!it->is_string()) return std::nullopt;
    tool = it->get<std::string>();
  }
  const ToolRow* row = find_tool(tool);
  if (!row || row->guarded == Guarded::No) return std::nullopt;
  // A tool_input that is false-like, or not an object at all, names nothing.
  static const json::Value no_input = json::Value::object();
  const json::Value* tool_input = &no_input;
  if (auto it = payload.find("tool_input"); it != payload.end() && it->is_object())
    tool_input = &*it;

  GuardedCall call;
  std::optional<Recognition> command;
  if (row->guarded == Guarded::FileTool) {
    call.op_label = row->name;
  } else {
    call.file_tool = false;
    std::string_view cmd;
    if (auto it = tool_input->find("command"); it != tool_input->end()) {
      if (!it->is_string()) return std::nullopt;
      cmd = it->get_ref<const std::string&>();
    }
    command = recognise_command(cmd, settings.home, here.value_or(std::string()));
    call.runs_recorder = command->runs_recorder;
    call.destructive = command->destructive();
    if (!call.destructive && !call.runs_recorder && command->state_targets.empty())
      return std::nullopt;
    call.hard = command->hard;
    call.op_label = detail::shell_label(cmd);
    call.touched = std::move(command->state_targets);
    call.copy_sources = std::move(command->copy_sources);
    call.narrowings = std::move(command->narrowings);
    call.unplaced_moves = std::move(command->unplaced_moves);
  }
  call.paths = target_paths(*tool_input, command ? &*command : nullptr);
  if (call.paths.empty() && call.touched.empty() && !call.hard && !call.runs_recorder)
    return std::nullopt;
  return call;
}

// The logs a call can reach, as read.
struct Logs {
  std::vector<std::string> data_dirs;  // every one found, read or not
  std::vector<LogView> read;
  std::vector<std::string> roots;  // the project of each log read
  // Those it could not read, or read only in part (the data directory, and
  // what was left: "" when it is damaged): the files they know are unknown.
  std::vector<std::pair<std::string, std::string>> unread;
};

// Every log that can know the targets: the one the recorder writes, each
// one above a target (a nested project, a session started in a
// subdirectory) and each known one below a directory target (a session
// started there); their records add up. One call reads a bounded number of
// logs, bytes and counted actions, the recorder's own log first, then the
// most recently recorded, and of each log its newest KEEP_ACTIONS counted
// actions (fewer where the call's actions run out): the older ones are a
// rest left unread.
Logs gather_logs(const GuardedCall& call, const RecordPlace& place, const HookSettings& settings,
                 PathResolver& resolver) {
  Logs out;
  if (!place.own) {
    out.data_dirs = {place.data_dir};  // TD_DATA_DIR: that log alone
  } else {
    std::vector<std::string> known;
    if (settings.known_logs_dir) known = known_logs(*settings.known_logs_dir);
    std::vector<Target> reach;  // a log above a state target is read too
    if (!call.touched.empty()) {
      reach = call.paths;
      reach.insert(reach.end(), call.touched.begin(), call.touched.end());
    }
    out.data_dirs =
        find_data_dirs(call.touched.empty() ? call.paths : reach, place.data_dir, resolver, known);
  }
  std::size_t budget = READ_LOG_BYTES, tried = 0, actions = READ_ACTIONS;
  for (const auto& d : out.data_dirs) {
    if (tried == READ_LOGS || actions == 0) {
      out.unread.emplace_back(
          d, tried == READ_LOGS ? detail::left_by_bytes() : detail::left_by_actions());
      continue;
    }
    LogRead r = read_attention_log(d, budget, std::min(KEEP_ACTIONS, actions));
    if (r.state == LogState::Missing) continue;
    ++tried;
    budget -= std::min(budget, r.bytes);
    if (r.state == LogState::Read) {
      const std::size_t kept = r.view->actions.size();
      actions -= kept;
      out.read.push_back(std::move(*r.view));
      out.roots.push_back(fs::parent(d));
      if (r.left > 0) out.unread.emplace_back(d, detail::left_older(r.left, kept));
    } else {
      out.unread.emplace_back(d, r.state == LogState::Damaged      ? std::string()
                                 : r.state == LogState::Unreadable ? detail::left_unreadable(r.err)
                                                                   : detail::left_by_bytes());
    }
  }
  return out;
}

// The unread logs a target can reach, as messages name them and as the
// user confirms them (each log file, resolved): it lies below the log's
// project, or a directory (or pattern) target holds the project. Every log
// but the recorder's own was found from a target that does.
struct ReachedUnreadLogs {
  std::vector<detail::UnreadLog> shown;
  std::vector<std::string> keys;
};
ReachedUnreadLogs reached_unread_logs(const Logs& logs, const GuardedCall& call,
                                      const RecordPlace& place, const std::string& here,
                                      PathResolver& resolver) {
  ReachedUnreadLogs out;
  const std::string own_dir = fs::normalize(place.data_dir);
  for (const auto& [d, left] : logs.unread) {
    bool reached = d != own_dir;
    if (!reached) {
      // (a target that can lie anywhere can lie there)
      const std::string root = resolver.real_path(fs::parent(d));
      reached = std::any_of(call.paths.begin(), call.paths.end(), [&](const Target& t) {
        return t.reach != Target::Reach::Placed || reaches(resolver.target(t), root);
      });
    }
    if (reached) {
      const std::string file = fs::abspath(fs::join(d, ATTENTION_FILE));
      out.shown.push_back({shown_path(file, here, resolver), left});
      out.keys.push_back(resolver.real_path(file));
    }
  }
  return out;
}

// The hot files the call reaches, ranked, each named from the session's
// directory whichever log names it; `records` are every log's.
struct Ranking {
  std::vector<AttentionRef> records;
  Ranked ranked;
};
Ranking rank(std::vector<AttentionRef> records, const Logs& logs, const GuardedCall& call,
             const std::string& here, PathResolver& resolver) {
  Ranking out;
  out.records = std::move(records);
  out.ranked =
      rank_at_risk(out.records, logs.roots, call.paths, LISTED, resolver, &call.narrowings);
  for (auto& e : out.ranked.top)
    e.path =
        shown_path(fs::abspath(fs::join(fs::abspath(logs.roots[e.log]), e.path)), here, resolver);
  return out;
}

// The guard's data directories a call can reach: the one it records in,
// and those of the logs it found.
std::vector<std::string> state_dirs(const Logs& logs, const RecordPlace& place) {
  std::vector<std::string> dirs{place.data_dir};
  dirs.insert(dirs.end(), logs.data_dirs.begin(), logs.data_dirs.end());
  return dirs;
}

// Of those, the projects' own: what a target that can lie anywhere can
// reach of the guard's state (resolved).
std::vector<std::string> project_state(const Logs& logs, const RecordPlace& place,
                                       PathResolver& resolver) {
  std::vector<std::string> out;
  for (const auto& d : state_dirs(logs, place)) {
    if (fs::basename(fs::normalize(d)) != DATA_DIR_NAME) continue;  // (not a project's)
    std::string real = resolver.real_path(d);
    if (std::find(out.begin(), out.end(), real) == out.end()) out.push_back(std::move(real));
  }
  return out;
}

// A call with targets that can lie anywhere (a relative one after a cd the
// reader could not place) in three readings: `placed`, its placed targets
// alone; `ranked`, those with a target for each hot file the others reach;
// `state`, the others placed wherever they reach the state of a project
// (`state_dirs`), and nothing else.
struct LooseCall {
  GuardedCall placed;
  GuardedCall ranked;
  GuardedCall state;
  std::vector<std::string> state_dirs;
};
LooseCall placed_anywhere(const GuardedCall& call, const std::vector<AttentionRef>& records,
                          const Logs& logs, const RecordPlace& place, PathResolver& resolver) {
  LooseCall out;
  AnywherePlaces places;
  places.files = hot_files(records, logs.roots, resolver);
  out.state_dirs = project_state(logs, place, resolver);
  places.state_dirs = out.state_dirs;
  PlacedAnywhere paths = place_anywhere(call.paths, call.narrowings, places, true, resolver);
  PlacedAnywhere touched = place_anywhere(call.touched, call.narrowings, places, false, resolver);
  // (the call but its targets: a command can name a hundred thousand)
  GuardedCall bare;
  bare.op_label = call.op_label;
  bare.file_tool = call.file_tool;
  bare.hard = call.hard;
  bare.destructive = call.destructive;
  bare.copy_sources = call.copy_sources;
  bare.narrowings = call.narrowings;
  out.placed = bare;
  out.placed.runs_recorder = call.runs_recorder;
  std::copy_if(call.paths.begin(), call.paths.end(), std::back_inserter(out.placed.paths),
               [](const Target& t) { return t.reach == Target::Reach::Placed; });
  std::copy_if(call.touched.begin(), call.touched.end(), std::back_inserter(out.placed.touched),
               [](const Target& t) { return t.reach == Target::Reach::Placed; });
  out.ranked = out.placed;
  out.ranked.paths.insert(out.ranked.paths.end(), paths.hot.begin(), paths.hot.end());
  out.state = std::move(bare);
  out.state.paths = std::move(paths.state);
  out.state.touched = std::move(touched.state);
  return out;
}

// What a message names beside the files it lists when targets the reader
// could not place alone reach some of them ("" when a placed target
// reaches each, whose files are certain): the first move of the command
// (a cd as written) after which a target reaches one of those. (The
// ranked reading lists the placed targets first, then one target for each
// hot file the others reach, which carries the move of the first that
// does; a file is listed at the target that first reaches it.)
std::string unplaced_named(const GuardedCall& call, const LooseCall& loose, const Ranked& ranked) {
  std::uint32_t first = NO_MOVE;
  for (std::size_t by : ranked.found_by)
    if (by >= loose.placed.paths.size())
      first = std::min(first, loose.ranked.paths[by].unplaced_by);
  return first < call.unplaced_moves.size() ? call.unplaced_moves[first] : std::string();
}

bool lies_anywhere(const GuardedCall& call) {
  for (const auto* list : {&call.paths, &call.touched})
    for (const Target& t : *list)
      if (t.reach != Target::Reach::Placed) return true;
  return false;
}

// Whether a target names a file of the list of known logs in `dir` (the
// list, its lock, its writer's temporary files) or `dir` itself: without
// the list a session's log below a target is unseen. (A pattern naming a
// temporary file is matched against the names' common start: a copy's
// entries reach those whatever their source holds, since no one look-up
// tells whether it holds one of their names.)
bool names_known_logs(const Resolved& t, const CopySource* from, const Narrowing* narrowed,
                      const std::string& dir, PathResolver& resolver) {
  // (a removal of what holds the installation is an uninstall, but one
  // narrowed to part of it can pick the list out)
  if (narrowed && !t.pattern && fs::is_within(dir, t.path))
    return reaches_state(t, from, narrowed, dir, resolver);
  if (!t.pattern) {
    // (`dir` is absolute and resolved: a path that does not start with it
    // is neither it nor in it, and costs no parent's copy; the entry a
    // directory copied by its name lands as holds what its source holds)
    if (!std::string_view(t.path).starts_with(dir))
      return from && fs::is_within(dir, t.path) && reaches_state(t, from, nullptr, dir, resolver);
    return t.path == dir || (fs::parent(t.path) == dir && is_known_logs_file(fs::basename(t.path)));
  }
  if (!fs::is_within(std::string_view(t.path).substr(0, t.prefix), dir) &&
      reaches_state(t, from, nullptr, dir, resolver))
    return true;
  for (std::string_view name : {KNOWN_LOGS_FILE, KNOWN_LOGS_LOCK})
    if (reaches_state(t, from, nullptr, fs::join(dir, name), resolver)) return true;
  return covers(t, fs::join(dir, fs::atomic_temporary_prefix(KNOWN_LOGS_FILE)));
}

// The guard's own state: erasing a log, a sessions file or the list of
// known logs, or running the recorder by hand, would undo what it knows.
// What the call does to it, or "" when it leaves it alone.
std::string own_state(const GuardedCall& call, const std::vector<std::string>& state_dirs,
                      const std::optional<std::string>& known_logs_dir, PathResolver& resolver) {
  if (call.runs_recorder) return "runs wardlet's recorder";
  // Each target looked up once, in the order they are tried (the
  // resolver's entries stay where they are).
  std::vector<const Resolved*> targets;
  targets.reserve(call.paths.size() + call.touched.size());
  for (const auto* list : {&call.paths, &call.touched})
    for (const auto& t : *list) targets.push_back(&resolver.target(t));
  // the source of the copy whose entries target k is, if it is one
  auto source = [&](std::size_t k) -> const CopySource* {
    if (k < call.paths.size()) return nullptr;
    const std::uint32_t from = call.touched[k - call.paths.size()].copied_from;
    return from < call.copy_sources.size() ? &call.copy_sources[from] : nullptr;
  };
  // what narrows target k, if anything does
  auto narrowed = [&](std::size_t k) -> const Narrowing* {
    if (k >= call.paths.size()) return nullptr;
    const std::uint32_t n = call.paths[k].narrowed_by;
    return n < call.narrowings.size() ? &call.narrowings[n] : nullptr;
  };
  if (known_logs_dir) {
    const std::string real = resolver.real_path(*known_logs_dir);
    for (std::size_t k = 0; k < targets.size(); ++k)
      if (names_known_logs(*targets[k], source(k), narrowed(k), real, resolver))
        return "reaches the guard's own records in " + *known_logs_dir;
  }
  for (const auto& d : state_dirs) {
    const std::string real = resolver.real_path(d);
    for (std::size_t k = 0; k < targets.size(); ++k)
      if (reaches_state(*targets[k], source(k), narrowed(k), real, resolver))
        return "reaches the guard's own records in " + d;
  }
  return {};
}

// The session whose file notes the call: its "session_id", when its
// sessions files lie where the guard looks for them (TD_DATA_DIR, or the
// project's own ".tandrel" where it lies); nullptr for none.
const std::string* noting_session(const json::Value& payload, const RecordPlace& place) {
  const std::string* session = text_of(payload, "session_id");
  const bool kept_here = !place.own || fs::redirected_dir(place.root, place.data_dir).empty();
  return session && kept_here ? session : nullptr;
}

// Whether the user's confirmation lets the call through: every hot file of
// it is among those the session's last prompt confirmed.
bool confirmed(const RecordPlace& place, const std::string& session,
               const std::vector<std::string>& hot, std::int64_t now) {
  auto let_through = confirmed_files(place.data_dir, session, now);
  if (!let_through) return false;
  std::unordered_set<std::string_view> let(let_through->begin(), let_through->end());
  return std::all_of(hot.begin(), hot.end(),
                     [&](const std::string& f) { return let.count(f) > 0; });
}

// The verdict on a call that reaches hot files (or logs it could not read);
// `unplaced`, as messages take it.
Verdict verdict(const GuardedCall& call, const Ranked& ranked, const ReachedUnreadLogs& unread,
                bool confirmed_by_user, std::int64_t now, std::string_view unplaced) {
  Verdict v;
  std::int64_t max_edits = 0;
  for (const auto& e : ranked.top) max_edits = std::max(max_edits, e.rec.edits);
  const bool hard_block = call.hard && max_edits >= 2;
  v.status = hard_block ? Status::Block : Status::Warn;
  if (confirmed_by_user) {
    v.goes_ahead = true;
    v.message = detail::confirmed_message(call.op_label, ranked.top, now, unread.shown, unplaced);
    return v;
  }
  v.goes_ahead = call.file_tool;
  v.message = detail::message(hard_block       ? detail::Closing::Block
                              : call.file_tool ? detail::Closing::Notice
                                               : detail::Closing::Ask,
                              call.op_label, ranked.top, now, unread.shown, unplaced);
  return v;
}

// The verdict on a call the guard takes, from the logs its targets reach.
Verdict check(const GuardedCall& call, const json::Value& payload, const std::string& here,
              const std::string& base, const HookSettings& settings) {
  const RecordPlace place = record_place(here, settings);
  PathResolver resolver(base);
  const Logs logs = gather_logs(call, place, settings, resolver);
  if (logs.read.empty() && logs.unread.empty()) return {};
  const ReachedUnreadLogs unread = reached_unread_logs(logs, call, place, here, resolver);
  const std::int64_t now = wardlet::now(settings);
  std::vector<AttentionRef> records = score_logs(logs.read, now);
  std::optional<LooseCall> loose;
  if (lies_anywhere(call)) loose = placed_anywhere(call, records, logs, place, resolver);
  Ranking ranking = rank(std::move(records), logs, loose ? loose->ranked : call, here, resolver);
  Ranked& ranked = ranking.ranked;
  const std::string unplaced = loose ? unplaced_named(call, *loose, ranked) : std::string();

  std::string state = own_state(loose ? loose->placed : call, state_dirs(logs, place),
                                settings.known_logs_dir, resolver);
  if (state.empty() && loose) state = own_state(loose->state, loose->state_dirs, {}, resolver);
  if (!state.empty() && (ranked.count > 0 || any_hot(ranking.records, logs.roots))) {
    Verdict v;
    v.status = Status::Block;
    v.message = detail::state_message(call.op_label, state, ranked.top, now, unplaced);
    return v;
  }
  if ((ranked.count == 0 && unread.shown.empty()) || !call.destructive) return {};
  // What the user confirms: the hot files, and the logs it could not read.
  ranked.hot.insert(ranked.hot.end(), unread.keys.begin(), unread.keys.end());
  const std::string* session = noting_session(payload, place);
  const bool let = session && confirmed(place, *session, ranked.hot, now);
  // A shell command not let through waits for the user: what it would
  // destroy is what the session's next prompt can confirm.
  if (session && !let && !call.file_tool)
    record_stopped(place.data_dir, *session, ranked.hot, settings.stop_lock_wait);
  return verdict(call, ranked, unread, let, now, unplaced);
}

}  // namespace

Verdict evaluate(std::string_view input, const HookSettings& settings) {
  std::optional<json::Value> parsed = read_payload(input);
  if (!parsed || !parsed->is_object()) return {};
  const json::Value& payload = *parsed;
  const std::optional<std::string> here = session_dir(payload);
  const std::optional<std::string> base = here ? targets_base(payload, *here) : here;
  std::optional<GuardedCall> call = classify_call(payload, base, settings);
  if (!call) return {};
  if (!here) return unchecked(call->op_label, call->file_tool, unplaced_reason(payload));
  // What the guard cannot finish (memory, the file system, a clock failing
  // under it) it cannot know: the call is not let through unasked.
  try {
    return check(*call, payload, *here, *base, settings);
  } catch (const std::exception& e) {
    return unchecked(call->op_label, call->file_tool,
                     std::string("an error stopped the check (") + e.what() + ")");
  }
}

HookAnswer answer(const Verdict& v) {
  HookAnswer a;
  if (v.status == Status::Allow) return a;
  if (v.goes_ahead) {
    json::Value doc = json::Value::object();
    doc["systemMessage"] = v.message;
    a.out = json::dumps_compact(doc) + "\n";
    return a;
  }
  // The one place a verdict becomes the exit status: 2 stops the call and
  // hands Claude Code the message; a warning is answered on standard output.
  a.status = v.status == Status::Block ? 2 : 0;
  a.err = v.message;
  if (v.status == Status::Block) {
    a.out = v.message;
    return a;
  }
  json::Value decision = json::Value::object();
  decision["hookEventName"] = "PreToolUse";
  decision["permissionDecision"] = "ask";
  decision["permissionDecisionReason"] = v.message;
  json::Value doc = json::Value::object();
  doc["hookSpecificOutput"] = std::move(decision);
  a.out = json::dumps_compact(doc) + "\n";
  return a;
}

}  // namespace mv::wardlet
