/*
 * Runs the wardlet hook. It parses the arguments, honours the TD_WARDLET switch and reads the hook
 * payload from standard input. It then gathers directory settings from the environment and either
 * records the call (--record) or evaluates it and writes the answer. The help text builds its list
 * of recorded tools from tool_rows(), so the list follows the table.
 */
#include "wardlet/command.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/argparse.hpp"
#include "common/fs.hpp"
#include "common/speed.hpp"
#include "wardlet/hook.hpp"
#include "wardlet/sessions.hpp"
#include "wardlet/tools.hpp"

namespace mv::wardlet {

namespace {

// Claude Code hands a Write call's whole new content to the hook; beyond
// this the payload is not read and the call is allowed.
constexpr std::size_t MAX_PAYLOAD_BYTES = 64u << 20;

// The tools the recorder logs, in the table's order: "A, B or C".
std::string recorded_tools() {
  std::vector<std::string_view> names;
  for (const ToolRow& row : tool_rows())
    if (!row.recorded_as.empty()) names.push_back(row.name);
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Example: for names {A,B,C}, i=1 adds ", " and i=2 (the last) adds " or ", giving "A, B or
    // C". A single name gets no separator.
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

args::Parser parser() {
  args::Parser p;
  p.prog = "wardlet";
  p.description =
      "Claude Code hook that guards files the session paid attention to. As a PreToolUse hook "
      "it reads the pending tool call on standard input and allows it, lets an edit go ahead "
      "with a notice or asks the user to confirm a shell command (WARNING), or blocks it (HARD "
      "BLOCK, exit status 2). TD_WARDLET=0 switches it off.";
  p.add_flag({"--record"},
             "run as a PostToolUse hook: record the " + recorded_tools() +
                 " call on standard input in the attention log; as a UserPromptSubmit hook: a "
                 "prompt beginning with 'yes, proceed' lets through what the guard stopped since "
                 "the session's previous prompt, until its next prompt (" +
                 std::to_string(CONFIRM_SECONDS / 60) + " minutes at most)");
  return p;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// A directory setting: an exported empty one (a script's unset variable)
// counts as unset.
std::optional<std::string> directory_setting(const char* name) {
  std::optional<std::string> v = env(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

}  // namespace

int wardlet_main(int argc, char** argv) {
  try {
    // With SIGPIPE ignored, a write to a closed reader fails with an error instead of killing the
    // process, so the exit status still reaches the caller.
    std::signal(SIGPIPE, SIG_IGN);
    // argv[0] is skipped when present. An argc of 0 gives an empty list.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    args::Outcome parsed = args::try_parse(parser(), arguments);
    if (!parsed.result) {
      // Help output (exit_code 0) goes to standard output, and a failed write turns the status
      // into 1.
      if (parsed.exit_code == 0) return fs::write_all(STDOUT_FILENO, parsed.out) == 0 ? 0 : 1;
      fs::write_all(STDERR_FILENO, parsed.err);
      return 1;
    }
    const bool recording = parsed.result->flag("record");
    const auto sw = env("TD_WARDLET");
    if (sw && *sw == "0") return 0;
    speed::prefer_huge_pages();
    fs::ReadResult input = fs::read_all(STDIN_FILENO, MAX_PAYLOAD_BYTES);
    // A failed read ends with status 0, which lets the call through.
    if (!input.ok()) return 0;
    HookSettings settings;
    settings.td_data_dir = directory_setting("TD_DATA_DIR");
    settings.home = env("HOME");
    settings.project_dir = directory_setting("CLAUDE_PROJECT_DIR");
    // Only an absolute install data directory is kept. An empty or relative result leaves
    // known_logs_dir unset.
    if (std::string dir = fs::install_data_dir(); !dir.empty() && dir[0] == '/')
      settings.known_logs_dir = dir;
    if (recording) {
      // The recorder's message goes to standard error and the status is 0, so recording never
      // blocks the call.
      fs::write_all(STDERR_FILENO, record(input.data, settings));
      return 0;
    }
    HookAnswer a = answer(evaluate(input.data, settings));
    // Nobody reading the output changes nothing: the status still tells.
    fs::write_all(STDOUT_FILENO, a.out);
    fs::write_all(STDERR_FILENO, a.err);
    return a.status;
  } catch (...) {
    // Any exception ends with status 0, never the blocking status 2, so an internal failure allows
    // the call.
    return 0;
  }
}

}  // namespace mv::wardlet
