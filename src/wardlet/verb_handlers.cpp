// What each verb does to the recognition: its strength, its targets and
// the text it hands a shell, one handler for each kind of row in VERBS
// (verbs.cpp); and the reading of a verb's options, which the handlers, the
// directory verbs and the wrappers share.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

namespace {

bool ascii_istarts(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    char a = s[k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[k]) return false;
  }
  return true;
}
bool ascii_iequals(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && ascii_istarts(s, lower);
}

// rm option words that make the removal recursive or forced.
bool rm_hard_option(std::string_view w) {
  if (w.size() >= 3 && w[0] == '-' && w[1] == '-') {
    // GNU rm takes any unambiguous abbreviation of a long option.
    auto abbreviates = [&](std::string_view full) {
      return w.size() <= full.size() && ascii_istarts(full, w);
    };
    return abbreviates("--recursive") || abbreviates("--force");
  }
  return w.size() >= 2 && w[0] == '-' && w[1] != '-' &&
         w.find_first_of("rRfF") != std::string_view::npos;
}

bool rm_is_hard(const std::vector<Word>& ws, std::size_t from) {
  for (std::size_t j = from; j < ws.size() && ws[j].text != "--"; ++j)
    if (rm_hard_option(ws[j].text)) return true;
  return false;
}

// Whether the option word `t` is a cluster of a verb's short options
// ("-vsf") that gives `letter`: before the first letter that takes a value,
// whose value the rest of the word is ("-S.old" gives no "d").
bool cluster_gives(std::string_view t, const VerbRow& row, char letter) {
  return t.size() > 1 && t[0] == '-' && t[1] != '-' &&
         t.substr(0, t.find_first_of(row.value_letters, 1)).find(letter) != std::string_view::npos;
}

// ---- what a find that removes what it finds can reach ---------------------

// Whether a word of find's expression reaches find as it is read: no
// expansion ("$", a substitution, a leading "~") changes it, and it stands
// for no more words than it was read as. An unquoted glob is kept: one
// that matches nothing reaches find as written, one that matches a name
// hands find that name, which matches less.
bool as_handed(const Word& w) {
  return !w.wide && !only_the_shell_names(w) && !w.text.starts_with('~');
}

std::optional<FindTest::Kind> name_test(std::string_view t) {
  using enum FindTest::Kind;
  if (t == "-name") return Name;
  if (t == "-iname") return IName;
  if (t == "-path" || t == "-wholename") return Path;
  if (t == "-ipath" || t == "-iwholename") return IPath;
  return std::nullopt;
}

// The value of -maxdepth or -mindepth: decimal digits alone, as find takes
// them (a bound past any real depth stays past it).
std::optional<std::size_t> depth_bound(const Word& w) {
  if (w.text.empty() || !as_handed(w)) return std::nullopt;
  std::size_t v = 0;
  for (char c : w.text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = std::min<std::size_t>(v * 10 + static_cast<std::size_t>(c - '0'), 1'000'000'000'000);
  }
  return v;
}

const VerbRow* verb_row(std::string_view name) {
  for (const VerbRow& row : verb_rows())
    if (row.name == name) return &row;
  return nullptr;
}

// Whether the command find runs by -exec and the like, ws[from, end), removes
// nothing but what find found: rm, unlink, shred or truncate (by a path too),
// with nothing after it but its options, their values and "{}". Its value:
// whether the removal is recursive (rm -r).
std::optional<bool> removal_of_found(const std::vector<Word>& ws, std::size_t from,
                                     std::size_t end) {
  // each word as it is read: a glob or an expansion could become words
  // that name other files, or options that do more
  for (std::size_t j = from; j < end; ++j)
    if (!as_handed(ws[j]) || ws[j].glob) return std::nullopt;
  if (from >= end) return std::nullopt;
  const std::string_view verb = fs::after_last_slash(ws[from].text);
  if (!text::one_of(verb, {"rm", "unlink", "shred", "truncate"})) return std::nullopt;
  const VerbRow& row = *verb_row(verb);
  bool recursive = false, options_done = false;
  for (std::size_t j = from + 1; j < end; ++j) {
    const std::string& t = ws[j].text;
    if (t == "{}") continue;
    if (options_done || t.size() < 2 || t[0] != '-') return std::nullopt;
    if (t == "--") {
      options_done = true;
      continue;
    }
    if (verb == "rm" &&
        (t[1] == '-' ? t.size() > 2 && std::string_view("--recursive").starts_with(t)
                     : t.find_first_of("rR") != std::string::npos))
      recursive = true;
    // an option's value is what it reads (shred -n 3, truncate -s 0), no file
    // it removes: the next word, when the option or the cluster ends in it
    const std::size_t v = t[1] == '-' ? std::string::npos : t.find_first_of(row.value_letters, 1);
    if (takes_value(row, t) || (v != std::string::npos && v + 1 == t.size())) ++j;
  }
  return recursive;
}

// The tests that can only narrow a conjunction further, by what the guard
// does not read (times, sizes, owners, modes), and whether each takes a
// value: taken as true, they leave its name, path and type tests to decide.
// (-prune only keeps find out of a directory it matched.)
constexpr std::pair<std::string_view, bool> ONLY_NARROWING[] = {
    {"-mtime", true},  {"-mmin", true},      {"-atime", true},     {"-amin", true},
    {"-ctime", true},  {"-cmin", true},      {"-newer", true},     {"-size", true},
    {"-empty", false}, {"-user", true},      {"-group", true},     {"-uid", true},
    {"-gid", true},    {"-nouser", false},   {"-nogroup", false},  {"-perm", true},
    {"-prune", false}, {"-readable", false}, {"-writable", false}, {"-executable", false}};

const std::pair<std::string_view, bool>* only_narrowing(std::string_view t) {
  for (const auto& row : ONLY_NARROWING)
    if (row.first == t) return &row;
  return nullptr;
}

// What find's expression from ws[from] on removes below each start path
// (the start left empty), when it is a plain conjunction: the tests of
// name_test, -type f, d or l, the depth bounds, those of ONLY_NARROWING,
// "-a" between them, and removals of what it found (-delete, or -exec and
// the like running one of removal_of_found). The tests after the first
// removal narrow nothing it removes; the depth bounds hold wherever they
// stand. nullopt for any other expression, whose removals reach all below
// its start paths.
std::optional<FindNarrowing> plain_conjunction(const std::vector<Word>& ws, std::size_t from) {
  FindNarrowing n;
  bool removing = false;
  for (std::size_t j = from; j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (t == "-a" || t == "-and") continue;
    if (const auto* narrowing = only_narrowing(t)) {
      // (a value the shell splits or expands to several names could hand
      // find operators of its own)
      if (narrowing->second && (++j >= ws.size() || !as_handed(ws[j]) || ws[j].glob))
        return std::nullopt;
      continue;
    }
    if (t == "-delete") {
      removing = true;
      continue;
    }
    if (text::one_of(t, {"-exec", "-execdir", "-ok", "-okdir"})) {
      std::size_t end = j + 1;
      while (end < ws.size() && ws[end].text != ";" && ws[end].text != "+") ++end;
      // "+" ends the command only right after "{}"
      if (end >= ws.size() || (ws[end].text == "+" && ws[end - 1].text != "{}"))
        return std::nullopt;
      const std::optional<bool> recursive = removal_of_found(ws, j + 1, end);
      if (!recursive) return std::nullopt;
      n.below = n.below || *recursive;
      removing = true;
      j = end;
      continue;
    }
    // the others take a value
    if (j + 1 >= ws.size()) return std::nullopt;
    const Word& value = ws[++j];
    if (t == "-maxdepth" || t == "-mindepth") {
      const std::optional<std::size_t> bound = depth_bound(value);
      if (!bound) return std::nullopt;
      (t == "-maxdepth" ? n.max_depth : n.min_depth) = *bound;
    } else if (t == "-type") {
      if (!as_handed(value) || value.text.size() != 1 ||
          std::string_view("fdl").find(value.text[0]) == std::string_view::npos)
        return std::nullopt;
      // "-type f -type d" matches nothing; left to the whole start path
      if (!removing && !n.types.empty() && n.types != value.text) return std::nullopt;
      if (!removing) n.types = value.text;
    } else if (const std::optional<FindTest::Kind> kind = name_test(t)) {
      if (!as_handed(value)) return std::nullopt;
      const FindTest test = find_test(*kind, value.text);
      if (locale_decides(test)) return std::nullopt;
      if (!removing) n.tests.push_back(test);
    } else {
      return std::nullopt;
    }
  }
  return n;
}

}  // namespace

// (which changes what -type sees, and where find goes from a start path
// that is a link)
bool follows_links(const std::vector<Word>& ws, std::size_t from) {
  for (std::size_t j = from; j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (t == "-L" || t == "-H") return true;
    if (t == "-D") {
      ++j;
    } else if (t != "-P" && !t.starts_with("-O")) {
      return false;
    }
  }
  return false;
}

// The part of `w` from its character `from` on, as a word of its own.
Word tail_word(const Word& w, std::size_t from) {
  Word x;
  x.text = w.text.substr(std::min(from, w.text.size()));
  x.pattern = x.text;
  x.begin = w.begin + from;
  return x;
}

// How many of the words after one of find's expression words are its
// arguments ("-name PATTERN", "-fprintf FILE FORMAT"); 0 for the others.
int find_primary_values(std::string_view w) {
  if (w == "-fprintf") return 2;
  // -newerXY, X and Y each a letter of a, B, c, m or t
  if (w.size() == 8 && w.starts_with("-newer") &&
      std::string_view("aBcmt").find(w[6]) != std::string_view::npos &&
      std::string_view("aBcmt").find(w[7]) != std::string_view::npos)
    return 1;
  return text::one_of(
             w, {"-amin",   "-anewer",      "-atime",     "-cmin",      "-cnewer",   "-context",
                 "-ctime",  "-files0-from", "-fls",       "-fprint",    "-fprint0",  "-fstype",
                 "-gid",    "-group",       "-ilname",    "-iname",     "-inum",     "-ipath",
                 "-iregex", "-iwholename",  "-links",     "-lname",     "-maxdepth", "-mindepth",
                 "-mmin",   "-mtime",       "-name",      "-newer",     "-path",     "-perm",
                 "-printf", "-regex",       "-regextype", "-samefile",  "-size",     "-type",
                 "-uid",    "-used",        "-user",      "-wholename", "-xtype"})
             ? 1
             : 0;
}

// find's start paths from ws[from] on; returns where its expression
// starts.
std::size_t find_starts(const std::vector<Word>& ws, std::size_t from,
                        std::vector<std::size_t>& starts) {
  std::size_t j = from;
  bool leading = true;
  for (; j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (leading && (t == "-H" || t == "-L" || t == "-P" || t.starts_with("-O"))) continue;
    if (leading && t == "-D") {
      ++j;
      continue;
    }
    if (t.empty()) continue;
    if (t[0] == '-' || t[0] == '(' || t[0] == '!' || t[0] == ')' || t[0] == ',') break;
    leading = false;
    starts.push_back(j);
  }
  return j;
}

bool listed(std::string_view list, std::string_view opt) {
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(' '), list.size());
    if (list.substr(0, end) == opt) return true;
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

bool takes_value(const VerbRow& row, std::string_view opt) {
  if (opt.size() == 2 && opt[0] == '-' && opt[1] != '-')
    return row.value_letters.find(opt[1]) != std::string_view::npos;
  return opt.starts_with("--") && listed(row.value_longs, opt);
}

// The value of a verb's option `letter` or `long_name` among its option
// words from ws[from] on: "-t DIR", "-vtDIR", "--target-directory DIR" or
// "--target-directory=DIR".
std::optional<Word> option_value(const std::vector<Word>& ws, std::size_t from, const VerbRow& row,
                                 char letter, std::string_view long_name) {
  for (std::size_t j = from; j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (t == "--") break;
    if (t.size() < 2 || t[0] != '-') continue;
    if (t[1] == '-') {
      const std::size_t eq = t.find('=');
      const std::string_view name = std::string_view(t).substr(0, eq);
      if (name == long_name) {
        if (eq != std::string::npos) return tail_word(ws[j], eq + 1);
        return j + 1 < ws.size() ? std::optional<Word>(ws[j + 1]) : std::nullopt;
      }
      if (eq == std::string::npos && listed(row.value_longs, name)) ++j;
      continue;
    }
    for (std::size_t c = 1; c < t.size(); ++c) {
      if (row.value_letters.find(t[c]) == std::string_view::npos) continue;
      if (t[c] == letter) {
        if (c + 1 < t.size()) return tail_word(ws[j], c + 1);
        return j + 1 < ws.size() ? std::optional<Word>(ws[j + 1]) : std::nullopt;
      }
      if (c + 1 == t.size()) ++j;
      break;
    }
  }
  return std::nullopt;
}

void Reader::raise(Strength s) {
  if (s == Strength::Hard) run_.out.hard = true;
  if (s == Strength::Soft) run_.out.soft = true;
}

// Whether the verb has operands: words after it, or names xargs hands it.
bool Reader::has_operands(const Call& c) const { return c.args() < c.words.size() || names_fed_; }

// The operands of a verb from ws[from] on: options (also after the
// operands, as GNU tools read them) and their values left out; first the
// paths below which the names xargs adds lie (`names_too`).
void Reader::operands(const std::vector<Word>& ws, std::size_t from, const VerbRow& row,
                      bool names_too, bool state) {
  // (the names lie below each start path, through it where find follows
  // one that is a link)
  if (names_fed_ && names_too)
    taking_links(names_fed_->follows ? std::max(last_link_, LastLink::ToDirectory) : last_link_,
                 [&] {
                   for (const Word& w : names_fed_->listed) target_word(w, state);
                 });
  bool options_done = false;
  for (std::size_t j = from; j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (!options_done && t == "--") {
      options_done = true;
    } else if (!options_done && t.size() > 1 && t[0] == '-') {
      if (takes_value(row, t)) ++j;
    } else if (!t.empty() || ws[j].lead != Lead::None) {
      target_word(ws[j], state);
    }
  }
}

// rm: hard with an option that makes it recursive or forced.
Effect Reader::rm(const Call& c) {
  if (!has_operands(c)) return {};
  raise(c.row.strength);
  if (rm_is_hard(c.words, c.args())) run_.out.hard = true;
  // (a link it is given goes, not what it leads to)
  if (c.as_written)
    taking_links(LastLink::Itself, [&] { operands(c.words, c.args(), c.row, true); });
  return {};
}

// unlink, truncate, shred: what they are given, they destroy (unlink a
// link itself, the others what it leads to).
Effect Reader::destroys_operands(const Call& c) {
  if (!has_operands(c)) return {};
  raise(c.row.strength);
  if (c.as_written)
    taking_links(c.row.name == "unlink" ? LastLink::Itself : last_link_,
                 [&] { operands(c.words, c.args(), c.row, true); });
  return {};
}

// dd: "of=FILE" is overwritten; from an input of nothing but zeros, noise
// or emptiness, outright.
Effect Reader::dd(const Call& c) {
  const std::vector<Word>& ws = c.words;
  bool of = false;
  for (std::size_t j = c.args(); j < ws.size(); ++j) {
    const std::string_view t = ws[j].text;
    if (ascii_istarts(t, "if=")) {
      const std::string_view in = t.substr(3);
      if (ascii_iequals(in, "/dev/zero") || ascii_iequals(in, "/dev/urandom") ||
          ascii_iequals(in, "/dev/random") || ascii_iequals(in, "/dev/null"))
        run_.out.hard = true;
    } else if (t.size() > 3 && t.starts_with("of=")) {
      of = true;
    }
  }
  if (of && !run_.out.hard) raise(c.row.strength);
  if (!c.as_written) return {};
  for (std::size_t j = c.args(); j < ws.size(); ++j)
    if (ws[j].text.size() > 3 && ws[j].text.starts_with("of=")) {
      Word w = ws[j];
      w.text.erase(0, 3);
      w.pattern.erase(0, w.pattern.find('=') + 1);
      w.begin += 3;
      target_word(w);
    }
  return {};
}

// tee overwrites its files unless it appends; it writes to them either way.
Effect Reader::tee(const Call& c) {
  const std::vector<Word>& ws = c.words;
  bool any = false, append = false;
  for (std::size_t j = c.args(); j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (t == "--") {
      any = any || j + 1 < ws.size();
      break;
    }
    if (t.size() > 2 && t[0] == '-' && t[1] == '-') {
      if (std::string_view("--append").starts_with(t)) append = true;
    } else if (t.size() > 1 && t[0] == '-') {
      if (t.find('a') != std::string::npos) append = true;
    } else {
      any = true;
    }
  }
  if (!any) return {};
  if (!append) raise(c.row.strength);
  if (c.as_written) operands(ws, c.args(), c.row, false, append);
  return {};
}

// chmod, chown, chgrp, chattr: every operand (the mode or owner too, which
// names no file of the guard's) is a file whose permissions, owner or
// attributes change.
Effect Reader::changes_operands(const Call& c) {
  if (c.as_written) operands(c.words, c.args(), c.row, true, true);
  return {};
}

// mv: what it moves and where to.
Effect Reader::moves(const Call& c) {
  if (!c.as_written) return {};
  operands(c.words, c.args(), c.row, true, true);
  if (auto dir = option_value(c.words, c.args(), c.row, 't', "--target-directory"))
    target_word(*dir, true);
  return {};
}

// What the options of cp, ln, install or rsync say, and which of its words
// are its operands.
struct CopyOptions {
  std::vector<std::size_t> ops;
  std::size_t sources = 0;    // how many of ops are sources (the rest: the destination)
  bool no_directory = false;  // -T: the destination is no directory
  bool makes_dirs = false;    // install -d
  bool symbolic = false;      // ln -s
  bool cp_links = false;      // cp -l: hard links, as ln makes them
  // it can replace a directory of its destination or write into one (see
  // CopySource)
  bool reaches_directories = false;
  // rsync: it deletes what its sources lack from its destination
  // (--delete and its kinds), and excluded names too (--delete-excluded);
  // it removes the files it sent (--remove-source-files)
  bool deletes = false;
  bool deletes_excluded = false;
  // rsync: it removes a directory, however full, that stands where its
  // source holds something else (--force, the last of it and --no-force,
  // and every deleting option, which --no-force does not undo)
  bool forces = false;
  bool removes_sources = false;
  // rsync -n, --dry-run, --list-only: it writes nothing, it reads
  bool dry_run = false;
  // rsync's last --max-delete is 0 or less: it deletes nothing, and makes
  // no way for what it sends
  bool deletes_none = false;
  // what of its destination it writes (see CopySource): cp -n, --no-clobber
  // and --update=none (cp_clobber); rsync --ignore-existing, which with
  // --existing besides writes nothing
  CopySource::Writes writes = CopySource::Writes::Everything;
  bool ignores_existing = false;
  bool creates_nothing = false;
  // rsync -R: a source lands at its own path below the destination
  bool relative = false;
  // rsync: the links of its sources it sends as what they lead to (see
  // SyncDeletion)
  bool follows_links = false;
  bool follows_dir_links = false;
  bool follows_unsafe_links = false;
  // rsync's filter rules as far as they are read: the names an exact
  // exclude or protect rule names, and whether a rule that may take either
  // back (an include, a merge file, a clear, a risk) is among them
  std::vector<std::string> excluded;
  std::vector<std::string> protected_names;
  bool filters_unread = false;
};

namespace {

// Whether an option word of cp makes it copy directories: -r, -R or -a in
// any cluster, --recursive, --archive or an abbreviation of them.
bool cp_recursive(std::string_view t, const VerbRow& row) {
  if (t[1] == '-') {
    auto abbreviates = [&](std::string_view full) {
      return t.size() > 2 && full.starts_with(t.substr(0, t.find('=')));
    };
    return abbreviates("--recursive") || abbreviates("--archive");
  }
  return cluster_gives(t, row, 'r') || cluster_gives(t, row, 'R') || cluster_gives(t, row, 'a');
}

// A pattern of rsync's that names one entry exactly: a name, with no
// wildcard, no slash (a slash anchors it or limits it to directories) and
// no escape.
bool exact_name(std::string_view pattern) {
  return !pattern.empty() && pattern != "." && pattern != ".." &&
         pattern.find_first_of("*?[/\\") == std::string_view::npos;
}

// One of rsync's filter rules ("- NAME", "exclude NAME", "P NAME",
// "protect NAME"; a space or an underscore after the rule's name). An
// exclude or protect rule of an exact name is kept; one of another pattern
// or with modifiers only keeps more, and is passed over; a hide rule keeps
// nothing from deletion. Any other rule can take an exclusion back (an
// include, a show, a risk, a clear, a merge file): none is read then.
void filter_rule(std::string_view rule, CopyOptions& o) {
  const std::size_t cut = rule.find_first_of(" _");
  const std::string_view kind = rule.substr(0, cut);
  const std::string_view pattern =
      cut == std::string_view::npos ? std::string_view() : rule.substr(cut + 1);
  const bool exclude = kind == "-" || kind == "exclude";
  const bool protect = kind == "P" || kind == "protect";
  if (exclude || protect) {
    if (exact_name(pattern)) (exclude ? o.excluded : o.protected_names).emplace_back(pattern);
    return;
  }
  const std::string_view base = kind.substr(0, kind.find(','));
  if (base == "-" || base == "exclude" || base == "P" || base == "protect" || base == "H" ||
      base == "hide")
    return;
  o.filters_unread = true;
}

// The value of rsync's --exclude: an exact name is kept; "!" clears the
// rules before it; "+ " and "- " in front make it a rule of that kind (an
// include takes an exclusion back).
void exclude_value(std::string_view value, CopyOptions& o) {
  if (value == "!") {
    o.filters_unread = true;
  } else if (value.starts_with("+ ") || value.starts_with("- ")) {
    filter_rule(value, o);
  } else if (exact_name(value)) {
    o.excluded.emplace_back(value);
  }
}

// Whether rsync's --max-delete with the value `value` deletes nothing: a
// count of 0 or less, read as C reads a number of any base ("00", "0x0",
// " -1"), but the least int, which stands for no limit. A value rsync does
// not take ends it before it writes; it counts as deleting all the same.
bool deletes_none(std::string_view value) {
  const std::string v(value);
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || n < INT_MIN || n > INT_MAX) return false;
  return n <= 0 && n != INT_MIN;
}

// One option word `t` of rsync, with its value when it takes one (the next
// word, or what follows "=" or the letter of a cluster that takes it). rsync
// takes no abbreviation of a long option.
void rsync_option(std::string_view t, std::optional<std::string_view> value, const VerbRow& row,
                  CopyOptions& o) {
  const bool long_option = t[1] == '-';
  const std::string_view name = long_option ? t.substr(0, t.find('=')) : t;
  auto letter = [&](char l) { return !long_option && cluster_gives(t, row, l); };
  if (text::one_of(name, {"--del", "--delete", "--delete-before", "--delete-during",
                          "--delete-delay", "--delete-after", "--delete-missing-args"}))
    o.deletes = true;
  if (name == "--delete-excluded") o.deletes = o.deletes_excluded = true;
  if (name == "--force" || name == "--no-force") o.forces = name == "--force";
  if (name == "--remove-source-files" || name == "--remove-sent-files") o.removes_sources = true;
  if (name == "--dry-run" || name == "--list-only" || letter('n')) o.dry_run = true;
  if (name == "--relative" || letter('R')) o.relative = true;
  if (name == "--no-relative" || name == "--no-R") o.relative = false;
  if (name == "--copy-links" || letter('L')) o.follows_links = true;
  if (name == "--copy-dirlinks" || letter('k')) o.follows_dir_links = true;
  if (name == "--copy-unsafe-links") o.follows_unsafe_links = true;
  // the last --max-delete counts
  if (name == "--max-delete" && value) o.deletes_none = deletes_none(*value);
  if (name == "--ignore-existing") o.ignores_existing = true;
  if (name == "--existing" || name == "--ignore-non-existing") o.creates_nothing = true;
  // a filter rule: "--filter RULE", "--filter=RULE", "-f RULE", "-fRULE"
  const std::size_t v =
      long_option ? std::string_view::npos : t.find_first_of(row.value_letters, 1);
  std::optional<std::string_view> rule;
  if (name == "--filter") {
    rule = value;
  } else if (v != std::string_view::npos && t[v] == 'f') {
    rule = v + 1 < t.size() ? std::optional(t.substr(v + 1)) : value;
  }
  if (name == "--exclude" && value) {
    exclude_value(*value, o);
  } else if (rule) {
    filter_rule(*rule, o);
  } else if (text::one_of(name, {"--include", "--include-from", "--exclude-from", "--filter-from",
                                 "--cvs-exclude"}) ||
             letter('F') || letter('C')) {
    o.filters_unread = true;
  }
}

// How cp treats an entry that stands where it writes, as its options so
// far say: it replaces it (under -i after asking, and a "yes" may answer),
// keeps it (-n, which a later --update leaves as it is, and a later -i
// undoes), or skips it (--update=none, none-fail).
enum class Clobber : std::uint8_t { Replaces, Keeps, Skips };

// cp's option word `t` (in the order given) on `c`: -n and -i in a
// cluster, --no-clobber, --interactive, --update=WHEN, or an abbreviation
// of them that cp takes.
void cp_clobber(std::string_view t, const VerbRow& row, Clobber& c) {
  if (t[1] != '-') {
    const std::size_t end = std::min(t.find_first_of(row.value_letters, 1), t.size());
    for (const char l : t.substr(1, end - 1))
      if (l == 'n' || l == 'i') c = l == 'n' ? Clobber::Keeps : Clobber::Replaces;
    return;
  }
  const std::size_t eq = t.find('=');
  const std::string_view name = t.substr(0, eq);
  auto abbreviates = [&](std::string_view full, std::size_t least) {
    return name.size() >= least && full.starts_with(name);
  };
  if (abbreviates("--no-clobber", 6)) {
    c = Clobber::Keeps;
  } else if (abbreviates("--interactive", 3)) {
    c = Clobber::Replaces;
  } else if (abbreviates("--update", 3) && eq != std::string_view::npos && c != Clobber::Keeps) {
    const std::string_view when = t.substr(eq + 1);
    c = when == "none" || (when.size() > 4 && std::string_view("none-fail").starts_with(when))
            ? Clobber::Skips
            : Clobber::Replaces;
  }
}

CopyOptions copy_options(const Call& c) {
  const std::vector<Word>& ws = c.words;
  const bool rsync = c.row.name == "rsync";
  CopyOptions o;
  o.reaches_directories = rsync;
  Clobber clobber = Clobber::Replaces;
  bool options_done = false;
  for (std::size_t j = c.args(); j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (!options_done && t == "--") {
      options_done = true;
    } else if (!options_done && t.size() > 1 && t[0] == '-') {
      const bool long_option = t[1] == '-';
      if (!rsync &&
          (long_option
               ? t.size() > 5 &&
                     std::string_view("--no-target-directory").starts_with(t.substr(0, t.find('=')))
               : cluster_gives(t, c.row, 'T')))
        o.no_directory = true;
      if (long_option ? t.size() > 3 && std::string_view("--symbolic").starts_with(t)
                      : cluster_gives(t, c.row, 's'))
        o.symbolic = true;
      if (c.row.name == "cp" && (t == "--link" || cluster_gives(t, c.row, 'l'))) o.cp_links = true;
      if (c.row.name == "install" && (t == "--directory" || cluster_gives(t, c.row, 'd')))
        o.makes_dirs = true;
      if (c.row.name == "cp" && cp_recursive(t, c.row)) o.reaches_directories = true;
      if (c.row.name == "cp") cp_clobber(t, c.row, clobber);
      // the first letter of a cluster that takes a value takes the rest, or
      // the next word
      const std::size_t v =
          long_option ? std::string::npos : t.find_first_of(c.row.value_letters, 1);
      const bool value_next =
          takes_value(c.row, t) || (v != std::string::npos && v + 1 == t.size());
      if (rsync) {
        std::optional<std::string_view> value;
        if (const std::size_t eq = t.find('='); long_option && eq != std::string::npos) {
          value = std::string_view(t).substr(eq + 1);
        } else if (value_next && j + 1 < ws.size()) {
          value = ws[j + 1].text;
        }
        rsync_option(t, value, c.row, o);
      }
      if (value_next) ++j;
    } else if (!t.empty() || ws[j].lead != Lead::None) {
      o.ops.push_back(j);
    }
  }
  if (o.filters_unread) {
    o.excluded.clear();
    o.protected_names.clear();
  }
  o.forces = o.forces || o.deletes;
  if (o.deletes_none) o.deletes = o.deletes_excluded = o.forces = false;
  if (clobber != Clobber::Replaces) o.writes = CopySource::Writes::Lacked;
  if (o.ignores_existing)
    o.writes = o.creates_nothing ? CopySource::Writes::Nothing : CopySource::Writes::Lacked;
  return o;
}

// Whether an rsync operand names a file of another host ("host:dir/",
// "user@host::module", "rsync://host/..."): a colon before any slash.
bool remote(std::string_view operand) {
  const std::size_t colon = operand.find(':');
  return colon != std::string_view::npos &&
         operand.substr(0, colon).find('/') == std::string_view::npos;
}

// Whether a copy's source word stands for a directory's entries: "DIR/."
// and "." (with trailing slashes too: "DIR/./", "./"), and for rsync any
// source that ends with a slash.
bool copies_contents(std::string_view t, bool rsync) {
  if (rsync && t.ends_with('/')) return true;
  const std::string_view s = text::rstrip_chars(t, "/");
  return s == "." || s.ends_with("/.");
}

// The path rsync -R gives the source word `w` below its destination, as
// its text and its pattern: from after its first "/./", else all of it,
// without its empty and "." components (a leading "/" or "./", trailing
// slashes). None where the guard cannot form it: a word only the shell
// names there, one of more words than the reader expands, another host's,
// one whose lead ("~") it would expand, a pattern, a "..".
std::optional<std::pair<std::string, std::string>> relative_path(const Word& w) {
  if (w.wide || remote(w.text)) return std::nullopt;
  std::string_view text = w.text, pattern = w.pattern;
  if (const std::size_t dot = text.find("/./"); dot != std::string_view::npos) {
    text.remove_prefix(dot + 3);
    pattern.remove_prefix(pattern.find("/./") + 3);
  } else if (w.lead != Lead::None) {
    return std::nullopt;
  }
  if (text.find_first_of("$`") != std::string_view::npos || (w.glob && has_unescaped_glob(pattern)))
    return std::nullopt;
  std::pair<std::string, std::string> out;
  while (!text.empty()) {
    const std::size_t t_end = std::min(text.find('/'), text.size());
    const std::size_t p_end = std::min(pattern.find('/'), pattern.size());
    const std::string_view c = text.substr(0, t_end);
    if (c == "..") return std::nullopt;
    if (!c.empty() && c != ".") {
      if (!out.first.empty()) {
        out.first += '/';
        out.second += '/';
      }
      out.first += c;
      out.second += pattern.substr(0, p_end);
    }
    text.remove_prefix(std::min(t_end + 1, text.size()));
    pattern.remove_prefix(std::min(p_end + 1, pattern.size()));
  }
  return out;
}

// The word `w` with "/" and `name` after it (as its text and its pattern).
Word below_word(const Word& w, std::string_view name, std::string_view pattern, bool glob) {
  Word x = w;
  if (!x.text.ends_with('/')) {
    x.text += '/';
    x.pattern += '/';
  }
  x.text += name;
  x.pattern += pattern;
  x.glob = x.glob || glob;
  return x;
}

}  // namespace

// cp, ln, install, rsync: what they write is their destination, or, when
// it is a directory, the entries of their sources' names in it ("cp a/x
// d/" writes d/x; a source whose contents are copied, "rsync -a src/ d",
// "cp -r src/. d" or "cp -rT src d", any entry of d). An entry that is a
// pattern ("d/*", "d/.*") carries its source (Recognition's copy_sources),
// which the guard looks the names of its state up in; one fed names on
// standard input has none. "install -d" makes each operand; "ln FILE"
// links FILE's name in the directory it runs in. rsync's deleting options
// remove what each source lacks from the directory it lands in, a target
// narrowed to that; --remove-source-files moves what it sends. A
// destination or a source the shell may hand as its text (each_reading)
// is each of them in turn.
Effect Reader::copies_into(const Call& c) {
  const std::vector<Word>& ws = c.words;
  const bool rsync = c.row.name == "rsync";
  CopyOptions opts = copy_options(c);
  if (opts.dry_run) return {};
  if (opts.forces) run_.out.hard = true;
  if (!c.as_written) return {};
  const auto& ops = opts.ops;
  if (opts.makes_dirs) {
    for (std::size_t j : ops) target_word(ws[j], true);
    return {};
  }
  std::optional<Word> dest = option_value(ws, c.args(), c.row, 't', "--target-directory");
  opts.sources = ops.size();
  if (!dest && ops.size() == 1 && c.row.name == "ln") {
    Word here;
    here.text = here.pattern = ".";
    here.begin = ws[c.at].begin;
    dest = here;
  } else if (!dest && !ops.empty() && (ops.size() > 1 || !names_fed_)) {
    dest = ws[ops.back()];
    --opts.sources;
  }
  // A hard link is its source's file under another name: what is written
  // through it reaches the source.
  if ((c.row.name == "ln" && !opts.symbolic) || opts.cp_links)
    for (std::size_t o = 0; o < opts.sources; ++o) target_word(ws[ops[o]], true);
  if (rsync && opts.removes_sources) sent_and_removed(c, opts);
  if (!dest || (rsync && remote(dest->text))) return {};
  const bool into =
      opts.relative ||
      (!opts.no_directory && (dest->wide || dest->text.ends_with('/') || names_directory(*dest)));
  each_reading(*dest, [&](const Word& d) { copies_onto(c, opts, d, into); });
  return {};
}

// What a copy writes onto `dest`, one reading of its destination (a
// directory when `into`), from each reading of each source.
void Reader::copies_onto(const Call& c, const CopyOptions& o, const Word& dest, bool into) {
  const std::vector<Word>& ws = c.words;
  const bool rsync = c.row.name == "rsync";
  if (!into) {
    // (one that writes only what is lacked keeps what stands there, and
    // goes into a directory: its source decides)
    if (o.writes != CopySource::Writes::Everything && o.sources == 1)
      each_reading(ws[o.ops[0]], [&](const Word& src) {
        target_reading(dest, true, copy_source(src, false, o, rsync));
      });
    else
      target_reading(dest, true);
    // cp -rT DIR DEST: DIR's entries land in DEST
    if (o.no_directory && o.reaches_directories)
      for (std::size_t k = 0; k < o.sources; ++k)
        each_reading(ws[o.ops[k]], [&](const Word& src) {
          copied_entries(dest, copy_source(src, true, o, rsync));
        });
    if (!rsync || !o.forces) return;
  }
  if (names_fed_) copied_entries(dest, NO_SOURCE);
  for (std::size_t k = 0; k < o.sources; ++k)
    each_reading(ws[o.ops[k]], [&](const Word& src) { copy_lands(c, o, src, dest, into); });
}

// What rsync sends and then removes is moved, as mv moves it: the source,
// or the entries of one whose contents it sends.
void Reader::sent_and_removed(const Call& c, const CopyOptions& o) {
  for (std::size_t k = 0; k < o.sources; ++k) {
    const Word& src = c.words[o.ops[k]];
    if (remote(src.text)) continue;
    if (copies_contents(src.text, true)) {
      each_reading(src, [&](const Word& read) {
        target_reading(below_word(read, "*", "*", true), true);
        target_reading(below_word(read, ".*", ".*", true), true);
      });
    } else {
      target_word(src, true);
    }
  }
}

// The source word `src`, spelled as a target is, among the run's copy
// sources; one the guard cannot look in (another host's, one only the
// shell can name, a relative one under a cd the reader could not place or
// below an OLDPWD or an entry of the stack it could not, one of more words
// than it expands) holds every name.
std::uint32_t Reader::copy_source(const Word& src, bool contents, const CopyOptions& o,
                                  bool rsync) {
  if (run_.targets_muted) return NO_SOURCE;
  CopySource from;
  from.contents = contents;
  from.reaches_directories = o.reaches_directories;
  from.excluded = o.excluded;
  from.writes = o.writes;
  const Word w = with_lead(src);
  std::optional<Target> t;
  if (!(rsync && remote(src.text))) t = as_target(w);
  from.unknown = !t || src.wide || only_the_shell_names(w) ||
                 (run_.dirs->unplaced && w.lead == Lead::None && !w.text.starts_with('/') &&
                  !named_at_base_alone(w, *t)) ||
                 (kept(w) && kept(w)->unplaced);
  if (t) {
    from.path = std::move(t->path);
    from.pattern = t->pattern;
  }
  auto& sources = run_.out.copy_sources;
  sources.push_back(std::move(from));
  return static_cast<std::uint32_t>(sources.size() - 1);
}

// Whether the relative source `w` (read as `t` from `base`) names an entry
// at `base` alone of the places the shell may stand in after a cd to the
// top of the work tree: from any other the copy finds no source and
// copies nothing, so what it writes there is what `t` holds. A pattern, or
// a ".." the shell takes through links, may name something from each.
bool Reader::named_at_base_alone(const Word& w, const Target& t) {
  if (run_.dirs->also.empty() || t.pattern || w.text.find("..") != std::string::npos)
    return false;
  for (const std::string& dir : run_.dirs->also) {
    const std::optional<Target> other = as_target(w, dir);
    struct stat st;
    if (!other || ::lstat(other->path.c_str(), &st) == 0 || errno != ENOENT) return false;
  }
  return true;
}

// rsync --delete: the directory `where` a source lands in loses what the
// source (`from`) lacks, and what stands where the source holds another
// kind of entry; with --force alone, only the latter. `depth` components
// name it in rsync's list of files. A directory only the shell can name
// ("$D"/) could be any: it loses every file the guard knows of, whatever
// the source holds.
void Reader::sync_deletion(const Word& where, std::uint32_t from, const CopyOptions& o,
                           std::size_t depth) {
  if (!o.forces || from == NO_SOURCE) return;
  if (only_the_shell_names(with_lead(where))) {
    add_target(with_lead(where), false, NO_SOURCE, NOT_NARROWED, Target::Reach::Anywhere);
    return;
  }
  SyncDeletion d;
  d.source = run_.out.copy_sources[from];
  d.source.contents = true;
  d.keeps_lacked = !o.deletes;
  if (!o.deletes_excluded) {
    d.kept = o.excluded;
    d.protected_names = o.protected_names;
  }
  d.follows_links = o.follows_links;
  d.follows_dir_links = o.follows_dir_links;
  d.follows_unsafe_links = o.follows_unsafe_links;
  d.depth = depth;
  run_.out.narrowings.emplace_back(std::move(d));
  // (rsync goes on into a directory a link there leads to, with or without
  // a trailing slash)
  taking_links(LastLink::ToDirectory, [&] {
    target_reading(where, false, NO_SOURCE,
                   static_cast<std::uint32_t>(run_.out.narrowings.size() - 1));
  });
}

// Any entry of the directory `dest`, from the source `from`.
void Reader::copied_entries(const Word& dest, std::uint32_t from) {
  target_reading(below_word(dest, "*", "*", true), true, from);
  target_reading(below_word(dest, ".*", ".*", true), true, from);
}

// rsync -R: a source lands at its own path below the destination `dest`
// (relative_path): its contents there, for one with a trailing slash, else
// its entry of that path. Where the guard cannot form the path, the copy
// may write any entry of the destination from a source it cannot look in,
// and a sync that deletes, or forces its way, may remove any.
void Reader::relative_lands(const Word& src, const Word& dest, const CopyOptions& o) {
  const auto rel = relative_path(with_lead(src));
  if (!rel) {
    const std::uint32_t from = copy_source(src, true, o, true);
    if (from != NO_SOURCE) run_.out.copy_sources[from].unknown = true;
    copied_entries(dest, from);
    if (o.forces) {
      target_reading(below_word(dest, "*", "*", true));
      target_reading(below_word(dest, ".*", ".*", true));
    }
    return;
  }
  const Word place = rel->first.empty() ? dest : below_word(dest, rel->first, rel->second, false);
  const std::size_t depth =
      rel->first.empty() ? 0 : std::count(rel->first.begin(), rel->first.end(), '/') + 1;
  if (copies_contents(src.text, true)) {
    const std::uint32_t from = copy_source(src, true, o, true);
    copied_entries(place, from);
    sync_deletion(place, from, o, depth);
  } else {
    const std::uint32_t from = copy_source(src, false, o, true);
    target_reading(place, true, from);
    sync_deletion(place, o.forces ? from : NO_SOURCE, o, depth);
  }
}

// Where one source of a copy lands in its destination `dest` (a directory
// when `into`): its contents, its entry by its last component, or the
// entries a pattern of sources matches; and what a sync that deletes, or
// forces its way, removes there.
void Reader::copy_lands(const Call& c, const CopyOptions& o, const Word& src, const Word& dest,
                        bool into) {
  const bool rsync = c.row.name == "rsync";
  if (o.relative) {
    relative_lands(src, dest, o);
    return;
  }
  const std::string& t = src.text;
  const bool contents = src.wide || copies_contents(t, rsync);
  if (!into) {  // rsync onto what is not yet a directory
    sync_deletion(dest, copy_source(src, true, o, rsync), o, contents ? 0 : 1);
    return;
  }
  if (contents) {
    const std::uint32_t from = copy_source(src, true, o, rsync);
    copied_entries(dest, from);  // its contents
    sync_deletion(dest, from, o, 0);
    return;
  }
  // its last component, trailing slashes aside
  auto base_name = [](std::string_view p) {
    return fs::after_last_slash(text::rstrip_chars(p, "/"));
  };
  const std::string_view pattern = base_name(src.pattern);
  const bool glob = src.glob && has_unescaped_glob(pattern);
  // the entry is the source itself, a directory of it where the copy goes
  // into directories: what it writes below the entry, the source holds at
  // the same place ("cp -r bk/proj ../" writes proj/.tandrel from a
  // bk/proj that holds one); and what a copy that writes only what is
  // lacked finds there decides whether it writes at all
  const std::uint32_t from =
      glob || o.reaches_directories || o.writes != CopySource::Writes::Everything
          ? copy_source(src, false, o, rsync)
          : NO_SOURCE;
  const Word entry = below_word(dest, base_name(t), pattern, glob);
  target_reading(entry, true, from);
  // (below each directory a pattern of sources matches it lacks all: its
  // source is a pattern, whose entries are not looked up)
  sync_deletion(entry, from, o, 1);
}

// mkfs and mkfs.*: every operand that is no option's value names a device.
Effect Reader::mkfs(const Call& c) {
  raise(c.row.strength);
  if (c.as_written) operands(c.words, c.args(), c.row, false);
  return {};
}

Effect Reader::colon(const Call&) { return {true, false}; }

// The guard's own recorder: "--record" or an abbreviation its parser takes.
Effect Reader::recorder(const Call& c) {
  for (std::size_t j = c.args(); j < c.words.size(); ++j)
    if (c.words[j].text.size() >= 3 && std::string_view("--record").starts_with(c.words[j].text))
      run_.out.runs_recorder = true;
  return {};
}

// find: its start paths (none: ".") are the targets of a find that
// deletes, by -delete or by running a command that destroys what it finds;
// narrowed to what its expression can reach when it is a plain conjunction
// (plain_conjunction).
Effect Reader::find(const Call& c) {
  const std::vector<Word>& ws = c.words;
  const std::size_t from = c.args();
  std::vector<std::size_t> starts;
  std::size_t j = find_starts(ws, from, starts);
  const std::size_t expression = j;
  bool hard = false, soft = false, opens = false;
  for (; j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (const int values = find_primary_values(t)) {
      j += static_cast<std::size_t>(values);  // "-name -delete" matches a name
    } else if (ascii_istarts(t, "-delete")) {
      hard = true;
    } else if (text::one_of(t, {"-exec", "-execdir", "-ok", "-okdir"}) && j + 1 < ws.size()) {
      std::size_t end = j + 1;
      while (end < ws.size() && ws[end].text != ";" && ws[end].text != "+") ++end;
      // the command it runs, read as a command of its own (its own
      // operands are what find found)
      SimpleCommand run;
      run.words.assign(ws.begin() + static_cast<std::ptrdiff_t>(j + 1),
                       ws.begin() + static_cast<std::ptrdiff_t>(end));
      const bool was_hard = run_.out.hard, was_soft = run_.out.soft;
      run_.out.hard = run_.out.soft = false;
      auto outer_dirs = run_.dirs;
      ++run_.targets_muted;
      analyse(run);
      --run_.targets_muted;
      run_.dirs = std::move(outer_dirs);
      hard = hard || run_.out.hard;
      soft = soft || run_.out.soft;
      run_.out.hard = was_hard;
      run_.out.soft = was_soft;
      // (what it hands a command other than rm or unlink, a link too, may be
      // opened through: shred, truncate)
      opens = opens || !text::one_of(fs::after_last_slash(ws[j + 1].text), {"rm", "unlink"});
      j = end;
    }
  }
  if (!hard && !soft) return {};
  if (hard) run_.out.hard = true;
  if (soft) run_.out.soft = true;
  if (!c.as_written) return {};
  std::optional<FindNarrowing> narrowing;
  if (!follows_links(ws, from) && !run_.targets_muted)
    narrowing = plain_conjunction(ws, expression);
  // a start path find is handed as it is read, with what the expression
  // removes below it; any other stands for all below it
  auto start = [&](const Word& read) {  // its lead found
    std::optional<std::string> handed;
    if (narrowing && as_handed(read) && !read.glob) {
      if (read.lead == Lead::None) handed = read.text;
      if ((read.lead == Lead::Tilde || read.lead == Lead::Home) && run_.home)
        handed = *run_.home + read.text;
    }
    if (!handed) {
      add_target(read);
      return;
    }
    auto& narrowings = run_.out.narrowings;
    narrowings.push_back(*narrowing);
    std::get<FindNarrowing>(narrowings.back()).start = std::move(*handed);
    const std::size_t found = run_.found.size();
    add_target(read, false, NO_SOURCE, static_cast<std::uint32_t>(narrowings.size() - 1));
    if (run_.found.size() == found) narrowings.pop_back();  // past the budget: no target
  };
  if (starts.empty()) {
    Word dot;
    dot.text = dot.pattern = ".";
    dot.begin = from > 0 ? ws[from - 1].begin : 0;
    start(dot);
  }
  // A start path that is a link is removed itself, unless find follows it
  // (-H, -L) where it leads to a directory, or a command it runs opens it.
  const LastLink link = opens                      ? LastLink::Followed
                        : follows_links(ws, from) ? LastLink::ToDirectory
                                                  : LastLink::Itself;
  taking_links(link, [&] {
    for (std::size_t s : starts) each_reading(with_lead(ws[s]), start);
  });
  return {};
}

// A shell: "-c STRING" (options may be clustered, as in "-ec" or
// "-eo pipefail -c") reads STRING as commands. True when it reads its
// commands from standard input: no operand, or "-s".
Effect Reader::shell(const Call& call) {
  const std::vector<Word>& ws = call.words;
  std::size_t j = call.args();
  bool c_seen = false, s_seen = false;
  for (; j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (t == "--" || t == "-") {
      ++j;
      break;
    }
    if (t.size() < 2 || (t[0] != '-' && t[0] != '+')) break;
    if (t[1] == '-') {  // a long option
      if (listed(call.row.value_longs, t)) ++j;
      continue;
    }
    std::size_t values = 0;
    for (std::size_t c = 1; c < t.size(); ++c) {
      if (call.row.value_letters.find(t[c]) != std::string_view::npos) {
        ++values;
      } else if (t[0] == '-' && t[c] == 'c') {
        c_seen = true;
      } else if (t[0] == '-' && t[c] == 's') {
        s_seen = true;
      }
    }
    j += values;
  }
  if (j >= ws.size()) return {false, !c_seen};
  if (!c_seen) return {false, s_seen};  // else a script file
  read_text(ws[j].text, subs_of(ws[j]), order_key(ws[j].begin), true);
  return {};
}

// eval: its words, joined by blanks, are read as commands of this shell.
Effect Reader::eval(const Call& c) {
  const std::vector<Word>& ws = c.words;
  const std::size_t from = c.args();
  if (from >= ws.size()) return {};
  read_words(ws, from, false);
  return {};
}

// at: the commands it runs later are those it reads from its input, as a
// shell reads them ("echo '...' | at now"), unless -f names their file or
// it lists (-l), shows (-c) or removes (-r, -d) jobs. Its options may
// stand after its time.
Effect Reader::at(const Call& c) {
  const std::vector<Word>& ws = c.words;
  for (std::size_t j = c.args(); j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (t == "--") break;
    if (t.size() < 2 || t[0] != '-') continue;
    for (std::size_t k = 1; k < t.size(); ++k) {
      if (std::string_view("flcrd").find(t[k]) != std::string_view::npos) return {};
      if (c.row.value_letters.find(t[k]) == std::string_view::npos) continue;
      if (k + 1 == t.size()) ++j;
      break;
    }
  }
  return {false, true};
}

}  // namespace mv::wardlet::detail
