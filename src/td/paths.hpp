// td's data locations and the settings taken from the environment.
#pragma once

#include <string>
#include <string_view>

namespace mv::td {

// Fixed once per process on the first call (call it at the start of main):
// the data directory lies beside the resolved location of the running
// executable; TD_CAPABILITY_INDEX and TANDREL_PROJECT_ROOT are read then.
struct Locations {
  std::string base_dir;
  std::string data_dir;    // base_dir/data
  std::string graph_json;  // data_dir/info_graph.json
  std::string action_log;  // data_dir/action_events.jsonl
  std::string token_log;   // data_dir/token_usage.jsonl
  std::string
      capability_index;  // resolved TD_CAPABILITY_INDEX, else data_dir/functionality_index.md
  // Resolved TANDREL_PROJECT_ROOT (empty: cwd), else cwd; empty when it
  // needs the working directory and that cannot be read.
  std::string default_root;
  // TANDREL_PROJECT_ROOT is set and not empty: it names the session's project.
  bool root_named = false;
};
const Locations& locations();
// The setting that names the session's project (the hook passes Claude
// Code's project directory), as a message that asks for it names it.
inline constexpr std::string_view PROJECT_SETTING = "TANDREL_PROJECT_ROOT";

// Creates the data directory with its parents; throws std::runtime_error on failure.
void ensure_data_dir();

}  // namespace mv::td
