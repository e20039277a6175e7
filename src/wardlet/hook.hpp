// The PreToolUse hook: reads the pending tool call, and allows it (status 0,
// silent), warns (status 1) or blocks (status 2) with a message naming the
// high-attention files it would destroy.
//
// The hook fails open: input it cannot read, a call it does not guard and any
// unexpected error end with status 0. Statuses 1 and 2 are verdicts only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mv::wardlet {

struct Verdict {
  int status = 0;       // 0 allow, 1 warning, 2 hard block
  std::string message;  // empty when allowed; ends with a line feed
};

struct HookSettings {
  std::optional<std::string> td_data_dir;  // TD_DATA_DIR
  std::function<std::int64_t()> clock;     // epoch seconds; read once, after the log
};

// One run over the payload text (what Claude Code writes to the hook's
// standard input).
Verdict evaluate(std::string_view payload, const HookSettings& settings);

// The command: TD_WARDLET=0 switches it off before standard input is read.
// The message goes to standard output and to standard error (which Claude
// Code shows to the model when a call is blocked).
int wardlet_main();

}  // namespace mv::wardlet
