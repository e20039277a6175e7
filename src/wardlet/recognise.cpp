#include "wardlet/recognise.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <initializer_list>

#include "common/regex.hpp"
#include "common/text.hpp"

namespace mv::wardlet {

namespace {

// ---- characters -------------------------------------------------------------

std::size_t space_len(std::string_view s, std::size_t i);

// A command may start right after the character at i (or at the start of the
// text or of a line, which the line feed covers). "{" opens a group only as a
// word of its own, so it counts when a blank follows ("{}" in "xargs -I {}"
// is an argument).
bool starts_after(std::string_view s, std::size_t i) {
  char c = s[i];
  if (c == '{') return space_len(s, i + 1) > 0;
  return c == ';' || c == '&' || c == '|' || c == '\n' || c == '(' || c == '`';
}

// How far words are read.
//   Segment: up to the next character after which a command may start (or a
//     ")"), quoted or not. Recognition reads this way, so that every command
//     start is read on its own and the whole text is read once.
//   Full: up to an unquoted command separator, as the shell reads the
//     arguments of one command. Targets are read this way.
enum class Mode { Segment, Full };

bool segment_end(std::string_view s, std::size_t i) { return s[i] == ')' || starts_after(s, i); }
bool command_end(char c) {
  return c == ';' || c == '&' || c == '|' || c == '\n' || c == '(' || c == ')' || c == '`';
}

// Byte length of the character at i; a byte that does not start a
// well-formed sequence counts as one character of its own.
std::size_t char_len(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

// Byte length of the white-space character at i, 0 when there is none.
std::size_t space_len(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  std::size_t len = char_len(s, i);
  if (len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return 0;
  std::size_t k = i;
  char32_t cp = text::next_cp(s.substr(0, i + len), k);
  return text::is_space(cp) ? len : 0;
}

// Skips white space, line feeds included.
std::size_t skip_space(std::string_view s, std::size_t i) {
  while (std::size_t l = space_len(s, i)) i += l;
  return i;
}

bool ascii_iequal_at(std::string_view s, std::size_t i, std::string_view word) {
  if (i > s.size() || s.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char a = s[i + k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != word[k]) return false;
  }
  return true;
}

// ---- shell words ------------------------------------------------------------

struct Word {
  std::string text;  // quotes and backslash escapes removed
  std::size_t begin = 0, end = 0;
};

struct Reader {
  std::string_view s;
  Mode mode;

  bool hard_end(std::size_t i) const { return mode == Mode::Segment && segment_end(s, i); }
  bool at_end(std::size_t i) const {
    return i >= s.size() || (mode == Mode::Segment ? segment_end(s, i) : command_end(s[i]));
  }

  // Blanks between words: white space other than the line feed, and a
  // backslash-newline continuation in a full read.
  std::size_t skip_blanks(std::size_t i) const {
    for (;;) {
      if (i >= s.size() || s[i] == '\n') return i;
      if (mode == Mode::Full && s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
        i += 2;
        continue;
      }
      std::size_t l = space_len(s, i);
      if (!l) return i;
      i += l;
    }
  }

  // One word from i, which is neither a blank nor the end of the command.
  std::size_t word(std::size_t i, std::string& out) const {
    const std::size_t n = s.size();
    while (i < n && !hard_end(i)) {
      char c = s[i];
      if (c == '\'') {
        ++i;
        while (i < n && s[i] != '\'' && !hard_end(i)) out += s[i++];
        if (i < n && s[i] == '\'') ++i;
      } else if (c == '"') {
        ++i;
        while (i < n && s[i] != '"' && !hard_end(i)) {
          if (s[i] == '\\' && i + 1 < n && !hard_end(i + 1) &&
              (s[i + 1] == '"' || s[i + 1] == '\\' || s[i + 1] == '$' || s[i + 1] == '`' ||
               s[i + 1] == '\n')) {
            if (s[i + 1] != '\n') out += s[i + 1];
            i += 2;
          } else {
            out += s[i++];
          }
        }
        if (i < n && s[i] == '"') ++i;
      } else if (c == '\\') {
        if (i + 1 >= n || hard_end(i + 1)) {
          ++i;
          break;
        }
        if (s[i + 1] == '\n') {  // continuation
          i += 2;
          continue;
        }
        std::size_t l = char_len(s, i + 1);
        out.append(s.substr(i + 1, l));
        i += 1 + l;
      } else if (command_end(c) || c == '<' || c == '>' || space_len(s, i)) {
        break;
      } else {
        std::size_t l = char_len(s, i);
        out.append(s.substr(i, l));
        i += l;
      }
    }
    return i;
  }

  // A redirection operator at i ("<", ">", ">>", "<<", "<<<", ">&", "<&",
  // ">|", "<>") and the word it names.
  std::size_t redirection(std::size_t i) const {
    const std::size_t n = s.size();
    char c = s[i++];
    if (i < n && s[i] == c) {
      ++i;
      if (c == '<' && i < n && s[i] == '<') ++i;
    } else if (i < n && !hard_end(i) &&
               (s[i] == '&' || (c == '>' && s[i] == '|') || (c == '<' && s[i] == '>'))) {
      ++i;
    }
    i = skip_blanks(i);
    if (!at_end(i) && s[i] != '<' && s[i] != '>') {
      std::string ignored;
      i = word(i, ignored);
    }
    return i;
  }

  // The argument words of one command from i on, handed to fn (which returns
  // false to stop); redirections and the words they name are left out, and so
  // is a descriptor number written right before a redirection. Returns where
  // the reading stopped.
  template <class Fn>
  std::size_t words(std::size_t i, Fn&& fn) const {
    for (;;) {
      i = skip_blanks(i);
      if (at_end(i)) return i;
      if (s[i] == '<' || s[i] == '>') {
        i = redirection(i);
        continue;
      }
      Word w;
      w.begin = i;
      i = word(i, w.text);
      w.end = i;
      if (i == w.begin) return i;  // cannot happen; never loop in place
      if (i < s.size() && (s[i] == '<' || s[i] == '>') &&
          std::all_of(s.begin() + w.begin, s.begin() + i,
                      [](char d) { return d >= '0' && d <= '9'; }))
        continue;
      if (!fn(w)) return i;
    }
  }
};

// ---- vocabulary -------------------------------------------------------------

enum Wrapper { SUDO = 1, COMMAND, ENV, NICE, NOHUP, TIME, XARGS };
enum Verb { RM = 1, FIND, TRUNCATE, DD, SHRED, COLON };

// Names compare without letter case, in the Unicode sense of the patterns the
// guard was first written with (so "ſhred" is shred).
const re::Regex& wrapper_re() {
  static const re::Regex r("(sudo)|(command)|(env)|(nice)|(nohup)|(time)|(xargs)", re::I);
  return r;
}
const re::Regex& verb_re() {
  static const re::Regex r("(rm)|(find)|(truncate)|(dd)|(shred)|(:)", re::I);
  return r;
}
const re::Regex& mkfs_re() {
  static const re::Regex r("mkfs\\b", re::I);
  return r;
}
// An output redirection that overwrites: ">" not after another ">", then a
// word that does not begin with ">".
const re::Regex& overwrite_re() {
  static const re::Regex r("(?<![>])>\\s*(?!>)\\S+");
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

bool is_assignment(std::string_view w) {
  if (w.empty() || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) return false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    char c = w[i];
    if (c == '=') return true;
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return false;
}

// Options of a wrapper that take the next word as their value.
bool wrapper_option_takes_value(int wrapper, std::string_view opt) {
  switch (wrapper) {
    case SUDO:
      return text::one_of(
          opt, {"-u",           "-g",           "-p",      "-C",     "-D",     "-r",
                "-t",           "-T",           "-U",      "-R",     "--user", "--group",
                "--prompt",     "--close-from", "--chdir", "--role", "--type", "--command-timeout",
                "--other-user", "--chroot"});
    case ENV: return text::one_of(opt, {"-u", "-C", "-S", "--unset", "--chdir", "--split-string"});
    case NICE: return text::one_of(opt, {"-n", "--adjustment"});
    case TIME: return text::one_of(opt, {"-f", "-o", "--format", "--output"});
    case XARGS:
      return text::one_of(
          opt, {"-a", "-d", "-E", "-I", "-L", "-n", "-P", "-s", "--arg-file", "--delimiter",
                "--max-args", "--max-procs", "--max-chars", "--max-lines", "--process-slot-var"});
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

// rm option words that make the removal recursive or forced.
bool rm_hard_option(std::string_view w) {
  if (w.size() >= 3 && w[0] == '-' && w[1] == '-') {
    // GNU rm takes any unambiguous abbreviation of a long option.
    auto abbreviates = [&](std::string_view full) {
      return w.size() <= full.size() && ascii_iequal_at(w, 0, full.substr(0, w.size()));
    };
    return abbreviates("--recursive") || abbreviates("--force");
  }
  return w.size() >= 2 && w[0] == '-' && w[1] != '-' &&
         w.find_first_of("rRfF") != std::string_view::npos;
}

// ---- the command ------------------------------------------------------------

// Where the operands of one command are read for targets.
struct Site {
  std::size_t pos;  // right after the verb
  int verb;
  Mode mode;
};

class Recogniser {
 public:
  explicit Recogniser(std::string_view cmd) : s_(cmd) {}

  Recognition run() {
    Recognition out;
    for_each_start([&](std::size_t st) { command_at(st, out); });
    if (!out.soft && re::search(overwrite_re(), s_)) out.soft = true;
    raw_rm_sites();
    collect_targets(out);
    return out;
  }

 private:
  std::string_view s_;
  std::vector<Site> sites_;
  std::vector<std::size_t> deletes_, newlines_;
  bool indexed_ = false;

  template <class Fn>
  void for_each_start(Fn&& fn) {
    fn(0);
    for (std::size_t i = 0; i < s_.size(); ++i)
      if (starts_after(s_, i)) fn(i + 1);
  }

  void command_at(std::size_t st, Recognition& out) {
    Reader rd{s_, Mode::Segment};
    std::vector<Word> ws;
    rd.words(rd.skip_blanks(st), [&](Word& w) {
      ws.push_back(std::move(w));
      return true;
    });
    std::size_t k = 0;
    while (k < ws.size()) {
      int wrapper = name_of(wrapper_re(), ws[k].text,
                            {"sudo", "command", "env", "nice", "nohup", "time", "xargs"})
                        .id;
      if (!wrapper) break;
      ++k;
      while (k < ws.size() && ws[k].text.size() > 1 && ws[k].text[0] == '-') {
        if (ws[k].text == "--") {
          ++k;
          break;
        }
        k += wrapper_option_takes_value(wrapper, ws[k].text) ? 2 : 1;
      }
      if (wrapper == ENV)
        while (k < ws.size() && is_assignment(ws[k].text)) ++k;
    }
    if (k >= ws.size()) return;
    const Word& v = ws[k];
    if (re::match(mkfs_re(), v.text) || re::match(mkfs_re(), base_name(v.text))) {
      out.hard = true;
      return;
    }
    Named verb = name_of(verb_re(), v.text, {"rm", "find", "truncate", "dd", "shred", ":"});
    if (!verb.id) return;
    const bool spaced = space_len(s_, v.end) > 0;
    switch (verb.id) {
      case RM:
        if (!spaced) return;
        out.soft = true;
        for (std::size_t j = k + 1; j < ws.size() && ws[j].text != "--"; ++j)
          if (rm_hard_option(ws[j].text)) out.hard = true;
        break;
      case FIND:
        if (!spaced || !find_deletes(v.end)) return;
        out.hard = true;
        break;
      case TRUNCATE:
      case SHRED:
        if (!spaced) return;
        out.hard = true;
        break;
      case DD:
        if (!spaced) return;
        if (ascii_iequal_at(s_, skip_space(s_, v.end), "if=/dev/zero")) out.hard = true;
        break;
      case COLON:
        if (colon_redirect(v.end)) out.hard = true;
        return;
    }
    if (verb.exact) sites_.push_back({v.end, verb.id, Mode::Full});
  }

  // ": > file": white space, ">", white space, a non-blank character.
  bool colon_redirect(std::size_t i) const {
    i = skip_space(s_, i);
    if (i >= s_.size() || s_[i] != '>') return false;
    i = skip_space(s_, i + 1);
    return i < s_.size();
  }

  // find at `k` (its end), then white space, at least one more character and
  // "-delete" (any letter case) later on the line where that character
  // stands.
  bool find_deletes(std::size_t k) {
    if (!indexed_) {
      indexed_ = true;
      for (std::size_t i = 0; i < s_.size(); ++i) {
        if (s_[i] == '\n') newlines_.push_back(i);
        if (s_[i] == '-' && ascii_iequal_at(s_, i + 1, "delete")) deletes_.push_back(i);
      }
    }
    const std::size_t w = skip_space(s_, k);  // end of the white-space run
    for (auto it = std::lower_bound(deletes_.begin(), deletes_.end(), k + 2); it != deletes_.end();
         ++it) {
      const std::size_t b = *it;
      auto nl = std::lower_bound(newlines_.begin(), newlines_.end(), b);
      const std::size_t line_start = nl == newlines_.begin() ? 0 : *(nl - 1) + 1;
      if (line_start > w) return false;
      if (std::max(k + 1, line_start) < b) return true;
    }
    return false;
  }

  // "rm" and white space anywhere, also at the end of a longer word ("git
  // rm"): its operands are targets too, up to the next separator.
  void raw_rm_sites() {
    for (std::size_t i = s_.find("rm"); i != std::string_view::npos; i = s_.find("rm", i + 1))
      if (space_len(s_, i + 2)) sites_.push_back({i + 2, RM, Mode::Segment});
  }

  void collect_targets(Recognition& out) {
    std::vector<std::pair<std::size_t, std::string>> found;
    // Operands of the commands, each stretch of text read once: a site inside
    // the operands of an earlier one belongs to that command's words.
    std::stable_sort(sites_.begin(), sites_.end(), [](const Site& a, const Site& b) {
      return a.pos != b.pos ? a.pos < b.pos : a.mode == Mode::Full && b.mode != Mode::Full;
    });
    std::size_t consumed = 0;
    for (const Site& site : sites_) {
      if (site.pos <= consumed) continue;
      consumed = operands(site, found);
    }
    // Redirection targets, wherever a single ">" stands.
    Reader rd{s_, Mode::Segment};
    for (std::size_t i = 0; i < s_.size(); ++i) {
      if (s_[i] != '>' || (i > 0 && s_[i - 1] == '>') || (i + 1 < s_.size() && s_[i + 1] == '>'))
        continue;
      std::size_t b = rd.skip_blanks(i + 1);
      if (rd.at_end(b) || s_[b] == '<' || s_[b] == '>') continue;
      std::string t;
      std::size_t e = rd.word(b, t);
      if (!t.empty()) found.emplace_back(b, std::move(t));
      i = e - 1;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : found) out.targets.push_back(std::move(f.second));
  }

  std::size_t operands(const Site& site, std::vector<std::pair<std::size_t, std::string>>& found) {
    Reader rd{s_, site.mode};
    bool options_done = false;
    bool skip_value = false;
    bool find_paths = true;  // find: still among the start paths
    bool find_leading = true;
    auto add = [&](Word& w) { found.emplace_back(w.begin, std::move(w.text)); };
    return rd.words(site.pos, [&](Word& w) {
      const std::string& t = w.text;
      switch (site.verb) {
        case RM:
        case TRUNCATE:
        case SHRED:
          if (skip_value) {
            skip_value = false;
          } else if (!options_done && t == "--") {
            options_done = true;
          } else if (!options_done && t.size() > 1 && t[0] == '-') {
            skip_value = verb_option_takes_value(site.verb, t);
          } else if (!t.empty()) {
            add(w);
          }
          break;
        case DD:
          if (t.size() > 3 && t.compare(0, 3, "of=") == 0) {
            w.text.erase(0, 3);
            w.begin += 3;
            add(w);
          }
          break;
        case FIND:
          if (!find_paths) break;
          if (skip_value) {
            skip_value = false;
          } else if (find_leading && (t == "-H" || t == "-L" || t == "-P" || t.starts_with("-O"))) {
          } else if (find_leading && t == "-D") {
            skip_value = true;
          } else if (t.empty()) {
          } else if (t[0] == '-' || t[0] == '(' || t[0] == '!' || t[0] == ')' || t[0] == ',') {
            find_paths = false;
          } else {
            find_leading = false;
            add(w);
          }
          break;
      }
      return true;
    });
  }
};

}  // namespace

bool is_write_tool(std::string_view tool) { return tool == "Write" || tool == "NotebookEdit"; }

Recognition recognise_command(std::string_view cmd) { return Recogniser(cmd).run(); }

std::vector<std::string> target_paths(const json::Value& tool_input, const Recognition* command) {
  std::vector<std::string> paths;
  if (tool_input.is_object()) {
    for (const char* key : {"file_path", "path", "notebook_path"}) {
      auto it = tool_input.find(key);
      if (it == tool_input.end() || !it->is_string()) continue;
      std::string_view v = text::strip(it->get_ref<const std::string&>());
      if (!v.empty()) paths.emplace_back(v);
    }
  }
  if (command) paths.insert(paths.end(), command->targets.begin(), command->targets.end());
  return paths;
}

}  // namespace mv::wardlet
