#include "wardlet/recognise.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>

#include "common/fs.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"

namespace mv::wardlet {

namespace {

// Nesting of substitutions and -c strings read as commands; deeper ones are
// stepped over unread, so that no input can exhaust the stack.
constexpr int MAX_DEPTH = 64;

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

struct Word {
  std::string text;     // quotes and escapes removed
  std::string pattern;  // the same, with quoted pattern characters escaped
  bool glob = false;    // an unquoted *, ? or [
  bool quoted = false;  // some part was quoted or escaped
  Lead lead = Lead::None;
  std::size_t begin = 0;
};

struct Redirection {
  bool overwrite = false;  // a file is truncated
  Word target;
};

struct SimpleCommand {
  std::vector<Word> words;
  std::vector<Redirection> redirections;
};

// ---- vocabulary -------------------------------------------------------------

enum Wrapper { SUDO = 1, COMMAND, ENV, NICE, NOHUP, TIME, XARGS, BUSYBOX, EXEC, TIMEOUT };
enum Verb { RM = 1, FIND, TRUNCATE, DD, SHRED, COLON };

// Names compare without letter case, in the Unicode sense of the patterns the
// guard was first written with (so "ſhred" is shred).
const re::Regex& wrapper_re() {
  static const re::Regex r(
      "(sudo)|(command)|(env)|(nice)|(nohup)|(time)|(xargs)|(busybox)|(exec)|(timeout)", re::I);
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
    case EXEC: return opt == "-a";
    case TIMEOUT: return text::one_of(opt, {"-s", "-k", "--signal", "--kill-after"});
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

bool ascii_istarts(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    char a = s[k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[k]) return false;
  }
  return true;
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

// ---- the reader -------------------------------------------------------------

// What one recognition run shares across nested texts.
struct Shared {
  const std::optional<std::string>& home;
  Recognition out;
  std::vector<std::pair<std::size_t, Target>> found;  // (order key, target)
  std::optional<std::string> base;  // where relative targets start; none: the session's directory
  std::deque<std::string> texts;    // -c strings being read
};

struct Heredoc {
  std::string delimiter;
  bool strip_tabs;
};

class Reader {
 public:
  Reader(std::string_view s, Shared& sh, int depth, std::size_t order)
      : s_(s), sh_(sh), depth_(depth), order_(order) {}

  // Reads commands until the end of the text, or until `close` (")" or "`")
  // at this level; returns the position after it.
  std::size_t list(std::size_t i, char close) {
    while (i < s_.size()) {
      i = skip_blanks(i);
      if (i >= s_.size()) break;
      const char c = s_[i];
      if (close && c == close) return i + 1;
      if (c == '\n') {
        i = heredoc_bodies(i + 1);
      } else if (c == ';' || c == '&' || c == '|') {
        ++i;
      } else if (c == '(') {
        i = nested(i + 1, ')');
      } else if (c == ')') {
        ++i;  // closes nothing at this level
      } else if (c == '#') {
        i = line_end(i);
      } else {
        i = simple_command(i, close);
      }
    }
    return s_.size();
  }

 private:
  std::string_view s_;
  Shared& sh_;
  int depth_;
  std::size_t order_;  // order key of a nested text's targets; none at the top
  std::vector<Heredoc> pending_;

  std::size_t key(std::size_t pos) const { return order_ == SIZE_MAX ? pos : order_; }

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
  // i: data up to each delimiter line.
  std::size_t heredoc_bodies(std::size_t i) {
    for (const Heredoc& h : pending_) {
      while (i < s_.size()) {
        std::size_t e = line_end(i);
        std::string_view line = s_.substr(i, e - i);
        if (h.strip_tabs)
          while (!line.empty() && line[0] == '\t') line.remove_prefix(1);
        i = e < s_.size() ? e + 1 : e;
        if (line == h.delimiter) break;
      }
    }
    pending_.clear();
    return i;
  }

  // Commands inside "(", "$(", "<(" or backquotes, up to `close`. Beyond the
  // depth limit the text is stepped over to its balancing close, unread.
  std::size_t nested(std::size_t i, char close) {
    if (depth_ + 1 >= MAX_DEPTH) return step_over(i, close);
    Reader inner(s_, sh_, depth_ + 1, order_);
    std::size_t end = inner.list(i, close);
    pending_.insert(pending_.end(), inner.pending_.begin(), inner.pending_.end());
    return end;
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

  // "${...}" and "$((...))" are stepped over as they are written.
  std::size_t balanced(std::size_t i, char open, char close, std::string& raw) const {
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
    raw.append(s_.substr(start, i - start));
    return i;
  }

  // A "$" at i inside or outside double quotes: substitutions are read as
  // commands, the rest is kept as written.
  std::size_t dollar(std::size_t i, Word& w) {
    if (i + 1 < s_.size() && s_[i + 1] == '(') {
      if (i + 2 < s_.size() && s_[i + 2] == '(') return balanced(i + 1, '(', ')', w.text);
      std::size_t end = nested(i + 2, ')');
      w.text.append(s_.substr(i, end - i));
      w.quoted = true;  // not a literal path
      return end;
    }
    if (i + 1 < s_.size() && s_[i + 1] == '{') {
      w.text += '$';
      return balanced(i + 1, '{', '}', w.text);
    }
    w.text += '$';
    return i + 1;
  }

  void add_char(Word& w, char c, bool quoted) {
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
            std::size_t before = w.text.size();
            i = dollar(i, w);
            w.pattern.append(w.text, before);
          } else if (s_[i] == '`') {
            std::size_t end = nested(i + 1, '`');
            w.text.append(s_.substr(i, end - i));
            i = end;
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
        std::size_t before = w.text.size();
        i = dollar(i, w);
        w.pattern.append(w.text, before);
      } else if (c == '`') {
        std::size_t end = nested(i + 1, '`');
        w.text.append(s_.substr(i, end - i));
        w.quoted = true;
        i = end;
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
    bool overwrite = false;
    bool dup = false;
    if (s_[i] == '&') {  // &> and &>>
      i += 2;
      overwrite = !(i < n && s_[i] == '>');
      if (!overwrite) ++i;
    } else if (s_[i] == '>') {
      ++i;
      if (i < n && s_[i] == '(') return nested(i + 1, ')');  // process substitution
      if (i < n && s_[i] == '>') {
        ++i;
      } else if (i < n && s_[i] == '|') {
        ++i;
        overwrite = true;
      } else if (i < n && s_[i] == '&') {
        ++i;
        dup = true;
      } else {
        overwrite = true;
      }
    } else {  // <
      ++i;
      if (i < n && s_[i] == '(') return nested(i + 1, ')');
      if (i + 1 < n && s_[i] == '<' && s_[i + 1] == '<') {
        i += 2;  // a here-string: its word is data
      } else if (i < n && s_[i] == '<') {
        ++i;
        bool strip = i < n && s_[i] == '-';
        if (strip) ++i;
        i = skip_blanks(i);
        Word d;
        if (i < n && !is_meta(s_[i])) i = word(i, close, d);
        pending_.push_back({d.text, strip});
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
      overwrite = !t.empty() && t != "-" &&
                  !std::all_of(t.begin(), t.end(), [](char d) { return d >= '0' && d <= '9'; });
    }
    cmd.redirections.push_back({overwrite, std::move(target)});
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
      cmd.words.push_back(std::move(w));
    }
    analyse(cmd);
    return i;
  }

  // ---- what a command does --------------------------------------------------

  void add_target(const Word& w) {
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
      case Lead::Pwd: front = sh_.base ? *sh_.base : "."; break;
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
    if (!t.path.empty() && t.path[0] != '/' && sh_.base && !expanded)
      t.path = fs::join(*sh_.base, t.path);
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
    // $HOME and $PWD expand inside double quotes too
    const bool dquoted = raw.starts_with("\"");
    if (dquoted) raw.remove_prefix(1);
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
    find_lead(w, s_.substr(w.begin));
    add_target(w);
  }

  void analyse(SimpleCommand& cmd) {
    std::vector<Word>& ws = cmd.words;
    std::size_t k = 0;
    while (k < ws.size() && is_keyword(ws[k])) ++k;
    while (k < ws.size() && is_assignment(ws[k])) ++k;
    for (;;) {
      if (k >= ws.size()) break;
      const int wrapper = name_of(wrapper_re(), ws[k].text,
                                  {"sudo", "command", "env", "nice", "nohup", "time", "xargs",
                                   "busybox", "exec", "timeout"})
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
        while (k < ws.size() && is_assignment(ws[k])) ++k;
      if (wrapper == TIMEOUT && k < ws.size()) ++k;  // the duration
    }

    bool colon = false;
    if (k < ws.size()) colon = verb(cmd, k);
    for (Redirection& r : cmd.redirections) {
      if (!r.overwrite) continue;
      sh_.out.soft = true;
      if (colon) sh_.out.hard = true;
      target_word(r.target);
    }
  }

  // The command word at ws[k] and its arguments; true for ":".
  bool verb(SimpleCommand& cmd, std::size_t k) {
    std::vector<Word>& ws = cmd.words;
    const Word& v = ws[k];
    if (re::match(mkfs_re(), v.text) || re::match(mkfs_re(), base_name(v.text))) {
      sh_.out.hard = true;
      return false;
    }
    if (text::one_of(base_name(v.text), {"sh", "bash", "zsh", "dash"})) {
      shell_string(ws, k + 1);
      return false;
    }
    if (v.text == "cd") {
      change_directory(ws, k + 1);
      return false;
    }
    const Named named = name_of(verb_re(), v.text, {"rm", "find", "truncate", "dd", "shred", ":"});
    switch (named.id) {
      case RM: {
        if (k + 1 >= ws.size()) return false;
        sh_.out.soft = true;
        if (rm_is_hard(ws, k + 1)) sh_.out.hard = true;
        if (named.exact) operands(ws, k + 1, RM);
        return false;
      }
      case FIND: find(ws, k + 1, named.exact); return false;
      case TRUNCATE:
      case SHRED:
        if (k + 1 >= ws.size()) return false;
        sh_.out.hard = true;
        if (named.exact) operands(ws, k + 1, named.id);
        return false;
      case DD:
        for (std::size_t j = k + 1; j < ws.size(); ++j)
          if (ws[j].text.size() == 12 && ascii_istarts(ws[j].text, "if=/dev/zero"))
            sh_.out.hard = true;
        if (named.exact)
          for (std::size_t j = k + 1; j < ws.size(); ++j)
            if (ws[j].text.size() > 3 && ws[j].text.starts_with("of=")) {
              Word w = ws[j];
              w.text.erase(0, 3);
              w.pattern.erase(0, w.pattern.find('=') + 1);
              w.begin += 3;
              target_word(w);
            }
        return false;
      case COLON: return true;
      default: break;
    }
    // An rm that is not the command ("git rm"): its operands are the files
    // an rm would remove.
    for (std::size_t j = k + 1; j < ws.size(); ++j)
      if (ws[j].text.ends_with("rm")) {
        operands(ws, j + 1, RM);
        break;
      }
    return false;
  }

  static bool rm_is_hard(const std::vector<Word>& ws, std::size_t from) {
    for (std::size_t j = from; j < ws.size() && ws[j].text != "--"; ++j)
      if (rm_hard_option(ws[j].text)) return true;
    return false;
  }

  // The operands of rm, truncate or shred from ws[from] on: options (also
  // after the operands, as GNU tools read them) and their values left out.
  void operands(const std::vector<Word>& ws, std::size_t from, int verb) {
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

  // find: its start paths are the targets of a find that deletes, by
  // -delete or by running rm on what it finds.
  void find(const std::vector<Word>& ws, std::size_t from, bool exact) {
    std::size_t j = from;
    bool leading = true;
    std::vector<std::size_t> starts;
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
    bool hard = false, soft = false;
    for (; j < ws.size(); ++j) {
      const std::string& t = ws[j].text;
      if (ascii_istarts(t, "-delete")) {
        hard = true;
      } else if (text::one_of(t, {"-exec", "-execdir", "-ok", "-okdir"}) && j + 1 < ws.size()) {
        std::size_t end = j + 1;
        while (end < ws.size() && ws[end].text != ";" && ws[end].text != "+") ++end;
        if (name_of(verb_re(), ws[j + 1].text, {"rm", "find", "truncate", "dd", "shred", ":"}).id ==
            RM) {
          soft = true;
          std::vector<Word> args(ws.begin() + static_cast<std::ptrdiff_t>(j + 2),
                                 ws.begin() + static_cast<std::ptrdiff_t>(end));
          if (rm_is_hard(args, 0)) hard = true;
        }
        j = end;
      }
    }
    if (!hard && !soft) return;
    if (hard) sh_.out.hard = true;
    if (soft) sh_.out.soft = true;
    if (exact)
      for (std::size_t s : starts) target_word(ws[s]);
  }

  // "sh -c STRING": STRING is read as commands.
  void shell_string(const std::vector<Word>& ws, std::size_t j) {
    bool c_seen = false;
    for (; j < ws.size(); ++j) {
      const std::string& t = ws[j].text;
      if (t == "--" && !c_seen) return;
      if (!t.empty() && (t[0] == '-' || t[0] == '+') && t.size() > 1) {
        if (t[1] == '-') continue;  // a long option
        if (t.find('c') != std::string::npos && t[0] == '-') c_seen = true;
        if (t == "-o" || t == "+o" || t == "-O" || t == "+O") ++j;
        continue;
      }
      if (!c_seen) return;  // a script file
      if (depth_ + 1 >= MAX_DEPTH) return;
      sh_.texts.push_back(t);
      Reader inner(sh_.texts.back(), sh_, depth_ + 1, key(ws[j].begin));
      inner.list(0, 0);
      return;
    }
  }

  // "cd DIR" moves the directory later relative targets start from.
  void change_directory(const std::vector<Word>& ws, std::size_t j) {
    while (j < ws.size() && ws[j].text.size() > 1 && ws[j].text[0] == '-' && ws[j].text != "--")
      ++j;
    if (j < ws.size() && ws[j].text == "--") ++j;
    if (j >= ws.size() || ws[j].text == "-") {
      sh_.base.reset();
      return;
    }
    Word w = ws[j];
    find_lead(w, s_.substr(w.begin));
    std::string dir = w.text;
    switch (w.lead) {
      case Lead::None: break;
      case Lead::Tilde:
      case Lead::Home:
        if (!sh_.home) {
          sh_.base.reset();
          return;
        }
        dir = *sh_.home + dir;
        break;
      case Lead::Pwd: dir = (sh_.base ? *sh_.base : ".") + dir; break;
    }
    if (dir.empty()) return;
    if (dir[0] == '/' || !sh_.base || w.lead == Lead::Pwd)
      sh_.base = dir;
    else
      sh_.base = fs::join(*sh_.base, dir);
  }
};

}  // namespace

bool is_write_tool(std::string_view tool) { return tool == "Write" || tool == "NotebookEdit"; }

Recognition recognise_command(std::string_view cmd, const std::optional<std::string>& home) {
  Shared sh{home, {}, {}, std::nullopt, {}};
  Reader(cmd, sh, 0, SIZE_MAX).list(0, 0);
  std::stable_sort(sh.found.begin(), sh.found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& f : sh.found) sh.out.targets.push_back(std::move(f.second));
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
