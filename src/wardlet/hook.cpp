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

// Claude Code hands a Write call's whole new content to the hook; beyond
// this the payload is not read and the call is allowed.
constexpr std::size_t MAX_PAYLOAD_BYTES = 64u << 20;
constexpr std::size_t LABEL_CHARS = 120;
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

std::string message(bool hard_block, const std::string& op_label, const std::vector<Attention>& top,
                    std::int64_t now) {
  std::string m;
  m += std::string("Mossvane Wardlet [") + (hard_block ? "HARD BLOCK" : "WARNING") + "]\n";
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
  m += "\nThis operation cannot be undone.\n";
  m += hard_block ? "Please type 'yes, proceed' to confirm, or rephrase your request.\n"
                  : "Please confirm with the user before proceeding.\n";
  m += "\n  (To bypass: set TD_WARDLET=0 in your environment)\n";
  return m;
}

// Standard input whole; nullopt when it cannot be read or is too large.
std::optional<std::string> read_stdin() {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (data.size() + static_cast<std::size_t>(n) > MAX_PAYLOAD_BYTES) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads: the status still tells
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Verdict evaluate(std::string_view input, const HookSettings& settings) {
  json::Value payload;
  try {
    payload = json::parse_allow_nan(input);
  } catch (const json::ParseError&) {
    return {};
  }
  if (!payload.is_object()) return {};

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
  std::optional<Recognition> command;
  if (is_write_tool(tool)) {
    op_label = tool;
  } else if (tool == EDIT_TOOL) {
    op_label = "Edit";
  } else if (tool == BASH_TOOL) {
    std::string_view cmd;
    if (auto it = tool_input.find("command"); it != tool_input.end()) {
      if (!it->is_string()) return {};
      cmd = it->get_ref<const std::string&>();
    }
    command = recognise_command(cmd);
    if (!command->destructive()) return {};
    hard = command->hard;
    op_label = "bash: " + std::string(text::strip(text::cp_prefix(cmd, LABEL_CHARS)));
  } else {
    return {};
  }

  const std::vector<std::string> paths = target_paths(tool_input, command ? &*command : nullptr);
  if (paths.empty() && !hard) return {};

  PathResolver resolver;
  auto data_dir = find_data_dir(paths, settings.td_data_dir, resolver);
  if (!data_dir) return {};
  const std::string project_root = fs::parent(*data_dir);
  auto log = read_attention_log(*data_dir);
  if (!log) return {};

  const std::int64_t now = settings.clock ? settings.clock() : epoch_seconds();
  const Ranked ranked =
      rank_at_risk(score_attention(*log, now), project_root, paths, LISTED, resolver);
  if (ranked.count == 0) return {};
  std::int64_t max_edits = 0;
  for (const auto& e : ranked.top) max_edits = std::max(max_edits, e.rec.edits);
  const bool hard_block = hard && max_edits >= 2;
  return {hard_block ? 2 : 1, message(hard_block, op_label, ranked.top, now)};
}

int wardlet_main() {
  try {
    std::signal(SIGPIPE, SIG_IGN);
    const char* sw = std::getenv("TD_WARDLET");
    if (sw && std::string_view(sw) == "0") return 0;
    auto input = read_stdin();
    if (!input) return 0;
    HookSettings settings;
    if (const char* d = std::getenv("TD_DATA_DIR")) settings.td_data_dir = d;
    Verdict v = evaluate(*input, settings);
    if (v.status != 0) {
      write_all(STDOUT_FILENO, v.message);
      write_all(STDERR_FILENO, v.message);
    }
    return v.status;
  } catch (...) {
    return 0;
  }
}

}  // namespace mv::wardlet
