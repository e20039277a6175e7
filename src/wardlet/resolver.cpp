// Where a call's targets lead: each distinct target resolved once per hook
// run, links followed as far as the path exists, a relative one from the
// session's directory, a pattern up to the directory that holds its first
// pattern component. The directories looked up stay known for the run: the
// targets, the logs found from them and the paths the verdict shows mostly
// lie in the same few.
#include "wardlet/attention.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "wardlet/targets.hpp"

namespace mv::wardlet {

PathResolver::PathResolver(std::string base) : base_(std::move(base)) {
  if (base_.empty()) base_ = fs::cwd();
}

std::string PathResolver::resolve(const std::string& path, std::size_t* dead_end) {
  if (!path.empty() && path[0] == '/') return cache_.resolve(path, dead_end);
  if (base_.empty()) return fs::resolve(path);
  // fs::join(base_, path), in a buffer kept for the next target
  joined_.assign(base_);
  if (joined_.back() != '/') joined_ += '/';
  joined_ += path;
  return cache_.resolve(joined_, dead_end);
}

std::string PathResolver::real_path(const std::string& path) {
  return !path.empty() && path[0] == '/' ? cache_.resolve(path) : fs::resolve(path);
}

void PathResolver::reserve(std::size_t targets) {
  for (auto& known : targets_) known.reserve(targets);
  cache_.reserve(targets);
}

const Resolved& PathResolver::target(const Target& t) {
  // (a target is met several times in a call: a known one costs no key)
  auto& known = targets_[t.from_command ? 1 : 0];
  auto [it, added] = t.pattern ? known.try_emplace("\x01" + t.path) : known.try_emplace(t.path);
  if (!added) return it->second;
  Resolved& r = it->second;
  const std::string& raw = t.path;
  if (text::has_nul(raw)) {
    r.path = fs::normalize(raw);
    return r;
  }
  if (!t.pattern) {
    std::optional<std::string> expanded = t.from_command ? raw : fs::expand_user(raw);
    r.path = expanded ? resolve(*expanded, &r.dead_end) : fs::normalize(raw);
    return r;
  }
  // A pattern: the directory that holds its first pattern component is
  // resolved; the rest stays a pattern.
  std::string literal;
  std::string rest;
  bool in_pattern = false;
  std::size_t i = 0;
  if (!raw.empty() && raw[0] == '/') literal = "/";
  while (i <= raw.size()) {
    std::size_t j = raw.find('/', i);
    if (j == std::string::npos) j = raw.size();
    std::string_view c(raw.data() + i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (!in_pattern && has_unescaped_glob(c)) in_pattern = true;
    if (in_pattern) {
      if (!rest.empty()) rest += '/';
      rest += c;
    } else {
      if (!literal.empty() && literal.back() != '/') literal += '/';
      literal += unescaped_pattern(c);
    }
  }
  std::string dir = resolve(literal.empty() ? std::string(".") : literal, &r.dead_end);
  r.pattern = true;
  r.prefix = dir.size();
  r.path = dir == "/" ? dir + rest : dir + "/" + rest;
  return r;
}

std::string normalize_target(std::string_view raw) {
  PathResolver resolver;
  return resolver.target({std::string(raw), false, false}).path;
}

}  // namespace mv::wardlet
