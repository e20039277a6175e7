// The recorder (a PostToolUse and UserPromptSubmit hook): what the agent
// read and edited goes to the attention log the guard reads, and a prompt
// to the session's file, where it confirms the calls the guard stopped or
// not. Apart from the guard, which only reads what it writes.
#include <optional>
#include <string>
#include <string_view>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "wardlet/action_log.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/hook.hpp"
#include "wardlet/log_registry.hpp"
#include "wardlet/payload.hpp"
#include "wardlet/sessions.hpp"
#include "wardlet/tools.hpp"

namespace mv::wardlet {

using detail::gone_dir_reason;
using detail::placed_from_base;
using detail::read_payload;
using detail::record_place;
using detail::RecordPlace;
using detail::session_dir;
using detail::shown_path;
using detail::text_of;
using detail::unplaced_reason;

std::string record(std::string_view input, const HookSettings& settings) {
  std::optional<json::Value> parsed = read_payload(input);
  if (!parsed || !parsed->is_object()) return {};
  const json::Value& payload = *parsed;
  const std::string* event = text_of(payload, "hook_event_name");
  const bool prompt = event && *event == "UserPromptSubmit";

  std::string_view kind;
  std::string raw;
  if (!prompt) {
    const std::string* tool = text_of(payload, "tool_name");
    if (!tool) return {};
    const ToolRow* row = find_tool(*tool);
    if (!row || row->recorded_as.empty()) return {};
    kind = row->recorded_as;
    auto input_it = payload.find("tool_input");
    if (input_it == payload.end() || !input_it->is_object()) return {};
    const std::string* file = text_of(*input_it, row->path_field);
    if (!file) return {};
    raw = text::strip(*file);
    if (raw.empty() || raw.find('\0') != std::string::npos) return {};
  }

  // A call made in a directory that is gone is not placed against the
  // hook's own directory instead: neither its file when the tool named it
  // relative, nor the log when the project is the session's directory. (A
  // project named by an absolute CLAUDE_PROJECT_DIR, or TD_DATA_DIR, still
  // takes an absolute file.) A prompt still ends what it ends: it writes
  // only a sessions file the guard wrote, found as the guard finds it, and
  // a confirmation must not outlive the next prompt.
  if (!prompt && (raw[0] != '/' || placed_from_base(settings)))
    if (std::optional<std::string> gone = gone_dir_reason(payload))
      return "wardlet: not recording: " + *gone + "\n";
  const std::optional<std::string> here = session_dir(payload);
  if (!here) return "wardlet: not recording: " + unplaced_reason(payload) + "\n";
  const std::string& base = *here;
  const RecordPlace place = record_place(base, settings);
  const std::string& data_dir = place.data_dir;
  // The project's own data directory is written only where it lies: a link
  // planted there (or one that leads out of the project) is not written
  // through.
  if (place.own) {
    if (std::string why = fs::redirected_dir(place.root, data_dir); !why.empty())
      return "wardlet: not recording: " + data_dir + " " + why + "\n";
  }
  const std::int64_t now = wardlet::now(settings);

  if (prompt) {
    const std::string* session = text_of(payload, "session_id");
    if (!session) return {};
    const std::string* said = text_of(payload, "prompt");
    return record_prompt(data_dir, *session, said && confirms(*said), now,
                         settings.record_lock_wait);
  }

  // The guard reads the log's paths against the directory that holds the
  // data directory: that is the root they are written relative to.
  const std::string against = fs::abspath(fs::parent(data_dir));
  const std::string file = fs::abspath(fs::join(base, raw));
  PathResolver resolver(base);
  bool written = false;
  std::string said = record_action(data_dir, kind, shown_path(file, against, resolver), now,
                                   settings.record_lock_wait, &written);
  // A log written here is known from now on (a guard run for a directory
  // above it reads it), and its place in the list is its last record's.
  if (settings.known_logs_dir && written)
    said += add_known_log(*settings.known_logs_dir, data_dir, now);
  return said;
}

}  // namespace mv::wardlet
