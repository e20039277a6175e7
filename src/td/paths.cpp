// td's data locations and the two settings taken from the environment, fixed
// once per process.
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "common/fs.hpp"
#include "td/paths.hpp"

namespace mv::td {

namespace {

// A setting's path resolved; "" when it is relative and the working
// directory cannot be read (the command that needs it says so).
std::string resolve_setting(const char* value) {
  // An empty path names the working directory.
  try {
    return fs::resolve(*value ? std::string_view(value) : std::string_view("."));
  } catch (const fs::NoWorkingDir&) {
    return {};
  }
}

Locations compute_locations() {
  Locations l;
  l.base_dir = fs::executable_dir();
  l.data_dir = fs::install_data_dir();
  l.graph_json = fs::join(l.data_dir, "info_graph.json");
  l.action_log = fs::join(l.data_dir, "action_events.jsonl");
  l.token_log = fs::join(l.data_dir, "token_usage.jsonl");
  if (const char* cap = std::getenv("TD_CAPABILITY_INDEX")) {
    l.capability_index = resolve_setting(cap);
  } else {
    l.capability_index = fs::join(l.data_dir, "functionality_index.md");
  }
  if (const char* root = std::getenv("TANDREL_PROJECT_ROOT")) {
    l.default_root = resolve_setting(root);
    l.root_named = *root != '\0';
  } else
    l.default_root = resolve_setting("");
  return l;
}

}  // namespace

const Locations& locations() {
  static const Locations l = compute_locations();
  return l;
}

void ensure_data_dir() {
  try {
    fs::make_dirs(locations().data_dir);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot create td's data directory " + locations().data_dir + ": " +
                             e.what());
  }
}

}  // namespace mv::td
