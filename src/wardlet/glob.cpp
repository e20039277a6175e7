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
// The steps of fnmatch's that cost an expansion as much as an entry read,
// and the entries a directory opened to be listed costs.
constexpr std::size_t MATCH_STEPS = 64;
constexpr std::size_t LISTING = 4;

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

constexpr std::uint32_t NO_LINK = UINT32_MAX;
// The links past a pattern's fixed front one look-up may note, and the
// bytes of the targets they make (each the link's path and the rest of the
// pattern after it).
constexpr std::size_t MAX_LINKS = 256;
constexpr std::size_t LINK_BYTES = std::size_t{1} << 22;

// What a front of an expansion holds: a directory it found (at the last
// component, any entry), and the last link past the fixed front on the way
// to it (NO_LINK for none).
struct Place {
  std::string path;
  std::uint32_t via = NO_LINK;
};

// A link past the fixed front that an expansion goes through: its path, the
// component it stands at, the link before it on the way, and whether a path
// the expansion hands goes through it.
struct Link {
  std::string path;
  std::size_t at = 0;
  std::uint32_t via = NO_LINK;
  bool handed = false;
};

// One look-up of a pattern's expansion, as bash looks it up: component by
// component, a pattern matched against the entries of each directory the
// front found (a leading "." only explicitly, "." and ".." never), a
// literal one looked up as it is, the last one any entry and the others
// directories (the last too, before a trailing "/"). A link to a directory
// in the fixed front is gone through, as the guard resolves that front;
// past it, one either leaves the look-up unknown and ends it at the first
// entry the last component finds (`follow` false: whether a pattern
// matches), or is gone through and noted (`follow`: what its paths go
// through).
class Walk {
 public:
  Walk(std::string_view pattern, std::size_t& budget, bool follow, LastLink last)
      : budget_(budget), follow_(follow), last_(last) {
    for (std::size_t i = 0; i < pattern.size();) {
      const std::size_t j = std::min(pattern.find('/', i), pattern.size());
      if (j > i) components_.emplace_back(pattern.substr(i, j - i));
      i = j + 1;
    }
    trailing_ = pattern.ends_with('/');
    absolute_ = pattern.starts_with('/');
    // (the bytes of the rest after each component, from the last back)
    rest_bytes_.assign(components_.size(), trailing_ ? 1 : 0);
    for (std::size_t k = components_.size(); k-- > 1;)
      rest_bytes_[k - 1] = rest_bytes_[k] + components_[k].size() + 1;
  }

  // Whether the expansion finds a path from `dir`.
  bool run(const std::string& dir) {
    front_ = {{absolute_ ? std::string("/") : dir, NO_LINK}};
    bool fixed = true;
    // (once it cannot tell, it has its answer)
    for (std::size_t k = 0; k < components_.size() && !front_.empty() && !unknown_; ++k) {
      fixed = fixed && !has_unescaped_glob(components_[k]);
      step(k, fixed);
      std::swap(front_, next_);
    }
    for (const Place& p : front_) hand(p.via);
    if (unknown_)
      for (Link& l : links_) l.handed = true;
    return !front_.empty();
  }

  bool unknown() const { return unknown_; }
  const std::vector<std::string>& components() const { return components_; }
  bool trailing() const { return trailing_; }
  const std::vector<Link>& links() const { return links_; }
  // The rest of the pattern after component k, as it is spelled: "/" and
  // each component after it, and the trailing "/".
  std::string rest(std::size_t k) const {
    std::string out;
    for (std::size_t j = k + 1; j < components_.size(); ++j) out += "/" + components_[j];
    if (trailing_) out += '/';
    return out;
  }

 private:
  bool last(std::size_t k) const { return k + 1 == components_.size() && !trailing_; }
  // (a look-up that only asks whether anything matches ends at the first
  // entry the last component finds)
  bool done(std::size_t k) const { return !follow_ && last(k) && !next_.empty(); }

  // Takes `n` of the budget; past it, the look-up is unknown.
  bool spend(std::size_t n) {
    if (budget_ >= n) {
      budget_ -= n;
      return true;
    }
    budget_ = 0;
    unknown_ = true;
    return false;
  }

  // Looks component k up from each place of the front; what it finds makes
  // the next front.
  void step(std::size_t k, bool fixed) {
    next_.clear();
    const std::string& c = components_[k];
    if (!has_unescaped_glob(c)) {
      const std::string name = unescaped_pattern(c);
      for (const Place& d : front_) {
        take(d, fs::join(d.path, name), k, fixed, DT_UNKNOWN);
        if (unknown_ || done(k)) return;
      }
      return;
    }
    const Glob g = read_glob(c, FNM_PERIOD);
    if (!names_fit(g)) return;
    for (const Place& d : front_)
      if (!list(d, g, k) || unknown_) return;
  }

  // Matches the pattern `g` of component k against the entries of the
  // place `d`; false once no more is to be read.
  bool list(const Place& d, const Glob& g, std::size_t k) {
    if (!spend(LISTING)) return false;
    DIR* listing = ::opendir(d.path.c_str());
    if (!listing) {
      unknown_ = unknown_ || (errno != ENOENT && errno != ENOTDIR);
      return true;
    }
    bool more = true;
    while (const dirent* e = ::readdir(listing)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // (an entry costs one, and its match what it may cost fnmatch)
      if (!spend(1 + match_cost(g, name.size()) / MATCH_STEPS)) break;
      if (!glob_matches(g, name)) continue;
      // (where the locale decides, as for a name past ASCII, the guard
      // cannot tell which the user's shell takes: what its paths go
      // through counts either way)
      if (g.wide && past_ascii(name) && !follow_) {
        unknown_ = true;
        break;
      }
      take(d, fs::join(d.path, name), k, false, e->d_type);
      if (unknown_ || done(k)) {
        more = false;
        break;
      }
    }
    ::closedir(listing);
    return more;
  }

  // The entry `p` below the place `d`, found by component k, of the type
  // its directory gives (DT_UNKNOWN for none): a place of the next front
  // where it is one the look-up goes on from. A look-up of its type costs
  // one, and so does one of where a link leads.
  void take(const Place& d, std::string p, std::size_t k, bool fixed, unsigned char type) {
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (!spend(1)) return;
      if (::lstat(p.c_str(), &st) != 0) {
        unknown_ = unknown_ || (errno != ENOENT && errno != ENOTDIR);
        return;
      }
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    const bool link = type == DT_LNK;
    if (last(k)) {
      std::uint32_t via = d.via;
      if (follow_ && link && !fixed && leads_on(p)) {
        via = note(p, k, d.via);
        if (via == NO_LINK) return;
      }
      next_.push_back({std::move(p), via});
    } else if (link) {
      struct stat st;
      if (!looked_up(p, st) || !S_ISDIR(st.st_mode)) return;
      if (fixed) {
        next_.push_back({std::move(p), d.via});
      } else if (!follow_) {
        unknown_ = true;
      } else if (const std::uint32_t via = note(p, k, d.via); via != NO_LINK) {
        next_.push_back({std::move(p), via});
      }
    } else if (type == DT_DIR) {
      next_.push_back({std::move(p), d.via});
    }
  }

  // Whether the command goes on from the link `p` its last component names.
  bool leads_on(const std::string& p) {
    struct stat st;
    if (last_ == LastLink::Itself || !looked_up(p, st)) return false;
    return last_ == LastLink::Followed || S_ISDIR(st.st_mode);
  }

  // Where the link `p` leads, for one of the budget: false where it leads
  // nowhere, and where the system will not say (a loop too deep for it,
  // which the shell, looking it up from elsewhere, may still get through),
  // the look-up is unknown.
  bool looked_up(const std::string& p, struct stat& st) {
    if (!spend(1)) return false;
    if (::stat(p.c_str(), &st) == 0) return true;
    unknown_ = unknown_ || (errno != ENOENT && errno != ENOTDIR);
    return false;
  }

  // Notes the link `p` at component k, reached through the link `via`; past
  // the links or bytes it may note, NO_LINK, and the look-up is unknown.
  std::uint32_t note(const std::string& p, std::size_t k, std::uint32_t via) {
    const std::size_t bytes = p.size() + rest_bytes_[k];
    if (links_.size() >= MAX_LINKS || bytes > LINK_BYTES - link_bytes_) {
      unknown_ = true;
      return NO_LINK;
    }
    link_bytes_ += bytes;
    links_.push_back({p, k, via});
    return static_cast<std::uint32_t>(links_.size() - 1);
  }

  // A path the expansion hands goes through the link `via` and those
  // before it.
  void hand(std::uint32_t via) {
    for (; via != NO_LINK && !links_[via].handed; via = links_[via].via) links_[via].handed = true;
  }

  std::vector<std::string> components_;
  std::vector<std::size_t> rest_bytes_;
  bool trailing_ = false;
  bool absolute_ = false;
  std::size_t& budget_;
  bool follow_;
  LastLink last_;
  std::vector<Place> front_, next_;
  bool unknown_ = false;
  std::vector<Link> links_;
  std::size_t link_bytes_ = 0;
};

}  // namespace

Expansion expand_now(const std::string& dir, std::string_view pattern, std::size_t& budget) {
  if (budget == 0) return Expansion::Unknown;
  Walk walk(pattern, budget, false, LastLink::Itself);
  const bool found = walk.run(dir);
  return walk.unknown() ? Expansion::Unknown : found ? Expansion::Some : Expansion::None;
}

Through through_links(const std::string& dir, std::string_view pattern, LastLink last,
                      std::size_t& budget) {
  Walk walk(pattern, budget, true, last);
  const std::vector<std::string>& cs = walk.components();
  // The last component the command goes through, and the first past the
  // fixed front: a link can only be gone through between them.
  const std::size_t n = cs.size();
  const std::size_t through = walk.trailing() || last != LastLink::Itself || n == 0 ? n : n - 1;
  std::size_t first = 0;
  while (first < n && !has_unescaped_glob(cs[first])) ++first;
  Through out;
  if (first >= through) return out;
  const bool looked = budget > 0;
  if (looked) walk.run(dir);
  for (const Link& l : walk.links())
    if (l.handed) out.paths.push_back(escaped_pattern(l.path) + walk.rest(l.at));
  if (!looked || walk.unknown()) out.unknown = walk.rest(through - 1);
  return out;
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
