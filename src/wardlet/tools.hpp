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
  // The field of "tool_input" naming the file the recorder logs ("": none).
  // The guard reads more (TARGET_FIELDS): a call that names a file under
  // another field still names it.
  std::string_view path_field;
};

std::span<const ToolRow> tool_rows();
// The row of a tool name (as written, letter case too); nullptr for none.
const ToolRow* find_tool(std::string_view name);

// The fields of "tool_input" whose values are a guarded call's targets, for
// every tool, Bash too, in this order.
inline constexpr std::string_view TARGET_FIELDS[] = {"file_path", "path", "notebook_path"};

// The targets of a guarded call: the non-blank string values of
// TARGET_FIELDS in `tool_input` (stripped; other types are ignored), then,
// for a Bash call, the targets of its command.
std::vector<Target> target_paths(const json::Value& tool_input,
                                 const Recognition* command = nullptr);

}  // namespace mv::wardlet
