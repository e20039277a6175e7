#include "wardlet/recognise.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <new>
#include <unordered_map>

#include "common/fs.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"

namespace mv::wardlet {

namespace {

// Nesting of substitutions and -c strings read as commands; deeper ones are
// stepped over unread, so that no input can exhaust the stack.
constexpr int MAX_DEPTH = 64;
// A brace expression that would make more words than this stands for the
// pattern of its fixed front ("src/{a,b}{c,d}..." for "src/*").
constexpr std::size_t MAX_BRACE_WORDS = 64;
// Directories a "mkdir" of the text creates, remembered for a later cd.
constexpr std::size_t MAX_MADE_DIRS = 64;
// Distinct directories a text's cds may look up in the file system.
constexpr std::size_t MAX_DIR_LOOKUPS = 1024;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_meta(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' ||
         c == ')' || c == '<' || c == '>';
}
bool is_glob_char(char c) { return c == '*' || c == '?' || c == '['; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// ---- words ------------------------------------------------------------------

// What may stand in front of a word and expand.
enum class Lead { None, Tilde, Home, Pwd };

// An unquoted "{", "," or "}" of a word, at its place in `text` and
// `pattern`.
struct BraceMark {
  std::uint32_t t;
  std::uint32_t p;
  char c;
};

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

struct Marks {
  // Substitutions ("$(...)", backquotes, "$((...))") in the word's text, as
  // written: the shell that reads the word runs them, and they have been
  // read as commands already. A shell that is handed the word as its text
  // gets their output instead, so reading the word again steps over them.
  Spans subs;
  std::vector<BraceMark> braces;  // only once an unquoted "{" was seen
};

struct Word {
  std::string text;     // quotes and escapes removed
  std::string pattern;  // the same, with quoted pattern characters escaped
  bool glob = false;    // an unquoted *, ? or [
  bool quoted = false;  // some part was quoted or escaped
  bool wide = false;    // a brace expression of too many words, as its front's pattern
  Lead lead = Lead::None;
  std::size_t begin = 0;
  // What few words have, kept apart so that a word stays small; shared by
  // copies, never changed once the word is read.
  std::shared_ptr<Marks> marks;
};

const Spans& subs_of(const Word& w) {
  static const Spans none;
  return w.marks ? w.marks->subs : none;
}
bool has_braces(const Word& w) { return w.marks && !w.marks->braces.empty(); }
Marks& marks_of(Word& w) {
  if (!w.marks) w.marks = std::make_shared<Marks>();
  return *w.marks;
}

enum class RedirKind { Other, Overwrite, HereString, HereDoc };

struct Redirection {
  RedirKind kind = RedirKind::Other;
  Word target;
  std::size_t heredoc = 0;  // index among the reader's pending here-documents
};

struct SimpleCommand {
  std::vector<Word> words;
  std::vector<Redirection> redirections;
};

// ---- vocabulary -------------------------------------------------------------

enum Wrapper {
  SUDO = 1,
  COMMAND,
  ENV,
  NICE,
  NOHUP,
  TIME,
  XARGS,
  BUSYBOX,
  EXEC,
  TIMEOUT,
  BUILTIN,
  IONICE,
  FLOCK,
  STDBUF,
  SETSID,
  CHRT,
  TASKSET
};
enum Verb { RM = 1, FIND, TRUNCATE, DD, SHRED, COLON, UNLINK, TEE };

const std::initializer_list<std::string_view> WRAPPER_NAMES = {
    "sudo",    "command", "env",    "nice",   "nohup",  "time", "xargs",  "busybox", "exec",
    "timeout", "builtin", "ionice", "flock",  "stdbuf", "setsid", "chrt", "taskset"};
const std::initializer_list<std::string_view> VERB_NAMES = {"rm",    "find", "truncate", "dd",
                                                            "shred", ":",    "unlink",   "tee"};

// Names compare without letter case, in the Unicode sense of the patterns the
// guard was first written with (so "ſhred" is shred).
const re::Regex& wrapper_re() {
  static const re::Regex r(
      "(sudo)|(command)|(env)|(nice)|(nohup)|(time)|(xargs)|(busybox)|(exec)|(timeout)|(builtin)|"
      "(ionice)|(flock)|(stdbuf)|(setsid)|(chrt)|(taskset)",
      re::I);
  return r;
}
const re::Regex& verb_re() {
  static const re::Regex r("(rm)|(find)|(truncate)|(dd)|(shred)|(:)|(unlink)|(tee)", re::I);
  return r;
}
const re::Regex& mkfs_re() {
  static const re::Regex r("mkfs\\b", re::I);
  return r;
}

std::string_view base_name(std::string_view w) {
  std::size_t k = w.rfind('/');
  return k == std::string_view::npos ? w : w.substr(k + 1);
}

// Which alternative of `re` (1-based; 0 for none) the word, or else its last
// path component, is. `exact` when it is written as `names` spell it (lower
// case), as a shell would find it.
struct Named {
  int id = 0;
  bool exact = false;
};
Named name_of(const re::Regex& re, std::string_view word,
              std::initializer_list<std::string_view> names) {
  std::string_view cands[2] = {word, base_name(word)};
  const int count = word.find('/') == std::string_view::npos ? 1 : 2;
  for (int c = 0; c < count; ++c) {
    auto m = re::fullmatch(re, cands[c]);
    if (!m) continue;
    Named n;
    for (int g = 1; g <= re.group_count(); ++g)
      if (m->has(g)) n.id = g;
    n.exact = n.id > 0 && cands[c] == *(names.begin() + (n.id - 1));
    return n;
  }
  return {};
}

bool is_assignment(const Word& w) {
  const std::string& t = w.text;
  if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) return false;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i] == '=') return true;
    if (!is_name_char(t[i])) return false;
  }
  return false;
}

// Reserved words after which a command starts (and "{", "}", which open and
// close a group, and the closing words, which end one).
bool is_keyword(const Word& w) {
  return !w.quoted && text::one_of(w.text, {"!", "{", "}", "if", "then", "do", "else", "elif",
                                            "while", "until", "fi", "done", "esac"});
}

// Short options of a wrapper (letters) that take a value.
std::string_view wrapper_value_letters(int wrapper) {
  switch (wrapper) {
    case SUDO: return "ugpCDrtTUR";
    case ENV: return "uCS";
    case NICE: return "n";
    case TIME: return "fo";
    case XARGS: return "adEILnPs";
    case EXEC: return "a";
    case TIMEOUT: return "sk";
    case IONICE: return "cnpPu";
    case FLOCK: return "wE";
    case STDBUF: return "ioe";
    case CHRT: return "TPD";
    default: return "";
  }
}

// Long options of a wrapper that take a value (the next word, without "=").
bool wrapper_long_takes_value(int wrapper, std::string_view opt) {
  switch (wrapper) {
    case SUDO:
      return text::one_of(
          opt, {"--user", "--group", "--prompt", "--close-from", "--chdir", "--role", "--type",
                "--command-timeout", "--other-user", "--chroot"});
    case ENV: return text::one_of(opt, {"--unset", "--chdir", "--split-string"});
    case NICE: return opt == "--adjustment";
    case TIME: return text::one_of(opt, {"--format", "--output"});
    case XARGS:
      return text::one_of(opt, {"--arg-file", "--delimiter", "--max-args", "--max-procs",
                                "--max-chars", "--max-lines", "--process-slot-var"});
    case TIMEOUT: return text::one_of(opt, {"--signal", "--kill-after"});
    case IONICE: return text::one_of(opt, {"--class", "--classdata", "--pid", "--pgid", "--uid"});
    case FLOCK: return text::one_of(opt, {"--timeout", "--conflict-exit-code"});
    case STDBUF: return text::one_of(opt, {"--input", "--output", "--error"});
    case CHRT: return text::one_of(opt, {"--sched-runtime", "--sched-period", "--sched-deadline"});
    default: return false;
  }
}

// Options of a verb that take the next word as their value.
bool verb_option_takes_value(int verb, std::string_view opt) {
  switch (verb) {
    case TRUNCATE: return text::one_of(opt, {"-s", "-r", "--size", "--reference"});
    case SHRED: return text::one_of(opt, {"-n", "-s", "--iterations", "--size", "--random-source"});
    default: return false;
  }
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
  return text::one_of(w, {"-amin",      "-anewer",   "-atime",   "-cmin",      "-cnewer",
                          "-context",   "-ctime",    "-files0-from", "-fls",   "-fprint",
                          "-fprint0",   "-fstype",   "-gid",     "-group",     "-ilname",
                          "-iname",     "-inum",     "-ipath",   "-iregex",    "-iwholename",
                          "-links",     "-lname",    "-maxdepth", "-mindepth", "-mmin",
                          "-mtime",     "-name",     "-newer",   "-path",      "-perm",
                          "-printf",    "-regex",    "-regextype", "-samefile", "-size",
                          "-type",      "-uid",      "-used",    "-user",      "-wholename",
                          "-xtype"})
             ? 1
             : 0;
}

// mkfs and its per-type commands: the options that take a value, among those
// the common file-system makers share. Every other word is a device.
bool mkfs_option_takes_value(std::string_view opt) {
  return opt.size() == 2 &&
         std::string_view("bCdeEgGiIJLlmMNoOrtTUz").find(opt[1]) != std::string_view::npos;
}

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

bool has_unescaped_glob(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (is_glob_char(pattern[i])) {
      return true;
    }
  }
  return false;
}

// The words of a sequence expression's inside ("1..5", "a..e", "10..0..2",
// "01..10"); nullopt when it is none. More than `limit`: one word, empty.
std::optional<std::vector<std::string>> sequence(std::string_view body, std::size_t limit) {
  std::vector<std::string_view> parts;
  for (std::size_t k; (k = body.find("..")) != std::string_view::npos;) {
    parts.push_back(body.substr(0, k));
    body.remove_prefix(k + 2);
  }
  parts.push_back(body);
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  auto integer = [](std::string_view t) -> std::optional<std::int64_t> {
    std::string_view digits = t.starts_with("-") ? t.substr(1) : t;
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    std::int64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return t.starts_with("-") ? -v : v;
  };
  std::int64_t step = 1;
  if (parts.size() == 3) {
    auto s = integer(parts[2]);
    if (!s) return std::nullopt;
    step = *s < 0 ? -*s : *s;
    if (step == 0) step = 1;
  }
  std::int64_t from, to;
  bool letters = false;
  std::size_t width = 0;
  if (auto a = integer(parts[0]), b = integer(parts[1]); a && b) {
    from = *a;
    to = *b;
    for (std::string_view t : {parts[0], parts[1]}) {
      std::string_view digits = t.starts_with("-") ? t.substr(1) : t;
      if (digits.size() > 1 && digits[0] == '0') width = std::max(parts[0].size(), parts[1].size());
    }
  } else if (parts[0].size() == 1 && parts[1].size() == 1 &&
             std::isalpha(static_cast<unsigned char>(parts[0][0])) &&
             std::isalpha(static_cast<unsigned char>(parts[1][0]))) {
    from = parts[0][0];
    to = parts[1][0];
    letters = true;
  } else {
    return std::nullopt;
  }
  const std::int64_t span = from <= to ? to - from : from - to;
  if (span / step + 1 > static_cast<std::int64_t>(limit)) return std::vector<std::string>{};
  std::vector<std::string> out;
  for (std::int64_t v = from, k = 0; k <= span / step; ++k, v += from <= to ? step : -step) {
    if (letters) {
      out.emplace_back(1, static_cast<char>(v));
      continue;
    }
    std::string digits = std::to_string(v < 0 ? -v : v);
    const std::size_t sign = v < 0 ? 1 : 0;
    if (digits.size() + sign < width) digits.insert(0, width - digits.size() - sign, '0');
    out.push_back((v < 0 ? "-" : "") + digits);
  }
  return out;
}

// Brace expansion of one word: "a{b,c}d" gives "abd" and "acd", "{1..3}"
// gives "1", "2" and "3", nested braces and several groups too; a "{"
// without a "," at its level before its "}" (and no sequence) stays as
// written. Past `limit` words, the word stands for the pattern of what
// comes before its first expanding "{" followed by "*".
std::vector<Word> expand_braces(const Word& w, std::size_t limit, bool& too_many) {
  if (!has_braces(w)) return {w};
  const auto& m = w.marks->braces;
  auto plain = [&] {
    Word x = w;
    x.marks = std::make_shared<Marks>();
    x.marks->subs = subs_of(w);
    return std::vector<Word>{std::move(x)};
  };
  // Without a "," or a sequence's ".." nothing expands.
  if (std::none_of(m.begin(), m.end(), [](const BraceMark& b) { return b.c == ','; }) &&
      w.text.find("..") == std::string::npos)
    return plain();
  std::size_t open = m.size(), close = 0;
  auto wide = [&] {
    Word x;
    x.begin = w.begin;
    x.quoted = w.quoted;
    x.text = w.text.substr(0, m[open].t) + "*";
    x.pattern = w.pattern.substr(0, m[open].p) + "*";
    x.glob = true;
    x.wide = true;
    too_many = true;
    return std::vector<Word>{std::move(x)};
  };
  if (m.size() > 4 * limit) {  // the first mark is a "{"
    open = 0;
    return wide();
  }
  // The first "{" that has a matching "}" with a "," at its level, or a
  // sequence inside.
  struct Alternative {
    std::string t, p;
    std::vector<BraceMark> marks;  // at their places in t and p
  };
  std::vector<Alternative> alts;
  bool seq_too_long = false;
  for (std::size_t a = 0; a < m.size() && open == m.size(); ++a) {
    if (m[a].c != '{') continue;
    int level = 0;
    std::vector<std::size_t> cuts{a};
    for (std::size_t b = a + 1; b < m.size(); ++b) {
      if (m[b].c == '{') {
        ++level;
      } else if (m[b].c == '}') {
        if (level > 0) {
          --level;
          continue;
        }
        if (cuts.size() > 1) {
          open = a;
          close = b;
          cuts.push_back(b);
          if (cuts.size() - 1 > limit) return wide();
          for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const BraceMark& from = m[cuts[k]];
            const BraceMark& to = m[cuts[k + 1]];
            Alternative x;
            x.t = w.text.substr(from.t + 1, to.t - from.t - 1);
            x.p = w.pattern.substr(from.p + 1, to.p - from.p - 1);
            for (std::size_t c = cuts[k] + 1; c < cuts[k + 1]; ++c)
              x.marks.push_back({m[c].t - from.t - 1, m[c].p - from.p - 1, m[c].c});
            alts.push_back(std::move(x));
          }
        } else if (b == a + 1) {
          auto items =
              sequence(std::string_view(w.text).substr(m[a].t + 1, m[b].t - m[a].t - 1), limit);
          if (items) {
            open = a;
            close = b;
            seq_too_long = items->empty();
            for (auto& item : *items) alts.push_back({item, item, {}});
          }
        }
        break;
      } else if (level == 0) {
        cuts.push_back(b);
      }
    }
  }
  if (open == m.size()) return plain();
  if (seq_too_long) return wide();
  // Each alternative: front + alternative + back, expanded again.
  std::vector<Word> out;
  for (const Alternative& x : alts) {
    Word alt;
    alt.quoted = w.quoted;
    alt.begin = w.begin;
    alt.text = w.text.substr(0, m[open].t) + x.t + w.text.substr(m[close].t + 1);
    alt.pattern = w.pattern.substr(0, m[open].p) + x.p + w.pattern.substr(m[close].p + 1);
    // the marks of the new text, at their new places
    for (std::size_t b = 0; b < open; ++b) marks_of(alt).braces.push_back(m[b]);
    for (const BraceMark& k : x.marks)
      marks_of(alt).braces.push_back({k.t + m[open].t, k.p + m[open].p, k.c});
    const std::int64_t tail = static_cast<std::int64_t>(m[close].t) + 1 - m[open].t -
                              static_cast<std::int64_t>(x.t.size());
    const std::int64_t tailp = static_cast<std::int64_t>(m[close].p) + 1 - m[open].p -
                               static_cast<std::int64_t>(x.p.size());
    for (std::size_t b = close + 1; b < m.size(); ++b)
      marks_of(alt).braces.push_back({static_cast<std::uint32_t>(m[b].t - tail),
                                      static_cast<std::uint32_t>(m[b].p - tailp), m[b].c});
    for (const auto& [s, e] : subs_of(w))
      if (e <= m[open].t) marks_of(alt).subs.emplace_back(s, e);
    bool inner_too_many = false;
    std::vector<Word> words = expand_braces(alt, limit, inner_too_many);
    if (inner_too_many) return wide();
    for (Word& y : words) {
      if (out.size() >= limit) return wide();
      y.glob = has_unescaped_glob(y.pattern);
      out.push_back(std::move(y));
    }
  }
  return out;
}

// ---- the reader -------------------------------------------------------------

// Where relative paths start: none for the session's directory; and the
// directories "pushd" left behind. Shared and replaced whole, so that a scope
// keeps the one it started with at the cost of a pointer.
struct Where {
  std::optional<std::string> base;
  std::vector<std::optional<std::string>> stack;
  std::optional<std::string> previous;  // where "cd -" goes
};
constexpr std::size_t MAX_PUSHED = 16;

// What one recognition run shares across nested texts.
struct Shared {
  const std::optional<std::string>& home;
  std::string cwd;  // the session's directory
  Recognition out;
  std::vector<std::pair<std::size_t, Target>> found;  // (order key, target)
  std::shared_ptr<const Where> where = std::make_shared<const Where>();
  std::deque<std::string> texts;  // texts read again as commands
  std::deque<Spans> text_subs;    // their substitutions read already
  // Bytes that may still be read a second time (texts handed to a shell,
  // brace expansions); past it they are left unread.
  std::size_t budget = 0;
  int quiet = 0;                               // targets are not collected
  std::vector<std::string> made;               // directories a mkdir of the text creates
  std::unordered_map<std::string, bool> dirs;  // looked up: exists
};

struct Heredoc {
  std::string delimiter;
  bool strip_tabs;
  bool quoted;            // a quoted delimiter: the body is taken as it stands
  bool commands = false;  // fed to a shell
};

// What a command writes to its standard output as it stands, for a shell it
// is piped into: the words of echo or printf, or the here-document or
// here-string of cat. Or, for "xargs rm", the names find lists: each starts
// with one of its start paths.
struct Output {
  std::string text;
  Spans subs;  // its substitutions, read already where they stood
  std::size_t order = 0;
  std::optional<std::size_t> heredoc;  // cat's here-document, among the pending ones
  bool listing = false;                // find's names, below these:
  std::vector<Word> listed;
};

enum class Escapes { None, Echo, Printf };

// The backslash escape at t[i] as echo -e (octal after "\0") or printf
// (octal right after the backslash) reads it, appended to `o`; returns the
// position after it. `stop` at "\c": nothing more is written.
std::size_t escape(const std::string& t, std::size_t i, Escapes esc, std::string& o, bool& stop) {
  if (i + 1 >= t.size()) {
    o += '\\';
    return i + 1;
  }
  const char c = t[i + 1];
  auto digits = [&](std::size_t k, std::size_t most, int base) {
    unsigned value = 0;
    std::size_t n = 0;
    for (; n < most && k + n < t.size(); ++n) {
      const char d = t[k + n];
      int v = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10
                                             : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                                    : 99;
      if (v >= base) break;
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(v);
    }
    return std::pair{static_cast<char>(value & 0xff), n};
  };
  static constexpr std::pair<char, char> SIMPLE[] = {
      {'a', '\a'}, {'b', '\b'},    {'f', '\f'},    {'n', '\n'}, {'r', '\r'},
      {'t', '\t'}, {'v', '\v'},    {'e', '\x1b'}, {'E', '\x1b'}, {'\\', '\\'}};
  for (auto [name, value] : SIMPLE)
    if (name == c) {
      o += value;
      return i + 2;
    }
  if (c == 'c') {
    stop = true;
    return t.size();
  }
  if (c == 'x') {
    auto [v, n] = digits(i + 2, 2, 16);
    if (n > 0) {
      o += v;
      return i + 2 + n;
    }
  } else if (esc == Escapes::Echo && c == '0') {
    auto [v, n] = digits(i + 2, 3, 8);
    o += v;
    return i + 2 + n;
  } else if (esc == Escapes::Printf && c >= '0' && c <= '7') {
    auto [v, n] = digits(i + 1, 3, 8);
    o += v;
    return i + 1 + n;
  } else if (esc == Escapes::Printf && (c == '"' || c == '\'')) {
    o += c;
    return i + 2;
  }
  o += '\\';
  return i + 1;
}

// Appends w.text[from, to) to `out`: its substitutions as written (what they
// print is not known), backslash escapes read as `esc` says. False at "\c".
bool emit(Output& out, const Word& w, std::size_t from, std::size_t to, Escapes esc) {
  const Spans& subs = subs_of(w);
  auto sub =
      std::lower_bound(subs.begin(), subs.end(), std::pair<std::size_t, std::size_t>{from, 0});
  for (std::size_t i = from; i < to;) {
    if (sub != subs.end() && sub->first == i) {
      const std::size_t at = out.text.size();
      out.text.append(w.text, i, sub->second - i);
      out.subs.emplace_back(at, out.text.size());
      i = sub->second;
      ++sub;
    } else if (esc != Escapes::None && w.text[i] == '\\') {
      bool stop = false;
      i = escape(w.text, i, esc, out.text, stop);
      if (stop) return false;
    } else {
      out.text += w.text[i++];
    }
  }
  return true;
}

class Reader {
 public:
  Reader(std::string_view s, Shared& sh, int depth, std::size_t order, const Spans* skips)
      : s_(s), sh_(sh), depth_(depth), order_(order), skips_(skips) {}

  // Reads commands until the end of the text, or until `close` (")" or "`")
  // at this level; returns the position after it. A command of a pipeline or
  // one sent to the background runs in a shell of its own: a cd there moves
  // nothing for the commands after it.
  std::size_t list(std::size_t i, char close) {
    const std::size_t n = s_.size();
    bool after_pipe = false;
    while (i < n) {
      i = skip_blanks(i);
      if (i >= n) break;
      const char c = s_[i];
      if (close && c == close) return i + 1;
      if (c == '\n') {
        i = heredoc_bodies(i + 1);
        after_pipe = false;
      } else if (c == ';') {
        ++i;
        after_pipe = false;
      } else if (c == '&' || c == '|') {
        if (i + 1 < n && s_[i + 1] == c) {
          i += 2;
          after_pipe = false;
        } else {
          after_pipe = c == '|';
          ++i;
          if (after_pipe && i < n && s_[i] == '&') ++i;
        }
      } else if (c == '(') {
        i = arithmetic_command(i) ? arithmetic(i + 2, 1) : nested(i + 1, ')');
        after_pipe = false;
        output_.reset();
      } else if (c == ')') {
        ++i;  // closes nothing at this level
      } else if (c == '#') {
        i = line_end(i);
      } else {
        auto where = sh_.where;
        // what the command before the pipe wrote, when it is known
        std::optional<Output> fed;
        if (after_pipe) fed = std::move(output_);
        output_.reset();
        fed_ = fed ? &*fed : nullptr;
        i = simple_command(i, close);
        fed_ = nullptr;
        const std::size_t k = skip_blanks(i);
        const bool piped =
            k < n && ((s_[k] == '|' && !(k + 1 < n && s_[k + 1] == '|')) ||
                      (s_[k] == '&' && !(k + 1 < n && (s_[k + 1] == '&' || s_[k + 1] == '>'))));
        if (after_pipe || piped) sh_.where = std::move(where);
        after_pipe = false;
      }
    }
    return n;
  }

 private:
  std::string_view s_;
  Shared& sh_;
  int depth_;
  std::size_t order_;   // order key of a nested text's targets; none at the top
  const Spans* skips_;  // substitutions of this text read already
  std::vector<Heredoc> pending_;
  // A pipeline's literal text: what the command being read is fed, and
  // whether what it writes goes on to the next command; what it wrote.
  Output* fed_ = nullptr;
  bool piped_on_ = false;
  std::optional<Output> output_;
  const Output* names_fed_ = nullptr;  // find's names, as xargs hands them to the command

  std::size_t key(std::size_t pos) const { return order_ == SIZE_MAX ? pos : order_; }

  const std::optional<std::string>& base() const { return sh_.where->base; }
  // A cd's move: the directory it leaves is where "cd -" goes.
  void set_base(std::optional<std::string> b) {
    auto w = std::make_shared<Where>(*sh_.where);
    w->previous = std::move(w->base);
    w->base = std::move(b);
    sh_.where = std::move(w);
  }

  // The reader stops short of part of the command: what it holds counts as
  // touching everything below the session's directory.
  void unread() { sh_.out.unread_rest = true; }

  bool spend(std::size_t bytes) {
    if (bytes > sh_.budget) return false;
    sh_.budget -= bytes;
    return true;
  }

  // The end of a substitution at i that was read already, or 0.
  std::size_t skipped(std::size_t i) const {
    if (!skips_) return 0;
    auto it =
        std::lower_bound(skips_->begin(), skips_->end(), std::pair<std::size_t, std::size_t>{i, 0});
    return it != skips_->end() && it->first == i ? it->second : 0;
  }

  std::size_t line_end(std::size_t i) const {
    std::size_t k = s_.find('\n', i);
    return k == std::string_view::npos ? s_.size() : k;
  }

  // Blanks, and backslash-newline continuations.
  std::size_t skip_blanks(std::size_t i) const {
    for (;;) {
      if (i < s_.size() && is_blank(s_[i])) {
        ++i;
      } else if (i + 1 < s_.size() && s_[i] == '\\' && s_[i + 1] == '\n') {
        i += 2;
      } else {
        return i;
      }
    }
  }

  // The bodies of the here-documents opened on the line that just ended, from
  // i: data up to each delimiter line, or, for a shell, its commands.
  std::size_t heredoc_bodies(std::size_t i) {
    std::vector<Heredoc> docs;
    docs.swap(pending_);
    for (const Heredoc& h : docs) {
      const std::size_t start = i;
      std::size_t body_end = s_.size();
      while (i < s_.size()) {
        std::size_t e = line_end(i);
        std::string_view line = s_.substr(i, e - i);
        if (h.strip_tabs)
          while (!line.empty() && line[0] == '\t') line.remove_prefix(1);
        const std::size_t line_start = i;
        i = e < s_.size() ? e + 1 : e;
        if (line == h.delimiter) {
          body_end = line_start;
          break;
        }
      }
      if (depth_ + 1 >= MAX_DEPTH) {
        if (h.commands || !h.quoted) unread();
        continue;
      }
      Reader inner(s_.substr(0, body_end), sh_, depth_ + 1, order_, skips_);
      if (h.commands) {
        auto where = sh_.where;
        inner.list(start, 0);
        sh_.where = std::move(where);
      } else if (!h.quoted) {
        inner.substitutions(start);
      }
    }
    return i;
  }

  // The body of a here-document with an unquoted delimiter, from i: data,
  // but the shell runs the substitutions in it first.
  void substitutions(std::size_t i) {
    Word data;
    while (i < s_.size()) {
      if (s_[i] == '\\') {
        i += 2;
      } else if (s_[i] == '$') {
        i = dollar(i, data);
      } else if (s_[i] == '`') {
        i = backquote(i, data);
      } else {
        ++i;
      }
      data.text.clear();
      data.pattern.clear();
      data.marks.reset();
    }
  }

  // Commands inside "(", "$(", "<(" or backquotes, up to `close`: a shell of
  // their own. Beyond the depth limit the text is stepped over to its
  // balancing close, unread.
  std::size_t nested(std::size_t i, char close) {
    if (depth_ + 1 >= MAX_DEPTH) {
      unread();
      return step_over(i, close);
    }
    auto where = sh_.where;
    Reader inner(s_, sh_, depth_ + 1, order_, skips_);
    std::size_t end = inner.list(i, close);
    pending_.insert(pending_.end(), inner.pending_.begin(), inner.pending_.end());
    sh_.where = std::move(where);
    return end;
  }

  // A text a shell reads again as commands ("sh -c", "eval", a here-string),
  // within the budget; `scope`: in a shell of its own.
  void read_text(std::string text, Spans subs, std::size_t order, bool scope) {
    // its bytes, and the words it may make
    const std::size_t blanks = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return is_blank(c) || c == '\n'; }));
    if (depth_ + 1 >= MAX_DEPTH || !spend(text.size() + blanks * sizeof(Word))) {
      unread();
      return;
    }
    sh_.texts.push_back(std::move(text));
    sh_.text_subs.push_back(std::move(subs));
    auto where = sh_.where;
    Reader inner(sh_.texts.back(), sh_, depth_ + 1, order, &sh_.text_subs.back());
    inner.list(0, 0);
    if (scope) sh_.where = std::move(where);
  }

  std::size_t step_over(std::size_t i, char close) const {
    int level = 1;
    const char open = close == ')' ? '(' : '\0';
    for (; i < s_.size(); ++i) {
      if (s_[i] == '\\') {
        ++i;
      } else if (open && s_[i] == open) {
        ++level;
      } else if (s_[i] == close && --level == 0) {
        return i + 1;
      }
    }
    return s_.size();
  }

  // "${...}" is stepped over as it is written.
  std::size_t balanced(std::size_t i, char open, char close, Word& w) const {
    int level = 0;
    const std::size_t start = i;
    for (; i < s_.size(); ++i) {
      if (s_[i] == '\\') {
        ++i;
      } else if (s_[i] == open) {
        ++level;
      } else if (s_[i] == close && --level <= 0) {
        ++i;
        break;
      }
    }
    i = std::min(i, s_.size());
    w.text.append(s_.substr(start, i - start));
    w.pattern.append(s_.substr(start, i - start));
    return i;
  }

  // An arithmetic expansion from after its "$((" to after its "))": the
  // command substitutions inside it run.
  std::size_t arithmetic(std::size_t i, int depth) {
    if (depth_ + depth >= MAX_DEPTH) {
      unread();
      return std::min(step_over(i, ')') + 1, s_.size());
    }
    const std::size_t n = s_.size();
    int level = 0;
    while (i < n) {
      const char c = s_[i];
      if (c == '\\') {
        i += 2;
      } else if (c == '$' && i + 1 < n && s_[i + 1] == '(') {
        if (std::size_t end = skipped(i)) {
          i = end;
        } else if (i + 2 < n && s_[i + 2] == '(') {
          i = arithmetic(i + 3, depth + 1);
        } else {
          i = nested(i + 2, ')');
        }
      } else if (c == '`') {
        std::size_t end = skipped(i);
        i = end ? end : nested(i + 1, '`');
      } else if (c == '(') {
        ++level;
        ++i;
      } else if (c == ')') {
        if (level-- == 0) return i + 1 < n && s_[i + 1] == ')' ? i + 2 : i + 1;
        ++i;
      } else {
        ++i;
      }
    }
    return n;
  }

  // Whether the "((" at i opens an arithmetic command ("(( n = 1 << 2 ))"),
  // not two subshells ("((cd a); rm b)"): its first parenthesis closes right
  // before the second does, with no command separator on the way.
  bool arithmetic_command(std::size_t i) const {
    if (i + 1 >= s_.size() || s_[i + 1] != '(') return false;
    int level = 0;
    for (std::size_t k = i + 2; k < s_.size(); ++k) {
      const char c = s_[k];
      if (c == '(') {
        ++level;
      } else if (c == ')') {
        if (level-- == 0) return k + 1 < s_.size() && s_[k + 1] == ')';
      } else if (c == ';' || c == '\n' || c == '&' || c == '|' || c == '\'' || c == '"') {
        // "&&", "||" and quotes are rare in arithmetic and common in commands
        return false;
      }
    }
    return false;
  }

  void add_sub(Word& w, std::size_t from, std::size_t to) {
    const std::size_t t = w.text.size();
    w.text.append(s_.substr(from, to - from));
    w.pattern.append(s_.substr(from, to - from));
    marks_of(w).subs.emplace_back(t, w.text.size());
  }

  // A backquoted substitution at i.
  std::size_t backquote(std::size_t i, Word& w) {
    std::size_t end = skipped(i);
    if (!end) end = nested(i + 1, '`');
    add_sub(w, i, end);
    return end;
  }

  // A "$" at i inside or outside double quotes: substitutions are read as
  // commands, the rest is kept as written.
  std::size_t dollar(std::size_t i, Word& w) {
    const std::size_t n = s_.size();
    if (i + 1 < n && s_[i + 1] == '(') {
      std::size_t end = skipped(i);
      if (!end) end = i + 2 < n && s_[i + 2] == '(' ? arithmetic(i + 3, 1) : nested(i + 2, ')');
      add_sub(w, i, end);
      w.quoted = true;  // not a literal path
      return end;
    }
    if (i + 1 < n && s_[i + 1] == '{') {
      w.text += '$';
      w.pattern += '$';
      return balanced(i + 1, '{', '}', w);
    }
    w.text += '$';
    w.pattern += '$';
    return i + 1;
  }

  void add_char(Word& w, char c, bool quoted) {
    if (!quoted && (c == '{' || ((c == ',' || c == '}') && has_braces(w))))
      marks_of(w).braces.push_back({static_cast<std::uint32_t>(w.text.size()),
                                    static_cast<std::uint32_t>(w.pattern.size()), c});
    w.text += c;
    if (quoted && (is_glob_char(c) || c == '\\' || c == ']')) w.pattern += '\\';
    if (!quoted && is_glob_char(c)) w.glob = true;
    w.pattern += c;
  }

  // One word from i (not a blank, an operator or the end).
  std::size_t word(std::size_t i, char close, Word& w) {
    w.begin = i;
    const std::size_t n = s_.size();
    while (i < n && !is_meta(s_[i]) && !(close == '`' && s_[i] == '`')) {
      const char c = s_[i];
      if (c == '\'') {
        w.quoted = true;
        for (++i; i < n && s_[i] != '\''; ++i) add_char(w, s_[i], true);
        if (i < n) ++i;
      } else if (c == '$' && i + 1 < n && s_[i + 1] == '\'') {
        // ANSI-C quoting: kept as written, escapes and all
        w.quoted = true;
        for (i += 2; i < n && s_[i] != '\''; ++i) {
          if (s_[i] == '\\' && i + 1 < n) add_char(w, s_[i++], true);
          add_char(w, s_[i], true);
        }
        if (i < n) ++i;
      } else if (c == '"') {
        w.quoted = true;
        for (++i; i < n && s_[i] != '"';) {
          if (s_[i] == '\\' && i + 1 < n &&
              (s_[i + 1] == '"' || s_[i + 1] == '\\' || s_[i + 1] == '$' || s_[i + 1] == '`' ||
               s_[i + 1] == '\n')) {
            if (s_[i + 1] != '\n') add_char(w, s_[i + 1], true);
            i += 2;
          } else if (s_[i] == '$') {
            i = dollar(i, w);
          } else if (s_[i] == '`') {
            i = backquote(i, w);
          } else {
            add_char(w, s_[i++], true);
          }
        }
        if (i < n) ++i;
      } else if (c == '\\') {
        if (i + 1 >= n) {
          ++i;
        } else if (s_[i + 1] == '\n') {
          i += 2;  // continuation
        } else {
          w.quoted = true;
          add_char(w, s_[i + 1], true);
          i += 2;
        }
      } else if (c == '$') {
        i = dollar(i, w);
      } else if (c == '`') {
        w.quoted = true;
        i = backquote(i, w);
      } else {
        add_char(w, c, false);
        ++i;
      }
    }
    return i;
  }

  // A redirection operator at i (a descriptor number already read) and the
  // word it names.
  std::size_t redirection(std::size_t i, char close, SimpleCommand& cmd) {
    const std::size_t n = s_.size();
    RedirKind kind = RedirKind::Other;
    bool dup = false;
    if (s_[i] == '&') {  // &> and &>>
      i += 2;
      if (i < n && s_[i] == '>')
        ++i;
      else
        kind = RedirKind::Overwrite;
    } else if (s_[i] == '>') {
      ++i;
      if (i < n && s_[i] == '(') return nested(i + 1, ')');  // process substitution
      if (i < n && s_[i] == '>') {
        ++i;
      } else if (i < n && s_[i] == '|') {
        ++i;
        kind = RedirKind::Overwrite;
      } else if (i < n && s_[i] == '&') {
        ++i;
        dup = true;
      } else {
        kind = RedirKind::Overwrite;
      }
    } else {  // <
      ++i;
      if (i < n && s_[i] == '(') return nested(i + 1, ')');
      if (i + 1 < n && s_[i] == '<' && s_[i + 1] == '<') {
        i += 2;  // a here-string: its word is data, or a shell's commands
        kind = RedirKind::HereString;
      } else if (i < n && s_[i] == '<') {
        ++i;
        bool strip = i < n && s_[i] == '-';
        if (strip) ++i;
        i = skip_blanks(i);
        Word d;
        if (i < n && !is_meta(s_[i])) i = word(i, close, d);
        pending_.push_back({d.text, strip, d.quoted});
        Redirection r;
        r.kind = RedirKind::HereDoc;
        r.heredoc = pending_.size() - 1;
        cmd.redirections.push_back(std::move(r));
        return i;
      } else if (i < n && (s_[i] == '&' || s_[i] == '>')) {
        ++i;
      }
    }
    i = skip_blanks(i);
    if (i >= n || is_meta(s_[i]) || (close == '`' && s_[i] == '`')) return i;
    Word target;
    i = word(i, close, target);
    if (dup) {
      // ">&2" and ">&-" duplicate or close a descriptor; ">&file" writes file
      const std::string& t = target.text;
      if (!t.empty() && t != "-" &&
          !std::all_of(t.begin(), t.end(), [](char d) { return d >= '0' && d <= '9'; }))
        kind = RedirKind::Overwrite;
    }
    Redirection r;
    r.kind = kind;
    r.target = std::move(target);
    cmd.redirections.push_back(std::move(r));
    return i;
  }

  std::size_t simple_command(std::size_t i, char close) {
    SimpleCommand cmd;
    const std::size_t n = s_.size();
    for (;;) {
      i = skip_blanks(i);
      if (i >= n) break;
      const char c = s_[i];
      if (close == '`' && c == '`') break;
      if (c == '\n' || c == ';' || c == '|' || c == '(' || c == ')') break;
      if (c == '&' && !(i + 1 < n && s_[i + 1] == '>')) break;
      if (c == '#') {
        i = line_end(i);
        break;
      }
      if (c == '<' || c == '>' || c == '&') {
        i = redirection(i, close, cmd);
        continue;
      }
      // a descriptor number right before a redirection is no word
      std::size_t d = i;
      while (d < n && s_[d] >= '0' && s_[d] <= '9') ++d;
      if (d > i && d < n && (s_[d] == '<' || s_[d] == '>')) {
        i = redirection(d, close, cmd);
        continue;
      }
      Word w;
      std::size_t end = word(i, close, w);
      if (end == i) {  // never loop in place
        ++i;
        continue;
      }
      i = end;
      if (!has_braces(w)) {
        cmd.words.push_back(std::move(w));
      } else {
        // a brace expression makes words; each costs its length. Past the
        // budget it stands for its fixed front as a pattern, which may hide
        // a command or an option: unread.
        const bool afforded = spend(w.text.size() * MAX_BRACE_WORDS);
        bool too_many = false;
        for (Word& x : expand_braces(w, afforded ? MAX_BRACE_WORDS : 1, too_many))
          cmd.words.push_back(std::move(x));
        if (too_many && !afforded) unread();
      }
    }
    const std::size_t k = skip_blanks(i);
    piped_on_ = k < n && s_[k] == '|' && !(k + 1 < n && s_[k + 1] == '|');
    analyse(cmd);
    piped_on_ = false;
    return i;
  }

  // ---- what a command does --------------------------------------------------

  void add_target(const Word& w) {
    if (sh_.quiet) return;
    if (w.text.empty() && w.lead == Lead::None) return;
    Target t;
    t.from_command = true;
    t.pattern = w.glob;
    std::string body = w.glob ? w.pattern : w.text;
    std::string front;
    bool expanded = true;
    switch (w.lead) {
      case Lead::None: expanded = false; break;
      case Lead::Tilde:
      case Lead::Home:
        if (!sh_.home) {
          body = std::string(w.lead == Lead::Tilde ? "~" : "$HOME") + body;
          expanded = false;
        } else {
          front = *sh_.home;
        }
        break;
      case Lead::Pwd: front = base() ? *base() : "."; break;
    }
    if (expanded) {
      if (t.pattern) {
        std::string escaped;
        for (char c : front) {
          if (is_glob_char(c) || c == '\\' || c == ']') escaped += '\\';
          escaped += c;
        }
        front = std::move(escaped);
      }
      t.path = front + body;
    } else {
      t.path = std::move(body);
    }
    if (!t.path.empty() && t.path[0] != '/' && base() && !expanded)
      t.path = fs::join(*base(), t.path);
    sh_.found.emplace_back(key(w.begin), std::move(t));
  }

  // The leading expansion of a word that may stand for a path.
  static void find_lead(Word& w, std::string_view raw) {  // raw: the word as written
    auto strip = [&](std::size_t len) {
      w.text.erase(0, len);
      w.pattern.erase(0, len);
    };
    if (raw.starts_with("~") && (raw.size() == 1 || raw[1] == '/' || is_meta(raw[1]))) {
      w.lead = Lead::Tilde;
      strip(1);
      return;
    }
    // $HOME and $PWD expand inside double quotes too, and so does the
    // output of pwd
    const bool dquoted = raw.starts_with("\"");
    if (dquoted) raw.remove_prefix(1);
    for (std::string_view pwd : {"$(pwd)", "`pwd`"}) {
      if (raw.starts_with(pwd) && w.text.starts_with(pwd) &&
          (w.text.size() == pwd.size() || w.text[pwd.size()] == '/')) {
        w.lead = Lead::Pwd;
        strip(pwd.size());
        return;
      }
    }
    for (auto [name, lead] : {std::pair{std::string_view("HOME"), Lead::Home},
                              std::pair{std::string_view("PWD"), Lead::Pwd}}) {
      std::string plain = "$" + std::string(name);
      std::string braced = "${" + std::string(name) + "}";
      if (raw.starts_with(braced)) {
        w.lead = lead;
        strip(braced.size());
        return;
      }
      if (raw.starts_with(plain) &&
          (raw.size() == plain.size() || !is_name_char(raw[plain.size()]))) {
        w.lead = lead;
        strip(plain.size());
        return;
      }
    }
  }

  void target_word(Word w) {
    find_lead(w, s_.substr(std::min(w.begin, s_.size())));
    add_target(w);
  }

  void analyse(SimpleCommand& cmd) {
    std::vector<Word>& ws = cmd.words;
    std::size_t k = 0;
    while (k < ws.size() && is_keyword(ws[k])) ++k;
    while (k < ws.size() && is_assignment(ws[k])) ++k;
    // A wrapper runs the command in a process of its own: a cd there, or
    // env's directory, is for that command alone.
    auto where = sh_.where;
    bool own_process = false, via_xargs = false;
    k = wrappers(ws, k, own_process, via_xargs);
    // a command word that stands for too many words is not known
    for (std::size_t j = 0; j <= k && j < ws.size(); ++j)
      if (ws[j].wide) unread();
    Effect effect;
    names_fed_ = via_xargs && fed_ && fed_->listing ? fed_ : nullptr;
    if (k < ws.size()) effect = verb(cmd, k);
    names_fed_ = nullptr;
    if (own_process) sh_.where = std::move(where);
    // a shell reads the literal text piped into it as commands
    if (effect.reads_stdin && fed_) {
      if (!fed_->heredoc) {
        read_text(std::move(fed_->text), std::move(fed_->subs), fed_->order, true);
      } else if (*fed_->heredoc < pending_.size()) {
        pending_[*fed_->heredoc].commands = true;
      }
      fed_ = nullptr;
    }
    if (piped_on_ && k < ws.size()) output_ = literal_output(cmd, k);
    for (Redirection& r : cmd.redirections) {
      switch (r.kind) {
        case RedirKind::Overwrite:
          sh_.out.soft = true;
          if (effect.colon) sh_.out.hard = true;
          target_word(r.target);
          break;
        case RedirKind::HereString:
          if (effect.reads_stdin)
            read_text(r.target.text, subs_of(r.target), key(r.target.begin), true);
          break;
        case RedirKind::HereDoc:
          if (effect.reads_stdin && r.heredoc < pending_.size())
            pending_[r.heredoc].commands = true;
          break;
        case RedirKind::Other: break;
      }
    }
  }

  // What the command at ws[k] writes as it stands: the words of echo (its
  // escapes read, as zsh's echo and "echo -e" read them, unless "-E" says
  // not to) or printf, the here-document or here-string of cat with no file
  // operand, or what such a cat or a tee is fed. nullopt for anything else.
  std::optional<Output> literal_output(const SimpleCommand& cmd, std::size_t k) {
    const std::vector<Word>& ws = cmd.words;
    const std::string_view name = base_name(ws[k].text);
    Output out;
    out.order = key(ws[k].begin);
    if (name == "echo") {
      std::size_t j = k + 1;
      bool newline = true;
      Escapes esc = Escapes::Echo;
      for (; j < ws.size(); ++j) {
        const std::string& t = ws[j].text;
        if (t.size() < 2 || t[0] != '-' || t.find_first_not_of("neE", 1) != std::string::npos)
          break;
        for (char c : std::string_view(t).substr(1)) {
          if (c == 'n') newline = false;
          esc = c == 'E' ? Escapes::None : c == 'e' ? Escapes::Echo : esc;
        }
      }
      for (std::size_t first = j; j < ws.size(); ++j) {
        if (j > first) out.text += ' ';
        if (!emit(out, ws[j], 0, ws[j].text.size(), esc)) return out;
      }
      if (newline) out.text += '\n';
      return out;
    }
    if (name == "printf") return printf_output(ws, k + 1, std::move(out));
    if (name == "find") return find_listing(ws, k);
    if (name == "tee" && fed_) return std::move(*fed_);
    if (name != "cat") return std::nullopt;
    for (std::size_t j = k + 1; j < ws.size(); ++j)
      if (ws[j].text != "-") return std::nullopt;
    for (auto r = cmd.redirections.rbegin(); r != cmd.redirections.rend(); ++r) {
      if (r->kind == RedirKind::HereDoc) {
        out.heredoc = r->heredoc;
        return out;
      }
      if (r->kind == RedirKind::HereString) {
        emit(out, r->target, 0, r->target.text.size(), Escapes::None);
        out.text += '\n';
        return out;
      }
    }
    if (fed_) return std::move(*fed_);
    return std::nullopt;
  }

  // printf's output: its format (from ws[j]) used again while arguments are
  // left, each conversion taking the next one as written ("%b" with its
  // escapes read). Each use of the format spends its length of the budget;
  // past it, the text is unread.
  std::optional<Output> printf_output(const std::vector<Word>& ws, std::size_t j, Output out) {
    if (j < ws.size() && ws[j].text == "-v") return std::nullopt;  // into a variable
    if (j < ws.size() && ws[j].text == "--") ++j;
    if (j >= ws.size()) return std::nullopt;
    const Word& format = ws[j];
    const std::string& f = format.text;
    const Spans& subs = subs_of(format);
    std::size_t arg = j + 1;
    for (;;) {
      const std::size_t first_arg = arg;
      if (!spend(f.size() + 1)) {
        unread();
        return std::nullopt;
      }
      auto sub = subs.begin();
      for (std::size_t i = 0; i < f.size();) {
        while (sub != subs.end() && sub->first < i) ++sub;
        if (sub != subs.end() && sub->first == i) {
          emit(out, format, i, sub->second, Escapes::None);
          i = sub->second;
        } else if (f[i] == '\\') {
          bool stop = false;
          i = escape(f, i, Escapes::Printf, out.text, stop);
          if (stop) return out;
        } else if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%') {
          out.text += '%';
          i += 2;
        } else if (f[i] == '%') {
          // flags, width and precision, then the conversion
          i = f.find_first_not_of("-+ #0123456789.*'", i + 1);
          if (i == std::string::npos) i = f.size();
          const bool b = i < f.size() && f[i] == 'b';
          if (i < f.size()) ++i;
          if (arg < ws.size()) {
            if (!emit(out, ws[arg], 0, ws[arg].text.size(), b ? Escapes::Echo : Escapes::None))
              return out;
            ++arg;
          }
        } else {
          out.text += f[i++];
        }
      }
      if (arg == first_arg || arg >= ws.size()) return out;
    }
  }

  // The part of `w` from its character `from` on, as a word of its own.
  static Word tail_word(const Word& w, std::size_t from) {
    Word x;
    x.text = w.text.substr(std::min(from, w.text.size()));
    x.pattern = x.text;
    x.begin = w.begin + from;
    return x;
  }

  // Skips the wrappers from ws[k] with their options; returns where the
  // command they run starts.
  std::size_t wrappers(const std::vector<Word>& ws, std::size_t k, bool& own_process,
                       bool& via_xargs) {
    for (;;) {
      if (k >= ws.size()) break;
      const int wrapper = name_of(wrapper_re(), ws[k].text, WRAPPER_NAMES).id;
      if (!wrapper) break;
      if (wrapper == XARGS) via_xargs = true;
      if (wrapper != COMMAND && wrapper != BUILTIN) own_process = true;
      ++k;
      const std::string_view letters = wrapper_value_letters(wrapper);
      while (k < ws.size() && ws[k].text.size() > 1 && ws[k].text[0] == '-') {
        const std::string& t = ws[k].text;
        if (t == "--") {
          ++k;
          break;
        }
        std::optional<Word> dir;  // env's directory for its command
        std::size_t used = 1;
        if (t[1] == '-') {
          const std::size_t eq = t.find('=');
          const std::string_view name = std::string_view(t).substr(0, eq);
          if (eq == std::string::npos && wrapper_long_takes_value(wrapper, name)) used = 2;
          if (wrapper == ENV && name == "--chdir") {
            if (eq != std::string::npos)
              dir = tail_word(ws[k], eq + 1);
            else if (k + 1 < ws.size())
              dir = ws[k + 1];
          }
        } else {
          // clustered letters; the first that takes a value takes the rest
          // of the word, or the next word
          for (std::size_t c = 1; c < t.size(); ++c) {
            if (letters.find(t[c]) == std::string_view::npos) continue;
            const bool chdir = wrapper == ENV && t[c] == 'C';
            if (c + 1 == t.size()) {
              used = 2;
              if (chdir && k + 1 < ws.size()) dir = ws[k + 1];
            } else if (chdir) {
              dir = tail_word(ws[k], c + 1);
            }
            break;
          }
        }
        if (dir) change_directory(*dir, false);
        k += used;
      }
      if (wrapper == ENV)
        while (k < ws.size() && is_assignment(ws[k])) ++k;
      if (wrapper == TIMEOUT && k < ws.size()) ++k;  // the duration
      if (wrapper == TASKSET && k < ws.size()) ++k;  // the mask or cpu list
      // chrt's priority, when it is one (a policy that needs none may go
      // without)
      if (wrapper == CHRT && k < ws.size() && !ws[k].text.empty() &&
          std::all_of(ws[k].text.begin(), ws[k].text.end(),
                      [](char d) { return d >= '0' && d <= '9'; }))
        ++k;
      if (wrapper == FLOCK && k < ws.size()) {
        // the lock's file or descriptor; then a command, or "-c STRING"
        ++k;
        if (k + 1 < ws.size() && text::one_of(ws[k].text, {"-c", "--command"})) {
          read_text(ws[k + 1].text, subs_of(ws[k + 1]), key(ws[k + 1].begin), true);
          return ws.size();
        }
      }
    }
    return k;
  }

  struct Effect {
    bool colon = false;        // ":" (a redirection of it empties the file)
    bool reads_stdin = false;  // a shell reading its commands from its input
  };

  // The command word at ws[k] and its arguments.
  Effect verb(SimpleCommand& cmd, std::size_t k) {
    std::vector<Word>& ws = cmd.words;
    const Word& v = ws[k];
    const std::string_view name = base_name(v.text);
    if (re::match(mkfs_re(), v.text) || re::match(mkfs_re(), name)) {
      sh_.out.hard = true;
      if (name.starts_with("mkfs")) mkfs_devices(ws, k + 1);
      return {};
    }
    if (name == "wardlet") {
      // its recorder, "--record" or an abbreviation its parser takes
      for (std::size_t j = k + 1; j < ws.size(); ++j)
        if (ws[j].text.size() >= 3 && std::string_view("--record").starts_with(ws[j].text))
          sh_.out.runs_recorder = true;
      return {};
    }
    if (text::one_of(name, {"sh", "bash", "zsh", "dash"})) return {false, shell(ws, k + 1)};
    if (v.text == "cd" || v.text == "pushd") {
      directory_operand(ws, k + 1, v.text == "pushd");
      return {};
    }
    if (v.text == "popd") {
      pop_directory(ws, k + 1);
      return {};
    }
    if (v.text == "eval") {
      eval(ws, k + 1);
      return {};
    }
    if (name == "mkdir") {
      made_directories(ws, k + 1);
      return {};
    }
    const Named named = name_of(verb_re(), v.text, VERB_NAMES);
    switch (named.id) {
      case RM: {
        if (k + 1 >= ws.size() && !names_fed_) return {};
        sh_.out.soft = true;
        if (rm_is_hard(ws, k + 1)) sh_.out.hard = true;
        if (named.exact) operands(ws, k + 1, RM);
        return {};
      }
      case UNLINK:
        if (k + 1 >= ws.size() && !names_fed_) return {};
        sh_.out.soft = true;
        if (named.exact) operands(ws, k + 1, RM);
        return {};
      case TEE: tee(ws, k + 1, named.exact); return {};
      case FIND: find(ws, k + 1, named.exact); return {};
      case TRUNCATE:
      case SHRED:
        if (k + 1 >= ws.size() && !names_fed_) return {};
        sh_.out.hard = true;
        if (named.exact) operands(ws, k + 1, named.id);
        return {};
      case DD: dd(ws, k + 1, named.exact); return {};
      case COLON: return {true, false};
      default: break;
    }
    // An rm that is not the command ("git rm"): its operands are the files
    // an rm would remove.
    for (std::size_t j = k + 1; j < ws.size(); ++j)
      if (ws[j].text.ends_with("rm")) {
        operands(ws, j + 1, RM);
        break;
      }
    return {};
  }

  static bool rm_is_hard(const std::vector<Word>& ws, std::size_t from) {
    for (std::size_t j = from; j < ws.size() && ws[j].text != "--"; ++j)
      if (rm_hard_option(ws[j].text)) return true;
    return false;
  }

  // The operands of rm, truncate, shred or tee from ws[from] on: options
  // (also after the operands, as GNU tools read them) and their values left
  // out; then the paths below which the names xargs adds lie.
  void operands(const std::vector<Word>& ws, std::size_t from, int verb) {
    if (names_fed_ && verb != TEE)
      for (const Word& w : names_fed_->listed) target_word(w);
    bool options_done = false;
    for (std::size_t j = from; j < ws.size(); ++j) {
      const std::string& t = ws[j].text;
      if (!options_done && t == "--") {
        options_done = true;
      } else if (!options_done && t.size() > 1 && t[0] == '-') {
        if (verb_option_takes_value(verb, t)) ++j;
      } else if (!t.empty() || ws[j].lead != Lead::None) {
        target_word(ws[j]);
      }
    }
  }

  // dd: "of=FILE" is overwritten; from an input of nothing but zeros, noise
  // or emptiness, outright.
  void dd(const std::vector<Word>& ws, std::size_t from, bool exact) {
    bool of = false;
    for (std::size_t j = from; j < ws.size(); ++j) {
      const std::string_view t = ws[j].text;
      if (ascii_istarts(t, "if=")) {
        const std::string_view in = t.substr(3);
        if (ascii_iequals(in, "/dev/zero") || ascii_iequals(in, "/dev/urandom") ||
            ascii_iequals(in, "/dev/random") || ascii_iequals(in, "/dev/null"))
          sh_.out.hard = true;
      } else if (t.size() > 3 && t.starts_with("of=")) {
        of = true;
      }
    }
    if (of && !sh_.out.hard) sh_.out.soft = true;
    if (!exact) return;
    for (std::size_t j = from; j < ws.size(); ++j)
      if (ws[j].text.size() > 3 && ws[j].text.starts_with("of=")) {
        Word w = ws[j];
        w.text.erase(0, 3);
        w.pattern.erase(0, w.pattern.find('=') + 1);
        w.begin += 3;
        target_word(w);
      }
  }

  // tee overwrites its files unless it appends.
  void tee(const std::vector<Word>& ws, std::size_t from, bool exact) {
    bool any = false;
    for (std::size_t j = from; j < ws.size(); ++j) {
      const std::string& t = ws[j].text;
      if (t == "--") {
        any = any || j + 1 < ws.size();
        break;
      }
      if (t.size() > 2 && t[0] == '-' && t[1] == '-') {
        if (std::string_view("--append").starts_with(t)) return;
      } else if (t.size() > 1 && t[0] == '-') {
        if (t.find('a') != std::string::npos) return;
      } else {
        any = true;
      }
    }
    if (!any) return;
    sh_.out.soft = true;
    if (exact) operands(ws, from, TEE);
  }

  // mkfs: every operand that is no option's value names a device.
  void mkfs_devices(const std::vector<Word>& ws, std::size_t from) {
    for (std::size_t j = from; j < ws.size(); ++j) {
      const std::string& t = ws[j].text;
      if (t.size() > 1 && t[0] == '-') {
        if (mkfs_option_takes_value(t)) ++j;
      } else if (!t.empty() || ws[j].lead != Lead::None) {
        target_word(ws[j]);
      }
    }
  }

  // find: its start paths (none: ".") are the targets of a find that
  // deletes, by -delete or by running a command that destroys what it finds.
  // find's start paths from ws[from] on; returns where its expression
  // starts.
  static std::size_t find_starts(const std::vector<Word>& ws, std::size_t from,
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

  // The names a find lists on its output, as the start paths they begin
  // with ("." when it names none); nullopt when it prints anything else.
  static std::optional<Output> find_listing(const std::vector<Word>& ws, std::size_t k) {
    std::vector<std::size_t> starts;
    for (std::size_t j = find_starts(ws, k + 1, starts); j < ws.size(); ++j) {
      const std::string& t = ws[j].text;
      if (text::one_of(t, {"-printf", "-ls", "-exec", "-execdir", "-ok", "-okdir"}))
        return std::nullopt;
      j += static_cast<std::size_t>(find_primary_values(t));
    }
    Output out;
    out.listing = true;
    for (std::size_t s : starts) out.listed.push_back(ws[s]);
    if (starts.empty()) {
      Word dot;
      dot.text = dot.pattern = ".";
      dot.begin = ws[k].begin;
      out.listed.push_back(std::move(dot));
    }
    return out;
  }

  void find(const std::vector<Word>& ws, std::size_t from, bool exact) {
    std::vector<std::size_t> starts;
    std::size_t j = find_starts(ws, from, starts);
    bool hard = false, soft = false;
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
        const bool was_hard = sh_.out.hard, was_soft = sh_.out.soft;
        sh_.out.hard = sh_.out.soft = false;
        auto where = sh_.where;
        ++sh_.quiet;
        analyse(run);
        --sh_.quiet;
        sh_.where = std::move(where);
        hard = hard || sh_.out.hard;
        soft = soft || sh_.out.soft;
        sh_.out.hard = was_hard;
        sh_.out.soft = was_soft;
        j = end;
      }
    }
    if (!hard && !soft) return;
    if (hard) sh_.out.hard = true;
    if (soft) sh_.out.soft = true;
    if (!exact) return;
    if (starts.empty()) {
      Word dot;
      dot.text = dot.pattern = ".";
      dot.begin = from > 0 ? ws[from - 1].begin : 0;
      add_target(dot);
    }
    for (std::size_t s : starts) target_word(ws[s]);
  }

  // A shell: "-c STRING" (options may be clustered, as in "-ec" or
  // "-eo pipefail -c") reads STRING as commands. True when it reads its
  // commands from standard input: no operand, or "-s".
  bool shell(const std::vector<Word>& ws, std::size_t j) {
    bool c_seen = false, s_seen = false;
    for (; j < ws.size(); ++j) {
      const std::string& t = ws[j].text;
      if (t == "--" || t == "-") {
        ++j;
        break;
      }
      if (t.size() < 2 || (t[0] != '-' && t[0] != '+')) break;
      if (t[1] == '-') {  // a long option
        if (text::one_of(t, {"--rcfile", "--init-file"})) ++j;
        continue;
      }
      std::size_t values = 0;
      for (std::size_t c = 1; c < t.size(); ++c) {
        if (t[c] == 'o' || t[c] == 'O') {
          ++values;
        } else if (t[0] == '-' && t[c] == 'c') {
          c_seen = true;
        } else if (t[0] == '-' && t[c] == 's') {
          s_seen = true;
        }
      }
      j += values;
    }
    if (j >= ws.size()) return !c_seen;
    if (!c_seen) return s_seen;  // else a script file
    read_text(ws[j].text, subs_of(ws[j]), key(ws[j].begin), true);
    return false;
  }

  // eval: its words, joined by blanks, are read as commands of this shell.
  void eval(const std::vector<Word>& ws, std::size_t from) {
    if (from >= ws.size()) return;
    std::string text;
    Spans subs;
    for (std::size_t j = from; j < ws.size(); ++j) {
      const std::size_t at = text.size();
      text += ws[j].text;
      text += ' ';
      for (const auto& [a, b] : subs_of(ws[j])) subs.emplace_back(at + a, at + b);
    }
    read_text(std::move(text), std::move(subs), key(ws[from].begin), false);
  }

  // Where a cd to `w` would go: the new base, or nullopt when it goes nowhere
  // known (unset: the session's directory again). `found` is false when the
  // directory does not exist, and the shell stays where it is.
  struct Destination {
    bool known = true;
    std::string base;
  };
  Destination destination(Word w) {
    find_lead(w, s_.substr(std::min(w.begin, s_.size())));
    std::string dir = w.text;
    switch (w.lead) {
      case Lead::None: break;
      case Lead::Tilde:
      case Lead::Home:
        if (!sh_.home) return {false, {}};
        dir = *sh_.home + dir;
        break;
      case Lead::Pwd: dir = (base() ? *base() : ".") + dir; break;
    }
    if (dir.empty()) return {true, {}};
    if (!(dir[0] == '/' || !base() || w.lead == Lead::Pwd)) dir = fs::join(*base(), dir);
    return {true, fs::normalize(dir)};
  }

  bool is_directory(const std::string& dir) {
    const std::string abs = fs::normalize(fs::join(sh_.cwd, dir));
    if (std::find(sh_.made.begin(), sh_.made.end(), abs) != sh_.made.end()) return true;
    auto [it, added] = sh_.dirs.try_emplace(abs, false);
    // past the limit of directories looked up, a new one is taken as missing,
    // and what follows is not known
    if (added && sh_.dirs.size() <= MAX_DIR_LOOKUPS) it->second = fs::is_dir(abs);
    if (added && sh_.dirs.size() > MAX_DIR_LOOKUPS) unread();
    return it->second;
  }

  static void push_entry(Where& w, std::optional<std::string> dir) {
    if (w.stack.size() >= MAX_PUSHED) w.stack.erase(w.stack.begin());
    w.stack.push_back(std::move(dir));
  }

  // cd or pushd to `w`: the base moves when it names an existing directory.
  // "pushd -n" (`stay`) only puts it on the stack, below the current one.
  void change_directory(const Word& w, bool push, bool stay = false) {
    Destination d = destination(w);
    if (!d.known) {
      if (!stay) set_base(std::nullopt);
      return;
    }
    const bool exists = !d.base.empty() && is_directory(d.base);
    auto next = std::make_shared<Where>(*sh_.where);
    if (stay) {
      // a later popd goes there, or stays where it is when it cannot
      push_entry(*next, exists ? std::optional<std::string>(d.base) : next->base);
    } else if (exists) {
      if (push) push_entry(*next, next->base);
      next->previous = std::move(next->base);
      next->base = std::move(d.base);
    } else {
      return;
    }
    sh_.where = std::move(next);
  }

  // "cd DIR" and "pushd DIR"; "cd -" (and "pushd -") go back to the
  // directory the last cd left (the session's at first); "cd" alone and the
  // stack rotations of pushd go where this reader does not follow: the
  // session's directory. "pushd -n" moves nothing.
  void directory_operand(const std::vector<Word>& ws, std::size_t j, bool push) {
    bool stay = false;
    while (j < ws.size() && ws[j].text.size() > 1 && ws[j].text[0] == '-' && ws[j].text != "--") {
      if (push && ws[j].text == "-n") stay = true;
      ++j;
    }
    if (j < ws.size() && ws[j].text == "--") ++j;
    if (j < ws.size() && ws[j].text == "-") {
      if (stay) return;
      auto next = std::make_shared<Where>(*sh_.where);
      if (push) push_entry(*next, next->base);
      std::swap(next->base, next->previous);
      sh_.where = std::move(next);
      return;
    }
    if (j >= ws.size() || (push && (ws[j].text.starts_with("+") || ws[j].text.starts_with("-")))) {
      if (!stay) set_base(std::nullopt);
      return;
    }
    change_directory(ws[j], push, stay);
  }

  // popd returns to where the matching pushd was; "popd -n" drops that entry
  // and stays; its rotations go to the session's directory.
  void pop_directory(const std::vector<Word>& ws, std::size_t j) {
    auto next = std::make_shared<Where>(*sh_.where);
    if (j < ws.size() && ws[j].text == "-n" && j + 1 == ws.size()) {
      if (!next->stack.empty()) next->stack.pop_back();
    } else if (j < ws.size() || next->stack.empty()) {
      next->previous = std::move(next->base);
      next->base.reset();
    } else {
      next->previous = std::move(next->base);
      next->base = std::move(next->stack.back());
      next->stack.pop_back();
    }
    sh_.where = std::move(next);
  }

  // mkdir: the directories it makes exist for a later cd of the same text.
  void made_directories(const std::vector<Word>& ws, std::size_t j) {
    for (; j < ws.size(); ++j) {
      const std::string& t = ws[j].text;
      if (t == "-m" || t == "--mode") {
        ++j;
      } else if (!(t.size() > 1 && t[0] == '-')) {
        // past the limit, a cd into it would be missed
        if (sh_.made.size() >= MAX_MADE_DIRS) {
          unread();
          continue;
        }
        Destination d = destination(ws[j]);
        if (d.known && !d.base.empty())
          sh_.made.push_back(fs::normalize(fs::join(sh_.cwd, d.base)));
      }
    }
  }
};

}  // namespace

bool is_write_tool(std::string_view tool) { return tool == "Write" || tool == "NotebookEdit"; }

Recognition recognise_command(std::string_view cmd, const std::optional<std::string>& home,
                              const std::string& cwd) {
  Shared sh{home, cwd.empty() ? fs::cwd() : cwd, {}, {}};
  // A text read again may cost a few times the command, never more.
  sh.budget = 16 * cmd.size() + (std::size_t{1} << 20);
  try {
    Reader(cmd, sh, 0, SIZE_MAX, nullptr).list(0, 0);
  } catch (const std::bad_alloc&) {
    // what was read so far stands, and the rest is unread
    sh.out.unread_rest = true;
  }
  try {
    std::stable_sort(sh.found.begin(), sh.found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : sh.found) sh.out.targets.push_back(std::move(f.second));
  } catch (const std::bad_alloc&) {
    sh.out.unread_rest = true;
  }
  // What was not read may delete anything below the session's directory.
  if (sh.out.unread_rest) {
    sh.out.soft = true;
    try {
      sh.out.targets.push_back({".", false, true});
    } catch (const std::bad_alloc&) {}
  }
  return std::move(sh.out);
}

std::vector<Target> target_paths(const json::Value& tool_input, const Recognition* command) {
  std::vector<Target> paths;
  if (tool_input.is_object()) {
    for (const char* key : {"file_path", "path", "notebook_path"}) {
      auto it = tool_input.find(key);
      if (it == tool_input.end() || !it->is_string()) continue;
      std::string_view v = text::strip(it->get_ref<const std::string&>());
      if (!v.empty()) paths.push_back({std::string(v), false, false});
    }
  }
  if (command) paths.insert(paths.end(), command->targets.begin(), command->targets.end());
  return paths;
}

}  // namespace mv::wardlet
