#include "wardlet/recognise.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "wardlet/glob.hpp"
#include "wardlet/reader.hpp"
#include "wardlet/writing.hpp"

namespace mv::wardlet {

bool has_unescaped_glob(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (detail::is_glob_char(pattern[i])) {
      return true;
    }
  }
  return false;
}

std::string escaped_pattern(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    if (detail::is_glob_char(c) || c == '\\' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

std::string unescaped_pattern(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    out += pattern[i];
  }
  return out;
}

bool has_component(std::string_view path, const std::vector<std::string>& names) {
  if (names.empty()) return false;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    if (std::find(names.begin(), names.end(), path.substr(0, slash)) != names.end()) return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

bool is_state_lock(std::string_view name) {
  return name == LOG_LOCK || name == SESSIONS_LOCK || name == KNOWN_LOGS_LOCK;
}

namespace {

// Entries the guard may read to look up the patterns of one command's texts
// of patterns; past them each text left counts.
constexpr std::size_t EXPANSION_ENTRIES = std::size_t{1} << 16;

// The texts of patterns among `targets` (Target::unless_matched): where
// the run cannot rely on what a pattern matches now, each counts; else one
// placed whose pattern matches an entry now is no target (the shell hands
// that entry instead), and one that can lie anywhere keeps its pattern for
// the guard to look up where it would reach a file.
void settle_texts(std::vector<Target>& targets, const detail::RunState& run, std::size_t& budget) {
  const bool settled = run.changing_commands <= 1 && !run.expansion_unsettled;
  std::erase_if(targets, [&](Target& t) {
    if (t.unless_matched.empty()) return false;
    if (!settled) {
      t.unless_matched.clear();
      return false;
    }
    if (t.reach != Target::Reach::Placed) return false;
    const bool matched = expand_now(run.cwd, t.unless_matched, budget) == Expansion::Some;
    t.unless_matched.clear();
    return matched;
  });
}

// Entries the guard may read to follow one command's placed patterns
// through links.
constexpr std::size_t LINK_ENTRIES = std::size_t{1} << 14;

// Adds, after each placed pattern among `targets`, the paths its expansion
// hands through links (through_links), each a target of its own that is
// read as the pattern is (what the command does to it, what narrows it,
// its copy's source), for the guard to resolve through the link as it
// resolves a word naming it. Where the look-up cannot tell what a
// directory holds, the rest of the pattern can lie anywhere past it, as
// after a cd the guard cannot place. A copy's entries are held to their
// source by their names, which a link an entry names would not keep: only
// the links on the way to them are followed (cp will not write a
// directory through one, and rsync replaces it). Asked after settle_texts,
// which leaves no placed target a text of a pattern to carry over.
void add_through_links(std::vector<Target>& targets, const std::string& cwd,
                       std::size_t& budget) {
  const auto placed_pattern = [](const Target& t) {
    return t.pattern && t.reach == Target::Reach::Placed && !text::has_nul(t.path);
  };
  if (std::none_of(targets.begin(), targets.end(), placed_pattern)) return;
  std::unordered_map<std::string, Through> looked_up;  // by LastLink and pattern
  std::unordered_set<std::string> loose;               // the tails added, with their reading
  std::vector<Target> out;
  out.reserve(targets.size());
  for (Target& t : targets) {
    // (each added target a copy of out[read], taken before it is pushed)
    const std::size_t read = out.size();
    out.push_back(std::move(t));
    if (!placed_pattern(out[read])) continue;
    const LastLink last =
        out[read].copied_from != NO_SOURCE ? LastLink::Itself : out[read].last_link;
    auto [it, added] = looked_up.try_emplace(char('0' + static_cast<int>(last)) + out[read].path);
    if (added) it->second = through_links(cwd, out[read].path, last, budget);
    const Through& through = it->second;
    for (const std::string& p : through.paths) {
      Target x = out[read];
      x.pattern = has_unescaped_glob(p);
      x.path = x.pattern ? p : unescaped_pattern(p);
      out.push_back(std::move(x));
    }
    if (!through.unknown) continue;
    Target x = out[read];
    detail::set_tail(x, *through.unknown);
    const std::string key = x.tail + '\0' + std::to_string(x.narrowed_by) + '\0' +
                            std::to_string(x.copied_from);
    if (loose.insert(key).second) out.push_back(std::move(x));
  }
  targets = std::move(out);
}

}  // namespace

Recognition recognise_command(std::string_view cmd, const std::optional<std::string>& home,
                              const std::string& cwd) {
  detail::RunState run{home, cwd.empty() ? fs::cwd() : cwd, {}, {}};
  run.cwd_node = run.tree.walk(detail::DirTree::RELATIVE, run.cwd);
  // A text read again may cost a few times the command, never more.
  run.budget = 16 * cmd.size() + (std::size_t{1} << 20);
  try {
    detail::Reader(cmd, run, 0, SIZE_MAX, nullptr).list(0, 0);
  } catch (const std::bad_alloc&) {
    // what was read so far stands, and the rest is unread
    run.out.unread_rest = true;
  }
  try {
    const auto by_order = [](const auto& a, const auto& b) { return a.first < b.first; };
    // (mostly found in order already)
    if (!std::is_sorted(run.found.begin(), run.found.end(), by_order))
      std::stable_sort(run.found.begin(), run.found.end(), by_order);
    for (auto& f : run.found) run.out.targets.push_back(std::move(f.second));
    std::stable_sort(run.touched.begin(), run.touched.end(), by_order);
    for (auto& f : run.touched) run.out.state_targets.push_back(std::move(f.second));
    std::size_t budget = EXPANSION_ENTRIES;
    settle_texts(run.out.targets, run, budget);
    settle_texts(run.out.state_targets, run, budget);
    std::size_t links = LINK_ENTRIES;
    add_through_links(run.out.targets, run.cwd, links);
    add_through_links(run.out.state_targets, run.cwd, links);
  } catch (const std::bad_alloc&) {
    run.out.unread_rest = true;
  }
  // What was not read may delete anything below the session's directory.
  if (run.out.unread_rest) {
    run.out.soft = true;
    try {
      run.out.targets.push_back({".", false, true});
    } catch (const std::bad_alloc&) {}
  }
  return std::move(run.out);
}

}  // namespace mv::wardlet
