#include "wardlet/log_registry.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/lock.hpp"
#include "wardlet/action_log.hpp"

namespace mv::wardlet {

namespace {

// A thousand paths of at most PATH_MAX bytes, escaped.
constexpr std::size_t MAX_REGISTRY_BYTES = 32u << 20;

// The listed data directories; none when the file is missing or is no list
// (a rewrite then starts it anew).
std::vector<std::string> read_list(const std::string& path) {
  std::vector<std::string> out;
  auto r = fs::read_file(path, MAX_REGISTRY_BYTES);
  if (!r.ok()) return out;
  std::optional<json::Value> doc = json::try_parse(r.data);
  const json::Value* logs = nullptr;
  if (doc && doc->is_object())
    if (auto it = doc->find("logs"); it != doc->end() && it->is_array()) logs = &*it;
  if (!logs) return out;
  for (const auto& v : *logs)
    if (v.is_string() && !v.get_ref<const std::string&>().empty() &&
        v.get_ref<const std::string&>()[0] == '/')
      out.push_back(v.get<std::string>());
  return out;
}

bool has_log(const std::string& data_dir) {
  return fs::lexists(fs::join(data_dir, ATTENTION_FILE));
}

}  // namespace

std::vector<std::string> known_logs(const std::string& registry_dir) {
  return read_list(fs::join(registry_dir, KNOWN_LOGS_FILE));
}

std::string add_known_log(const std::string& registry_dir, const std::string& data_dir) {
  const std::string path = fs::join(registry_dir, KNOWN_LOGS_FILE);
  const std::string dir = fs::resolve(data_dir);
  std::vector<std::string> list = read_list(path);
  if (std::find(list.begin(), list.end(), dir) != list.end()) return {};
  auto failed = [&](const std::string& why) {
    return "wardlet: cannot add " + dir + " to the known logs in " + path + ": " + why + "\n";
  };
  try {
    fs::make_dirs(registry_dir);
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  const fs::FileLock lock =
      fs::lock_file(path + ".lock", std::chrono::milliseconds(KNOWN_LOGS_LOCK_WAIT_MS));
  if (!lock.held()) return failed(std::strerror(lock.err));
  list = read_list(path);  // as the last writer left it
  if (std::find(list.begin(), list.end(), dir) != list.end()) return {};
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (auto& d : list)
    if (seen.insert(d).second && has_log(d)) kept.push_back(std::move(d));
  kept.push_back(dir);
  if (kept.size() > KEEP_KNOWN_LOGS)
    kept.erase(kept.begin(),
               kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - KEEP_KNOWN_LOGS));
  json::Value doc = {{"logs", kept}};
  try {
    fs::write_file_atomic(path, json::dumps_indent(doc) + "\n");
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  return {};
}

}  // namespace mv::wardlet
