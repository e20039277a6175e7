#include "wardlet/hook.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/recognise.hpp"

namespace mv::wardlet {

namespace {

constexpr std::size_t LABEL_CHARS = 120;
constexpr std::string_view MULTI_EDIT_TOOL = "MultiEdit";
constexpr std::size_t LISTED = 4;

std::int64_t epoch_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Minutes since `last_ts`, rounded half to even; "?" for an unknown time.
std::string minutes_ago(std::int64_t now, std::int64_t last_ts) {
  if (last_ts == 0) return "?";
  const __int128 diff = static_cast<__int128>(now) - last_ts;
  const double minutes = std::nearbyint(static_cast<double>(diff) / 60.0);
  return std::to_string(static_cast<long long>(minutes));
}

// How the message closes: a shell command asks for (or is refused without)
// the user's confirmation; a file tool's edit goes ahead with a notice.
enum class Closing { Block, Ask, Notice };

// The message's head: the verdict, the operation and the files listed.
std::string head(std::string_view sev, const std::string& op_label,
                 const std::vector<Attention>& top, std::int64_t now) {
  std::string m;
  m += std::string("Mossvane Wardlet [") + std::string(sev) + "]\n";
  m += "Operation: " + op_label + "\n";
  m += "\nThe following high-attention files will be affected:\n\n";
  for (const auto& e : top) {
    std::string parts;
    if (e.rec.reads) parts += "read " + std::to_string(e.rec.reads) + "\u00d7";
    if (e.rec.edits) {
      if (!parts.empty()) parts += ", ";
      parts += "edited " + std::to_string(e.rec.edits) + "\u00d7";
    }
    m += "  " + e.path + "  [" + parts + ", last touched " + minutes_ago(now, e.rec.last_ts) +
         " min ago]\n";
  }
  return m;
}

std::string message(Closing closing, const std::string& op_label, const std::vector<Attention>& top,
                    std::int64_t now) {
  std::string m = head(closing == Closing::Block ? "HARD BLOCK" : "WARNING", op_label, top, now);
  switch (closing) {
    case Closing::Block:
      m += "\nThis operation cannot be undone.\n"
           "Please type 'yes, proceed' to confirm, or rephrase your request.\n";
      break;
    case Closing::Ask:
      m += "\nThis operation cannot be undone.\n"
           "Please confirm with the user before proceeding: a prompt saying 'yes, proceed' "
           "confirms.\n";
      break;
    case Closing::Notice:
      m += "\nThe edit goes ahead; Claude Code's checkpoints (/rewind) can undo it.\n";
      break;
  }
  m += "\n  (To bypass: set TD_WARDLET=0 in your environment)\n";
  return m;
}

// What a confirmed session's call shows the user as it goes ahead.
std::string confirmed_message(const std::string& op_label, const std::vector<Attention>& top,
                              std::int64_t now) {
  return head("CONFIRMED", op_label, top, now) +
         "\nLet through: the user's last prompt said 'yes, proceed'.\n";
}

// The payload; nullopt when it is not one JSON document. A lone surrogate
// escape (which no strict reader accepts) reads as U+FFFD, so that one bad
// string cannot switch the guard off.
std::optional<json::Value> read_payload(std::string_view input) {
  try {
    auto mended = json::replace_lone_surrogates(input, "\\ufffd");
    return json::parse_allow_nan(mended ? *mended : input);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

// Where the session's relative paths start: the payload's "cwd" when it is
// an absolute path to an existing directory, else the process's directory.
std::string session_dir(const json::Value& payload) {
  auto it = payload.find("cwd");
  if (it != payload.end() && it->is_string()) {
    const std::string& cwd = it->get_ref<const std::string&>();
    if (!cwd.empty() && cwd[0] == '/' && fs::is_dir(cwd)) return fs::normalize(cwd);
  }
  return fs::cwd();
}

}  // namespace

Verdict evaluate(std::string_view input, const HookSettings& settings) {
  std::optional<json::Value> parsed = read_payload(input);
  if (!parsed || !parsed->is_object()) return {};
  const json::Value& payload = *parsed;

  std::string tool;
  if (auto it = payload.find("tool_name"); it != payload.end()) {
    if (!it->is_string()) return {};
    tool = it->get<std::string>();
  }
  // A tool_input that is false-like, or not an object at all, names nothing.
  static const json::Value no_input = json::Value::object();
  const json::Value* input_obj = &no_input;
  if (auto it = payload.find("tool_input"); it != payload.end() && it->is_object())
    input_obj = &*it;
  const json::Value& tool_input = *input_obj;

  std::string op_label;
  bool hard = false;
  bool file_tool = true;
  std::optional<Recognition> command;
  if (is_write_tool(tool) || tool == MULTI_EDIT_TOOL) {
    op_label = tool;
  } else if (tool == EDIT_TOOL) {
    op_label = "Edit";
  } else if (tool == BASH_TOOL) {
    file_tool = false;
    std::string_view cmd;
    if (auto it = tool_input.find("command"); it != tool_input.end()) {
      if (!it->is_string()) return {};
      cmd = it->get_ref<const std::string&>();
    }
    command = recognise_command(cmd, settings.home, session_dir(payload));
    if (!command->destructive()) return {};
    hard = command->hard;
    op_label = "bash: " + std::string(text::strip(text::cp_prefix(cmd, LABEL_CHARS)));
  } else {
    return {};
  }

  const std::vector<Target> paths = target_paths(tool_input, command ? &*command : nullptr);
  if (paths.empty() && !hard) return {};

  PathResolver resolver(session_dir(payload));
  auto data_dir = find_data_dir(paths, settings.td_data_dir, resolver);
  if (!data_dir) return {};
  const std::string project_root = fs::parent(*data_dir);
  auto log = read_attention_log_view(*data_dir);
  if (!log) return {};

  const std::int64_t now = settings.clock ? settings.clock() : epoch_seconds();
  const Ranked ranked =
      rank_at_risk(score_attention(log->actions, now), project_root, paths, LISTED, resolver);
  if (ranked.count == 0) return {};
  std::int64_t max_edits = 0;
  for (const auto& e : ranked.top) max_edits = std::max(max_edits, e.rec.edits);
  const bool hard_block = hard && max_edits >= 2;
  Verdict v;
  v.status = hard_block ? 2 : 1;
  if (auto it = payload.find("session_id"); it != payload.end() && it->is_string() &&
                                            session_confirmed(*data_dir, it->get_ref<const std::string&>())) {
    v.goes_ahead = true;
    v.message = confirmed_message(op_label, ranked.top, now);
    return v;
  }
  v.goes_ahead = file_tool;
  v.message = message(hard_block  ? Closing::Block
                      : file_tool ? Closing::Notice
                                  : Closing::Ask,
                      op_label, ranked.top, now);
  return v;
}

HookAnswer answer(const Verdict& v) {
  HookAnswer a;
  if (v.status == 0) return a;
  if (v.goes_ahead) {
    json::Value doc = json::Value::object();
    doc["systemMessage"] = v.message;
    a.out = json::dumps_compact(doc) + "\n";
    return a;
  }
  a.status = v.status == 2 ? 2 : 0;
  a.err = v.message;
  if (v.status == 2) {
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

std::string record(std::string_view input, const HookSettings& settings) {
  std::optional<json::Value> parsed = read_payload(input);
  if (!parsed || !parsed->is_object()) return {};
  const json::Value& payload = *parsed;
  auto text_of = [&](const json::Value& obj, const char* key) -> const std::string* {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* event = text_of(payload, "hook_event_name");
  const bool prompt = event && *event == "UserPromptSubmit";

  std::string_view kind;
  std::string raw;
  if (!prompt) {
    const std::string* tool = text_of(payload, "tool_name");
    if (!tool) return {};
    const char* field = "file_path";
    if (*tool == "Read") {
      kind = "read";
    } else if (*tool == "Edit" || *tool == MULTI_EDIT_TOOL || *tool == "Write") {
      kind = "register_edit";
    } else if (*tool == "NotebookEdit") {
      kind = "register_edit";
      field = "notebook_path";
    } else {
      return {};
    }
    auto input_it = payload.find("tool_input");
    if (input_it == payload.end() || !input_it->is_object()) return {};
    const std::string* file = text_of(*input_it, field);
    if (!file) return {};
    raw = text::strip(*file);
    if (raw.empty() || raw.find('\0') != std::string::npos) return {};
  }

  const std::string base = session_dir(payload);
  std::string root = settings.project_dir && !settings.project_dir->empty()
                         ? fs::normalize(fs::join(base, *settings.project_dir))
                         : base;
  const bool own_dir = !(settings.td_data_dir && !settings.td_data_dir->empty());
  const std::string data_dir =
      own_dir ? fs::join(root, DATA_DIR_NAME) : fs::normalize(*settings.td_data_dir);
  // The project's own data directory is written only where it lies: a link
  // planted there (or one that leads out of the project) is not written
  // through.
  if (own_dir) {
    if (std::string why = fs::redirected_dir(root, data_dir); !why.empty())
      return "wardlet: not recording: " + data_dir + " " + why + "\n";
  }
  const std::int64_t now = settings.clock ? settings.clock() : epoch_seconds();

  if (prompt) {
    const std::string* session = text_of(payload, "session_id");
    if (!session) return {};
    const std::string* said = text_of(payload, "prompt");
    return record_prompt(data_dir, *session, said && confirms(*said), now);
  }

  // The guard reads the log's paths against the directory that holds the
  // data directory: that is the root they are written relative to.
  const std::string against = fs::abspath(fs::parent(data_dir));
  const std::string file = fs::abspath(fs::join(base, raw));
  std::string name;
  if (fs::is_within(file, against)) {
    name = fs::relative_to(file, against);
  } else {
    const std::string real_file = fs::resolve(file), real_root = fs::resolve(against);
    name = fs::is_within(real_file, real_root) ? fs::relative_to(real_file, real_root) : file;
  }
  return record_action(data_dir, kind, name, now);
}

}  // namespace mv::wardlet
