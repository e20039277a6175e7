// Claude Code's tools, one row each: how the guard takes a call of the tool
// and what the recorder logs for it. A tool without a row is neither guarded
// nor recorded.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "wardlet/targets.hpp"

namespace mv::wardlet {

// What the guard reads of a call: nothing, the file a file tool changes (the
// call goes ahead with a notice), or the shell command in "command".
enum class Guarded { No, FileTool, Shell };

struct ToolRow {
  std::string_view name;         // the payload's "tool_name"
  Guarded guarded;               // by the guard (PreToolUse)
  std::string_view recorded_as;  // the action the recorder logs ("": none)
  // The field of "tool_input" naming its file: what the guard reads of a
  // file tool (a shell command's targets come from its command) and the
  // file the recorder logs ("": none).
  std::string_view path_field;
};

std::span<const ToolRow> tool_rows();
// The row of a tool name (as written, letter case too); nullptr for none.
const ToolRow* find_tool(std::string_view name);

// The targets of a guarded call of `row`'s tool: the non-blank string value
// of its path field in `tool_input` (stripped; other types are ignored),
// then, for a Bash call, the targets of its command.
std::vector<Target> target_paths(const ToolRow& row, const json::Value& tool_input,
                                 const Recognition* command = nullptr);

}  // namespace mv::wardlet
