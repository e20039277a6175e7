/*
 * Keeps the table of tool rows, finds a row by exact tool name, and gathers a guarded call's
 * targets: first the non-blank path fields of its input, then whatever a Bash command's
 * recognition found.
 */
#include "wardlet/tools.hpp"

#include <algorithm>
#include <string>

#include "common/text.hpp"

namespace mv::wardlet {

std::span<const ToolRow> tool_rows() {
  using enum Guarded;
  // Being static, the array outlives every call, so the returned span and the pointers find_tool
  // hands out stay valid.
  static constexpr ToolRow TOOLS[] = {
      {.name = "Bash", .guarded = Shell},
      {.name = "Read", .guarded = No, .recorded_as = "read", .path_field = "file_path"},
      {.name = "Edit",
       .guarded = FileTool,
       .recorded_as = "register_edit",
       .path_field = "file_path"},
      {.name = "MultiEdit",
       .guarded = FileTool,
       .recorded_as = "register_edit",
       .path_field = "file_path"},
      {.name = "Write",
       .guarded = FileTool,
       .recorded_as = "register_edit",
       .path_field = "file_path"},
      {.name = "NotebookEdit",
       .guarded = FileTool,
       .recorded_as = "register_edit",
       .path_field = "notebook_path"},
  };
  return TOOLS;
}

const ToolRow* find_tool(std::string_view name) {
  const auto rows = tool_rows();
  auto it =
      std::find_if(rows.begin(), rows.end(), [&](const ToolRow& r) { return r.name == name; });
  return it == rows.end() ? nullptr : &*it;
}

std::vector<Target> target_paths(const json::Value& tool_input, const Recognition* command) {
  std::vector<Target> paths;
  for (std::string_view key : TARGET_FIELDS) {
    const json::Value* field = json::find_member(tool_input, key);
    if (field && field->is_string()) {
      std::string_view v = text::strip(field->get_ref<const std::string&>());
      // Kept as a literal path, neither pattern nor read from a command; a value of blanks alone
      // adds nothing.
      if (!v.empty()) paths.push_back({std::string(v), false, false});
    }
  }
  // The command's targets come after the fields', in their order of appearance.
  if (command) paths.insert(paths.end(), command->targets.begin(), command->targets.end());
  return paths;
}

}  // namespace mv::wardlet
