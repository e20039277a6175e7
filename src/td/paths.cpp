// td's data locations and the two settings taken from the environment, fixed
// once per process.
#include <cstdlib>
#include <string>

#include "common/fs.hpp"
#include "td/paths.hpp"

namespace mv::td {

namespace {

std::string resolve_setting(const char* value) {
  // An empty path names the working directory.
  return mv::fs::resolve(*value ? std::string_view(value) : std::string_view("."));
}

Locations compute_locations() {
  Locations l;
  l.BASE_DIR = mv::fs::executable_dir();
  l.DATA_DIR = mv::fs::join(l.BASE_DIR, "data");
  l.GRAPH_JSON = mv::fs::join(l.DATA_DIR, "info_graph.json");
  l.ACTION_LOG = mv::fs::join(l.DATA_DIR, "action_events.jsonl");
  l.TOKEN_LOG = mv::fs::join(l.DATA_DIR, "token_usage.jsonl");
  if (const char* cap = std::getenv("TD_CAPABILITY_INDEX")) {
    l.capability_index_empty_setting = (*cap == '\0');
    l.CAPABILITY_INDEX = resolve_setting(cap);
  } else {
    l.CAPABILITY_INDEX = mv::fs::join(l.DATA_DIR, "functionality_index.md");
  }
  if (const char* root = std::getenv("TANDREL_PROJECT_ROOT"))
    l.DEFAULT_ROOT = resolve_setting(root);
  else
    l.DEFAULT_ROOT = mv::fs::resolve(".");
  return l;
}

}  // namespace

const Locations& locations() {
  static const Locations l = compute_locations();
  return l;
}

const std::string& BASE_DIR() { return locations().BASE_DIR; }
const std::string& DATA_DIR() { return locations().DATA_DIR; }
const std::string& GRAPH_JSON() { return locations().GRAPH_JSON; }
const std::string& ACTION_LOG() { return locations().ACTION_LOG; }
const std::string& TOKEN_LOG() { return locations().TOKEN_LOG; }
const std::string& CAPABILITY_INDEX() { return locations().CAPABILITY_INDEX; }
const std::string& DEFAULT_ROOT() { return locations().DEFAULT_ROOT; }

void ensure_data_dir() { mv::fs::make_dirs(DATA_DIR()); }

}  // namespace mv::td
