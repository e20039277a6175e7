// td's data locations and the settings taken from the environment.
#pragma once

#include <string>

namespace mv::td {

// Fixed once per process on the first call (call it at the start of main):
// the data directory lies beside the resolved location of the running
// executable; TD_CAPABILITY_INDEX and TANDREL_PROJECT_ROOT are read then.
struct Locations {
  std::string BASE_DIR;
  std::string DATA_DIR;    // BASE_DIR/data
  std::string GRAPH_JSON;  // DATA_DIR/info_graph.json
  std::string ACTION_LOG;  // DATA_DIR/action_events.jsonl
  std::string TOKEN_LOG;   // DATA_DIR/token_usage.jsonl
  std::string
      CAPABILITY_INDEX;      // resolved TD_CAPABILITY_INDEX, else DATA_DIR/functionality_index.md
  std::string DEFAULT_ROOT;  // resolved TANDREL_PROJECT_ROOT (empty: cwd), else cwd
  bool capability_index_empty_setting = false;  // TD_CAPABILITY_INDEX set to ""
};
const Locations& locations();
const std::string& BASE_DIR();
const std::string& DATA_DIR();
const std::string& GRAPH_JSON();
const std::string& ACTION_LOG();
const std::string& TOKEN_LOG();
const std::string& CAPABILITY_INDEX();
const std::string& DEFAULT_ROOT();

// Creates DATA_DIR with its parents; throws std::runtime_error on failure.
void ensure_data_dir();

}  // namespace mv::td
