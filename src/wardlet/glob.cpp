#include "wardlet/glob.hpp"

#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/targets.hpp"

namespace mv::wardlet {

namespace {

// The UTF-8 locale the shell's matching is read in beside the C locale:
// glibc's C.UTF-8, whose classes are Unicode's and whose ranges run by
// code point, as bash's do. None where the system lacks it.
locale_t utf8_locale() {
  static const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t{});
  return utf8;
}

bool past_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

constexpr std::uint32_t NO_END = UINT32_MAX;
// The steps of fnmatch's that cost an expansion as much as an entry read.
constexpr std::size_t MATCH_STEPS = 64;

// Where the bracket expressions of a pattern end, as the shell reads one: a
// leading "!" or "^", then a "]" that is a member, classes ("[:alpha:]",
// "[=e=]", "[.x.]") and escaped characters inside, up to the first other
// "]"; under FNM_PATHNAME within its component. A "[" whose expression has
// no end is an ordinary character. Read in one pass from the end: where a
// run of members that starts at each place ends, so that a pattern of a
// million unclosed "[" costs a million steps, not their square.
class BracketEnds {
 public:
  BracketEnds(std::string_view p, int flags)
      : p_(p),
        escapes_((flags & FNM_NOESCAPE) == 0),
        pathname_((flags & FNM_PATHNAME) != 0),
        members_end_(p.size() + 2, NO_END) {
    // (the first "X]" at or after k + 2 for each kind X of class, within
    // the component)
    std::uint32_t next[3] = {NO_END, NO_END, NO_END};
    static constexpr char KINDS[3] = {':', '=', '.'};
    for (std::size_t k = p.size(); k-- > 0;) {
      const std::size_t at = k + 2;
      if (at < p.size() && pathname_ && p[at] == '/') std::fill(next, next + 3, NO_END);
      for (int x = 0; x < 3; ++x)
        if (at + 1 < p.size() && p[at] == KINDS[x] && p[at + 1] == ']')
          next[x] = static_cast<std::uint32_t>(at);
      members_end_[k] = member_run(k, next);
    }
  }

  // The "]" that ends the bracket expression opening at p[open]; NO_END
  // when it has none.
  std::uint32_t end(std::size_t open) const {
    std::size_t i = open + 1;
    if (i < p_.size() && (p_[i] == '!' || p_[i] == '^')) ++i;
    if (i < p_.size() && p_[i] == ']') ++i;
    return members_end_[std::min(i, p_.size())];
  }

 private:
  bool ends_component(std::size_t k) const { return k >= p_.size() || (pathname_ && p_[k] == '/'); }
  // Where the run of members from p[k] on ends (at its "]"), given the
  // runs from each later place.
  std::uint32_t member_run(std::size_t k, const std::uint32_t next[3]) const {
    if (ends_component(k)) return NO_END;
    const char c = p_[k];
    if (c == ']') return static_cast<std::uint32_t>(k);
    if (c == '\\' && escapes_) return ends_component(k + 1) ? NO_END : members_end_[k + 2];
    if (c == '[' && k + 1 < p_.size()) {
      const char kind = p_[k + 1];
      const int x = kind == ':' ? 0 : kind == '=' ? 1 : kind == '.' ? 2 : -1;
      if (x >= 0 && next[x] != NO_END) return members_end_[next[x] + 2];
    }
    return members_end_[k + 1];
  }

  std::string_view p_;
  bool escapes_;
  bool pathname_;
  std::vector<std::uint32_t> members_end_;
};

bool spelled_matches(const Glob& g, const std::string& subject) {
  if (::fnmatch(g.spelled.c_str(), subject.c_str(), g.flags) == 0) return true;
  // ("*" and the pattern's own characters take the same bytes in either
  // locale, and so does a name of ASCII alone)
  if (!g.wide || !past_ascii(subject)) return false;
  const locale_t utf8 = utf8_locale();
  // (without one the guard cannot tell: it counts as a match)
  if (utf8 == locale_t{}) return true;
  const locale_t was = ::uselocale(utf8);
  const bool matches = ::fnmatch(g.spelled.c_str(), subject.c_str(), g.flags) == 0;
  ::uselocale(was);
  return matches;
}

// Whether `subject` is long enough for `g`, component by component.
bool long_enough(const Glob& g, std::string_view subject) {
  if ((g.flags & FNM_PATHNAME) == 0) return subject.size() >= g.least[0];
  // (no wildcard takes a "/": the subject has the pattern's components)
  std::size_t c = 0;
  for (std::size_t i = 0;; ++c) {
    const std::size_t slash = std::min(subject.find('/', i), subject.size());
    if (c >= g.least.size() || slash - i < g.least[c]) return false;
    if (slash == subject.size()) return c + 1 == g.least.size();
    i = slash + 1;
  }
}

std::string joined(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

// One step of an expansion: from the directories its front found, what one
// component finds (directories, but where it is the last and `any`: any
// entry, of which finding one is enough).
struct Step {
  std::vector<std::string> found;
  bool unknown = false;
};

// Adds the entry `p` to what a step finds where it can be gone through. A
// link to a directory past the pattern's fixed front (`fixed` false) leads
// where the guard's reading of the pattern, by the paths it names, does
// not follow: the guard cannot tell what the expansion reaches.
void take(Step& out, const std::string& p, bool any, bool fixed) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) {
    out.unknown = out.unknown || (errno != ENOENT && errno != ENOTDIR);
  } else if (any) {
    out.found.push_back(p);
  } else if (S_ISLNK(st.st_mode)) {
    if (!fs::is_dir(p)) return;
    if (fixed) out.found.push_back(p);
    out.unknown = out.unknown || !fixed;
  } else if (S_ISDIR(st.st_mode)) {
    out.found.push_back(p);
  }
}

Step literal_step(const std::vector<std::string>& front, const std::string& name, bool any,
                  bool fixed, std::size_t& budget) {
  Step out;
  for (const std::string& d : front) {
    if (budget == 0) return {{}, true};
    --budget;
    take(out, joined(d, name), any, fixed);
    if (any && !out.found.empty()) break;
  }
  return out;
}

Step pattern_step(const std::vector<std::string>& front, const Glob& g, bool any,
                  std::size_t& budget) {
  Step out;
  if (!names_fit(g)) return out;
  for (const std::string& d : front) {
    DIR* listing = ::opendir(d.c_str());
    if (!listing) {
      out.unknown = out.unknown || (errno != ENOENT && errno != ENOTDIR);
      continue;
    }
    while (const dirent* e = ::readdir(listing)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // (an entry costs one, and its match what it may cost fnmatch)
      const std::size_t cost = 1 + match_cost(g, name.size()) / MATCH_STEPS;
      if (budget < cost) {
        budget = 0;
        out.unknown = true;
        break;
      }
      budget -= cost;
      if (!glob_matches(g, name)) continue;
      // (where the locale decides, as for a name past ASCII, the guard
      // cannot tell which the user's shell takes)
      if (g.wide && past_ascii(name)) {
        out.unknown = true;
        continue;
      }
      take(out, joined(d, name), any, false);
      if (any && !out.found.empty()) break;
    }
    ::closedir(listing);
    if (any && !out.found.empty()) break;
  }
  return out;
}

}  // namespace

Expansion expand_now(const std::string& dir, std::string_view pattern, std::size_t& budget) {
  if (budget == 0) return Expansion::Unknown;
  std::vector<std::string> components;
  for (std::size_t i = 0; i < pattern.size();) {
    const std::size_t j = std::min(pattern.find('/', i), pattern.size());
    if (j > i) components.emplace_back(pattern.substr(i, j - i));
    i = j + 1;
  }
  const bool trailing = pattern.ends_with('/');
  std::vector<std::string> front{pattern.starts_with('/') ? std::string("/") : dir};
  bool unknown = false, fixed = true;
  for (std::size_t k = 0; k < components.size(); ++k) {
    const bool any = k + 1 == components.size() && !trailing;
    const std::string& c = components[k];
    const bool glob = has_unescaped_glob(c);
    fixed = fixed && !glob;
    Step step = glob ? pattern_step(front, read_glob(c, FNM_PERIOD), any, budget)
                     : literal_step(front, unescaped_pattern(c), any, fixed, budget);
    unknown = unknown || step.unknown;
    if (step.found.empty()) return unknown ? Expansion::Unknown : Expansion::None;
    front = std::move(step.found);
  }
  return unknown ? Expansion::Unknown : Expansion::Some;
}

Glob read_glob(std::string_view pattern, int flags) {
  Glob g;
  g.flags = flags;
  g.least.push_back(0);
  g.spelled.reserve(pattern.size());
  const bool escapes = (flags & FNM_NOESCAPE) == 0;
  const bool pathname = (flags & FNM_PATHNAME) != 0;
  const bool brackets = pattern.find('[') != std::string_view::npos;
  const BracketEnds ends(brackets ? pattern : std::string_view(), flags);
  bool star = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (pathname &&
        (c == '/' || (c == '\\' && escapes && i + 1 < pattern.size() && pattern[i + 1] == '/'))) {
      i += c == '/' ? 0 : 1;
      star = false;
      g.spelled += '/';
      g.least.push_back(0);
      continue;
    }
    if (c == '*') {
      // (a run of them is one: fnmatch steps over each of them on every
      // call)
      if (!star) g.spelled += c;
      star = g.star = true;
      continue;
    }
    star = false;
    g.least.back() += 1;
    if (c == '\\' && escapes && i + 1 < pattern.size()) {
      g.spelled.append(pattern, i, 2);
      ++i;
    } else if (c == '[') {
      const std::uint32_t end = ends.end(i);
      if (end == NO_END) {
        g.spelled += escapes ? "\\[" : "[[]";
        continue;
      }
      g.wide = true;
      const std::size_t at = g.spelled.size();
      g.spelled.append(pattern, i, end + 1 - i);
      if (g.spelled[at + 1] == '^') g.spelled[at + 1] = '!';
      i = end;
    } else {
      g.wide = g.wide || c == '?';
      g.spelled += c;
    }
  }
  return g;
}

bool names_fit(const Glob& g) {
  return std::all_of(g.least.begin(), g.least.end(),
                     [](std::size_t n) { return n <= std::size_t{NAME_MAX}; });
}

bool glob_matches(const Glob& g, const std::string& subject) {
  return long_enough(g, subject) && spelled_matches(g, subject);
}

bool glob_matches(std::string_view pattern, const std::string& subject, int flags) {
  return glob_matches(read_glob(pattern, flags), subject);
}

}  // namespace mv::wardlet
