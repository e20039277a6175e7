// What a simple command runs: the words before its command word (reserved
// words, a group's "{" and "}", NAME=value), the wrappers that run another
// command with their options and operands (WRAPPERS, wrappers.cpp), and the
// verb its command word names (VERBS, verbs.cpp), whose handler
// (verb_handlers.cpp) says what it does; then its redirections, and where
// what it writes goes. What a command writes down a pipeline is in
// output.cpp.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"
#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

namespace {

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

// Commands that remove, move or rename no entry, whatever their words (what
// their redirections write aside): beside them, a pattern matches when the
// shell expands it what it matches now.
bool leaves_entries(std::string_view name) {
  return text::one_of(name, {"cd", "pushd", "popd", "dirs", "pwd", "echo", "printf", "true",
                             "false", ":", "test", "[", "mkdir", "ls", "cat"});
}

// A pattern whose alternatives are the names of `rows`, in their order,
// compared without letter case in the Unicode sense of the patterns the
// guard was first written with (so "ſhred" is shred).
template <class Row>
re::Regex names_pattern(std::span<const Row> rows) {
  std::string alternatives;
  for (const Row& row : rows) {
    if (!alternatives.empty()) alternatives += '|';
    alternatives += '(';
    for (char c : row.name) {
      if (!is_name_char(c)) alternatives += '\\';
      alternatives += c;
    }
    if constexpr (requires { row.family; })
      if (row.family) alternatives += "\\b(?s:.*)";  // "mkfs.ext4", "mkfs"
    alternatives += ')';
  }
  return re::Regex(alternatives, re::I);
}

// The row whose name the word, or else its last path component, is (0-based
// index); nullopt for none.
std::optional<std::size_t> row_of(const re::Regex& names, std::string_view word) {
  const std::string_view candidates[2] = {word, fs::after_last_slash(word)};
  const int count = word.find('/') == std::string_view::npos ? 1 : 2;
  for (int c = 0; c < count; ++c) {
    auto m = re::fullmatch(names, candidates[c]);
    if (!m) continue;
    for (int g = names.group_count(); g >= 1; --g)
      if (m->has(g)) return static_cast<std::size_t>(g - 1);
    return std::nullopt;
  }
  return std::nullopt;
}

const VerbRow& rm_row() {
  static const VerbRow& row = *std::find_if(verb_rows().begin(), verb_rows().end(),
                                            [](const VerbRow& r) { return r.name == "rm"; });
  return row;
}

const WrapperRow* find_wrapper(std::string_view word) {
  static const re::Regex names = names_pattern(wrapper_rows());
  auto row = row_of(names, word);
  return row ? &wrapper_rows()[*row] : nullptr;
}

// Whether a word may assign to DIRSTACK ("DIRSTACK[1]=/x", "read -a
// DIRSTACK"), which changes the entries of the directory stack.
bool names_dirstack(std::string_view word) {
  return word.starts_with("DIRSTACK") &&
         (word.size() == 8 || word[8] == '[' || word[8] == '=' || word[8] == '+');
}

// The verb a command word is, as its row's spelling allows.
const VerbRow* find_verb(std::string_view word, bool& as_written) {
  static const re::Regex names = names_pattern(verb_rows());
  auto index = row_of(names, word);
  if (!index) return nullptr;
  const VerbRow& row = verb_rows()[*index];
  const std::string_view last = fs::after_last_slash(word);
  as_written = row.family                       ? last.starts_with(row.name)
               : row.spelling == Spelling::Bare ? word == row.name
                                                : last == row.name;
  return as_written || row.spelling == Spelling::AnyCase ? &row : nullptr;
}

}  // namespace

void Reader::analyse(SimpleCommand& cmd) {
  std::vector<Word>& ws = cmd.words;
  bool own_process = false, via_xargs = false;
  std::optional<Group> closed;  // the group this command's "}" closes
  if (!ws.empty() && is_keyword(ws[0]) && ws[0].text == "}") {
    if (groups_unkept_) {
      --groups_unkept_;
    } else if (!groups_.empty()) {
      closed = std::move(groups_.back());
      groups_.pop_back();
      if (closed->dirs) run_.dirs = closed->dirs;
    }
  }
  if (std::any_of(ws.begin(), ws.end(), [](const Word& w) { return names_dirstack(w.text); }))
    forget_stack();
  std::size_t k = leading_words(ws, closed ? 1 : 0, own_process);
  // A wrapper runs the command in a process of its own: a cd there, or
  // env's directory, is for that command alone.
  auto outer_dirs = run_.dirs;
  // "time ! cmd", "time { ...; }": a wrapper may stand before words that
  // start a command
  for (std::size_t before = SIZE_MAX; k != before && k < ws.size();) {
    before = k;
    k = wrappers(ws, k, own_process, via_xargs);
    k = leading_words(ws, k, own_process);
  }
  // a command word that stands for too many words is not known
  for (std::size_t j = 0; j <= k && j < ws.size(); ++j)
    if (ws[j].wide) unread();
  if (k < ws.size() && !run_.targets_muted && (ws[k].glob || !leaves_entries(ws[k].text)))
    ++run_.changing_commands;
  Effect effect;
  names_fed_ = via_xargs && fed_ && fed_->listing ? fed_ : nullptr;
  if (k < ws.size()) effect = verb(cmd, k);
  names_fed_ = nullptr;
  if (own_process) run_.dirs = std::move(outer_dirs);
  // a shell reads the literal text piped into it as commands
  if (effect.reads_stdin && fed_) {
    if (fed_->lost) unread();
    if (!fed_->heredoc) {
      read_text(std::move(fed_->text), std::move(fed_->subs), fed_->order, true);
    } else if (*fed_->heredoc < pending_.size()) {
      pending_[*fed_->heredoc].commands = true;
    }
    fed_ = nullptr;
  }
  // what it writes: to the command it is piped into, else to the group
  // around it, which may be
  if (k < ws.size()) {
    if (piped_on_) {
      output_ = literal_output(cmd, k);
    } else if (Output* into = collector()) {
      if (auto written = literal_output(cmd, k)) collect(*into, std::move(*written));
    }
  } else if (closed && k >= ws.size()) {
    // what the group wrote goes where a command's output would
    if (piped_on_) {
      output_ = std::move(closed->out);
    } else if (Output* into = collector()) {
      collect(*into, std::move(closed->out));
    }
  }
  for (Redirection& r : cmd.redirections) {
    switch (r.kind) {
      case RedirKind::Overwrite:
        run_.out.soft = true;
        if (effect.colon) run_.out.hard = true;
        target_word(r.target);
        break;
      case RedirKind::Append: target_word(r.target, true); break;
      case RedirKind::HereString:
        if (effect.reads_stdin)
          read_text(r.target.text, subs_of(r.target), order_key(r.target.begin), true);
        break;
      case RedirKind::HereDoc:
        if (effect.reads_stdin && r.heredoc < pending_.size()) pending_[r.heredoc].commands = true;
        break;
      case RedirKind::Other:
        // "9<...lock": a descriptor to take the lock by
        if (is_state_lock(fs::after_last_slash(r.target.text))) target_word(r.target, true);
        break;
    }
  }
}

// ---- words that start a command ---------------------------------------------------

// Steps over the reserved words before a command from ws[k] ("!", "if",
// "{" ...), "function NAME", "coproc [NAME]" and NAME=value words; a "{"
// opens a group. A coproc runs its command in a process of its own, or
// its group as a shell of its own.
std::size_t Reader::leading_words(const std::vector<Word>& ws, std::size_t k, bool& own_process) {
  bool coproc = false;
  for (; k < ws.size(); ++k) {
    const Word& w = ws[k];
    // (a loop runs its commands again; GLOBIGNORE hides what a pattern
    // matches from its expansion)
    if ((is_keyword(w) && text::one_of(w.text, {"while", "until", "do"})) ||
        (is_assignment(w) && w.text.starts_with("GLOBIGNORE=")))
      run_.expansion_unsettled = true;
    if (is_keyword(w)) {
      if (w.text == "{") {
        if (groups_.size() >= static_cast<std::size_t>(MAX_DEPTH) || groups_unkept_) {
          ++groups_unkept_;
        } else {
          groups_.push_back({});
          if (coproc) groups_.back().dirs = run_.dirs;
        }
        coproc = false;
      }
    } else if (!w.quoted && w.text == "function" && k + 1 < ws.size()) {
      ++k;  // its name
    } else if (!w.quoted && w.text == "coproc") {
      // "coproc NAME { ...; }": a name only before a group
      if (k + 2 < ws.size() && !ws[k + 2].quoted && ws[k + 2].text == "{" && !is_keyword(ws[k + 1]))
        ++k;
      coproc = true;
    } else if (!is_assignment(w)) {
      break;
    }
  }
  if (coproc) own_process = true;
  return k;
}

// ---- wrappers -------------------------------------------------------------------

// Skips the wrappers from ws[k] with their options; returns where the
// command they run starts.
std::size_t Reader::wrappers(const std::vector<Word>& ws, std::size_t k, bool& own_process,
                             bool& via_xargs) {
  while (k < ws.size()) {
    const WrapperRow* row = find_wrapper(ws[k].text);
    if (!row) break;
    if (row->hands_on_input) via_xargs = true;
    if (row->own_process) own_process = true;
    const std::size_t from = ++k;
    while (k < ws.size() && ws[k].text.size() > 1 && ws[k].text[0] == '-') {
      if (ws[k].text == "--") {
        ++k;
        break;
      }
      k = wrapper_option(*row, ws, k);
    }
    if (row->operands) k = (this->*row->operands)(*row, ws, from, k);
  }
  return k;
}

// One option word of a wrapper at ws[k] (not "--"); returns the word after
// it and its value. Its directory option moves where its command starts,
// the value of its command option is read as commands.
std::size_t Reader::wrapper_option(const WrapperRow& row, const std::vector<Word>& ws,
                                   std::size_t k) {
  const std::string& t = ws[k].text;
  std::optional<Word> value;
  bool chdir = false, command = false;
  std::size_t used = 1;
  if (t[1] == '-') {
    const std::size_t eq = t.find('=');
    const std::string_view name = std::string_view(t).substr(0, eq);
    if (eq == std::string::npos && listed(row.value_longs, name)) used = 2;
    chdir = !row.chdir_long.empty() && name == row.chdir_long;
    command = listed(row.command_longs, name);
    if (eq != std::string::npos)
      value = tail_word(ws[k], eq + 1);
    else if (k + 1 < ws.size())
      value = ws[k + 1];
  } else {
    // clustered letters; the first that takes a value takes the rest of
    // the word, or the next word
    for (std::size_t c = 1; c < t.size(); ++c) {
      if (row.value_letters.find(t[c]) == std::string_view::npos) continue;
      chdir = row.chdir_letter && t[c] == row.chdir_letter;
      command = row.command_letter && t[c] == row.command_letter;
      if (c + 1 == t.size()) {
        used = 2;
        if (k + 1 < ws.size()) value = ws[k + 1];
      } else {
        value = tail_word(ws[k], c + 1);
      }
      break;
    }
  }
  if (value && chdir)
    change_directory(
        *value, false, false,
        {row.name, ws[k].begin, used == 2 && k + 1 < ws.size() ? ws[k + 1].begin : ws[k].begin});
  if (value && command) read_text(value->text, subs_of(*value), order_key(value->begin), true);
  return k + used;
}

// ws[from..to) joined by blanks, with their substitutions, onto `text`.
void Reader::joined(const std::vector<Word>& ws, std::size_t from, std::size_t to,
                    std::string& text, Spans& subs) const {
  for (std::size_t j = from; j < to; ++j) {
    const std::size_t at = text.size();
    text += ws[j].text;
    text += ' ';
    for (const auto& [a, b] : subs_of(ws[j])) subs.emplace_back(at + a, at + b);
  }
}

// The words ws[from..] joined into one command line and read as a shell
// reads it (`scope`: a shell of its own, as for read_text).
void Reader::read_words(const std::vector<Word>& ws, std::size_t from, bool scope) {
  std::string text;
  Spans subs;
  joined(ws, from, ws.size(), text, subs);
  read_text(std::move(text), std::move(subs), order_key(ws[from].begin), scope);
}

// env: the variables it sets for its command.
std::size_t Reader::assignments(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                                std::size_t k) {
  while (k < ws.size() && is_assignment(ws[k])) ++k;
  return k;
}

// timeout's duration, taskset's mask or cpu list.
std::size_t Reader::one_operand(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                                std::size_t k) {
  return k < ws.size() ? k + 1 : k;
}

// chrt's priority, when it is one (a policy that needs none may go without).
std::size_t Reader::priority(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                             std::size_t k) {
  if (k < ws.size() && !ws[k].text.empty() &&
      std::all_of(ws[k].text.begin(), ws[k].text.end(),
                  [](char d) { return d >= '0' && d <= '9'; }))
    ++k;
  return k;
}

// flock's file or descriptor; then a command, or "-c STRING", which is read
// as commands (and nothing after it is a command).
std::size_t Reader::lock(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                         std::size_t k) {
  if (k >= ws.size()) return k;
  const std::string& file = ws[k].text;
  if (!std::all_of(file.begin(), file.end(), [](char d) { return d >= '0' && d <= '9'; }))
    target_word(ws[k], true);  // locked, and made when missing
  ++k;
  if (k + 1 < ws.size() && text::one_of(ws[k].text, {"-c", "--command"})) {
    read_text(ws[k + 1].text, subs_of(ws[k + 1]), order_key(ws[k + 1].begin), true);
    return ws.size();
  }
  return k;
}

namespace {

// Whether a wrapper's option words ws[from..to) give its option `letter` or
// `long_name` (values of its other options aside).
bool gives_option(const WrapperRow& row, const std::vector<Word>& ws, std::size_t from,
                  std::size_t to, char letter, std::string_view long_name) {
  for (std::size_t j = from; j < to && j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (t == "--") break;
    if (t.size() < 2 || t[0] != '-') continue;
    if (t[1] == '-') {
      const std::size_t eq = t.find('=');
      const std::string_view name = std::string_view(t).substr(0, eq);
      if (name == long_name) return true;
      if (eq == std::string::npos && listed(row.value_longs, name)) ++j;
      continue;
    }
    for (std::size_t c = 1; c < t.size(); ++c) {
      if (t[c] == letter) return true;
      if (row.value_letters.find(t[c]) == std::string_view::npos) continue;
      if (c + 1 == t.size()) ++j;
      break;
    }
  }
  return false;
}

// A word as the shell gets it back inside single quotes.
void append_quoted(std::string& text, std::string_view w) {
  text += '\'';
  for (char c : w) {
    if (c == '\'')
      text += "'\\''";
    else
      text += c;
  }
  text += '\'';
}

}  // namespace

// su, script: their operands (a user and the arguments of the user's
// shell, a log file) are no command, and their options may stand among
// them, as GNU getopt reads them ("su - bob -c '...'"): only the value of
// the command option is run.
std::size_t Reader::options_anywhere(const WrapperRow& row, const std::vector<Word>& ws,
                                     std::size_t, std::size_t k) {
  while (k < ws.size()) {
    const std::string& t = ws[k].text;
    k = t.size() > 1 && t[0] == '-' && t != "--" ? wrapper_option(row, ws, k) : k + 1;
  }
  return k;
}

// runuser: with -u USER, the command after its options; without it, as su.
std::size_t Reader::run_as(const WrapperRow& row, const std::vector<Word>& ws, std::size_t from,
                           std::size_t k) {
  if (gives_option(row, ws, from, k, 'u', "--user")) return k;
  return options_anywhere(row, ws, from, k);
}

// watch: its words make one command line, which "sh -c" runs ("watch 'rm
// -rf a'" as "watch rm -rf a"); with -x they are the command itself.
std::size_t Reader::shell_line(const WrapperRow& row, const std::vector<Word>& ws,
                               std::size_t from, std::size_t k) {
  if (k >= ws.size() || gives_option(row, ws, from, k, 'x', "--exec")) return k;
  read_words(ws, k, true);
  return ws.size();
}

// tmux: "new-session" (or "new") starts its shell command, its words one
// command line, in the directory of its own -c; tmux's other commands run
// none of their words.
std::size_t Reader::tmux_session(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                                 std::size_t k) {
  if (k >= ws.size()) return k;
  const std::string& name = ws[k].text;
  if (!(name == "new" || (name.size() >= 5 && std::string_view("new-session").starts_with(name))))
    return ws.size();
  static const WrapperRow new_session{.name = "new-session",
                                      .value_letters = "cefFnstxy",
                                      .chdir_letter = 'c'};
  std::size_t j = k + 1;
  while (j < ws.size() && ws[j].text.size() > 1 && ws[j].text[0] == '-') {
    if (ws[j].text == "--") {
      ++j;
      break;
    }
    j = wrapper_option(new_session, ws, j);
  }
  if (j < ws.size()) read_words(ws, j, true);
  return ws.size();
}

// GNU parallel: with arguments after ":::", its command is run by a shell
// once for each of them, the argument in place of each "{}" or else after
// the command; with no command, each argument is a command line. (Those of
// "::::" come from files, and without ":::" from its input: unknown, but
// for the names of a find.)
std::size_t Reader::parallel_inputs(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                                    std::size_t k) {
  auto separator = [](const std::string& t) {
    return text::one_of(t, {":::", ":::+", "::::", "::::+"});
  };
  std::size_t sep = k;
  while (sep < ws.size() && !separator(ws[sep].text)) ++sep;
  if (sep == ws.size()) return k;
  std::vector<std::size_t> args;
  bool from_file = false;
  for (std::size_t j = sep; j < ws.size(); ++j) {
    if (separator(ws[j].text))
      from_file = ws[j].text.starts_with("::::");
    else if (!from_file)
      args.push_back(j);
  }
  bool placeholder = false;
  for (std::size_t j = k; j < sep; ++j)
    placeholder = placeholder || ws[j].text.find("{}") != std::string::npos;
  // what the lines will cost, before they are made
  std::size_t size = 0;
  for (std::size_t a : args) size += 2 * ws[a].text.size() + 4;
  for (std::size_t j = k; j < sep; ++j) size += ws[j].text.size() + 1;
  if (placeholder) size *= args.size() + 1;
  if (size > run_.budget) {
    unread();
    return ws.size();
  }
  std::string text;
  Spans subs;
  if (k == sep) {
    for (std::size_t a : args) {
      joined(ws, a, a + 1, text, subs);
      text += '\n';
    }
  } else if (!placeholder) {
    joined(ws, k, sep, text, subs);
    for (std::size_t a : args) {
      append_quoted(text, ws[a].text);
      text += ' ';
    }
  } else {
    for (std::size_t a : args) {
      for (std::size_t j = k; j < sep; ++j) {
        const std::string& t = ws[j].text;
        if (t.find("{}") == std::string::npos) {
          joined(ws, j, j + 1, text, subs);
          continue;
        }
        for (std::size_t at = 0;;) {
          const std::size_t p = t.find("{}", at);
          text.append(t, at, p == std::string::npos ? std::string::npos : p - at);
          if (p == std::string::npos) break;
          append_quoted(text, ws[a].text);
          at = p + 2;
        }
        text += ' ';
      }
      text += '\n';
    }
  }
  read_text(std::move(text), std::move(subs), order_key(ws[k].begin), true);
  return ws.size();
}

// ---- verbs ----------------------------------------------------------------------

// The command word at ws[k] and its arguments.
Effect Reader::verb(const SimpleCommand& cmd, std::size_t k) {
  const std::vector<Word>& ws = cmd.words;
  bool as_written = false;
  if (const VerbRow* row = find_verb(ws[k].text, as_written))
    return (this->*row->handle)(Call{ws, k, *row, as_written});
  // An rm that is not the command ("git rm"): its operands are the files
  // an rm would remove.
  for (std::size_t j = k + 1; j < ws.size(); ++j)
    if (ws[j].text == "rm" || ws[j].text.ends_with("/rm")) {
      operands(ws, j + 1, rm_row(), true);
      break;
    }
  return {};
}

}  // namespace mv::wardlet::detail
