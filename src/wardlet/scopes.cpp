// Directories: where relative targets start. cd, pushd, popd and "env -C"
// move it within the shell they run in, mkdir makes directories a later cd
// may enter, and a target's leading "~", "$HOME" or "$PWD" expands.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

namespace {

// The leading expansion of a word that may stand for a path.
void find_lead(Word& w, std::string_view raw) {  // raw: the word as written
  auto strip = [&](std::size_t len) {
    w.text.erase(0, len);
    w.pattern.erase(0, len);
  };
  if (raw.starts_with("~") && (raw.size() == 1 || raw[1] == '/' || is_meta(raw[1]))) {
    w.lead = Lead::Tilde;
    strip(1);
    return;
  }
  // "~+" is $PWD, "~-" $OLDPWD
  if ((raw.starts_with("~+") || raw.starts_with("~-")) &&
      (raw.size() == 2 || raw[2] == '/' || is_meta(raw[2]))) {
    w.lead = raw[1] == '+' ? Lead::Pwd : Lead::OldPwd;
    strip(2);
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

void push_entry(Directories& w, std::optional<std::string> dir) {
  if (w.pushed.size() >= MAX_PUSHED) w.pushed.erase(w.pushed.begin());
  w.pushed.push_back(std::move(dir));
}

}  // namespace

// A cd's move: the directory it leaves is where "cd -" goes.
void Reader::set_base(std::optional<std::string> b) {
  auto w = std::make_shared<Directories>(*run_.dirs);
  w->previous = std::move(w->base);
  w->base = std::move(b);
  run_.dirs = std::move(w);
}

// A target, expanded, from where relative paths start; `state`: one of
// the state targets.
void Reader::add_target(const Word& w, bool state) {
  if (run_.targets_muted) return;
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
      if (!run_.home) {
        body = std::string(w.lead == Lead::Tilde ? "~" : "$HOME") + body;
        expanded = false;
      } else {
        front = *run_.home;
      }
      break;
    case Lead::Pwd: front = base() ? *base() : "."; break;
    case Lead::OldPwd: front = previous() ? *previous() : "."; break;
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
  (state ? run_.touched : run_.found).emplace_back(order_key(w.begin), std::move(t));
}

void Reader::target_word(Word w, bool state) {
  find_lead(w, s_.substr(std::min(w.begin, s_.size())));
  add_target(w, state);
}

// Where a cd to `w` would go: `base`, the directory relative paths would
// start from (empty when `w` names none, as ""). `known` is false when it
// goes where the reader does not follow ("~" without a home), which it
// takes for the session's directory. Whether the directory exists is asked
// apart.
struct Reader::Destination {
  bool known = true;
  std::string base;
};

Reader::Destination Reader::destination(Word w) {
  find_lead(w, s_.substr(std::min(w.begin, s_.size())));
  std::string dir = w.text;
  switch (w.lead) {
    case Lead::None: break;
    case Lead::Tilde:
    case Lead::Home:
      if (!run_.home) return {false, {}};
      dir = *run_.home + dir;
      break;
    case Lead::Pwd: dir = (base() ? *base() : ".") + dir; break;
    case Lead::OldPwd: dir = (previous() ? *previous() : ".") + dir; break;
  }
  if (dir.empty()) return {true, {}};
  if (!(dir[0] == '/' || !base() || w.lead == Lead::Pwd || w.lead == Lead::OldPwd))
    dir = fs::join(*base(), dir);
  return {true, fs::normalize(dir)};
}

bool Reader::is_directory(const std::string& dir) {
  const std::string abs = fs::normalize(fs::join(run_.cwd, dir));
  if (std::find(run_.made.begin(), run_.made.end(), abs) != run_.made.end()) return true;
  auto [it, added] = run_.dirs_looked_up.try_emplace(abs, false);
  // past the limit of directories looked up, a new one is taken as missing,
  // and what follows is not known
  if (added && run_.dirs_looked_up.size() <= MAX_DIR_LOOKUPS) it->second = fs::is_dir(abs);
  if (added && run_.dirs_looked_up.size() > MAX_DIR_LOOKUPS) unread();
  return it->second;
}

// Whether `w` names an existing directory (or one a mkdir of the text
// made).
bool Reader::names_directory(const Word& w) {
  Destination d = destination(w);
  return d.known && !d.base.empty() && is_directory(d.base);
}

// cd or pushd to `w`: the base moves when it names an existing directory.
// "pushd -n" (`stay`) only puts it on the stack, below the current one.
void Reader::change_directory(const Word& w, bool push, bool stay) {
  Destination d = destination(w);
  if (!d.known) {
    if (!stay) set_base(std::nullopt);
    return;
  }
  const bool exists = !d.base.empty() && is_directory(d.base);
  auto next = std::make_shared<Directories>(*run_.dirs);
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
  run_.dirs = std::move(next);
}

// "cd DIR" and "pushd DIR"; "cd -" (and "pushd -") go back to the
// directory the last cd left (the session's at first); "cd" alone and the
// stack rotations of pushd go where this reader does not follow: the
// session's directory. "pushd -n" moves nothing.
void Reader::directory_operand(const std::vector<Word>& ws, std::size_t j, bool push) {
  bool stay = false;
  while (j < ws.size() && ws[j].text.size() > 1 && ws[j].text[0] == '-' && ws[j].text != "--") {
    if (push && ws[j].text == "-n") stay = true;
    ++j;
  }
  if (j < ws.size() && ws[j].text == "--") ++j;
  if (j < ws.size() && ws[j].text == "-") {
    if (stay) return;
    auto next = std::make_shared<Directories>(*run_.dirs);
    if (push) push_entry(*next, next->base);
    std::swap(next->base, next->previous);
    run_.dirs = std::move(next);
    return;
  }
  if (j >= ws.size() || (push && (ws[j].text.starts_with("+") || ws[j].text.starts_with("-")))) {
    if (!stay) set_base(std::nullopt);
    return;
  }
  change_directory(ws[j], push, stay);
}

Effect Reader::cd(const Call& c) {
  directory_operand(c.words, c.args(), false);
  return {};
}

Effect Reader::pushd(const Call& c) {
  directory_operand(c.words, c.args(), true);
  return {};
}

// popd returns to where the matching pushd was; "popd -n" drops that entry
// and stays; its rotations go to the session's directory.
Effect Reader::popd(const Call& c) {
  const std::vector<Word>& ws = c.words;
  const std::size_t j = c.args();
  auto next = std::make_shared<Directories>(*run_.dirs);
  if (j < ws.size() && ws[j].text == "-n" && j + 1 == ws.size()) {
    if (!next->pushed.empty()) next->pushed.pop_back();
  } else if (j < ws.size() || next->pushed.empty()) {
    next->previous = std::move(next->base);
    next->base.reset();
  } else {
    next->previous = std::move(next->base);
    next->base = std::move(next->pushed.back());
    next->pushed.pop_back();
  }
  run_.dirs = std::move(next);
  return {};
}

// mkdir: the directories it makes exist for a later cd of the same text.
Effect Reader::mkdir(const Call& c) {
  const std::vector<Word>& ws = c.words;
  for (std::size_t j = c.args(); j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (takes_value(c.row, t)) {
      ++j;
    } else if (!(t.size() > 1 && t[0] == '-')) {
      // past the limit, a cd into it would be missed
      if (run_.made.size() >= MAX_MADE_DIRS) {
        unread();
        continue;
      }
      Destination d = destination(ws[j]);
      if (d.known && !d.base.empty())
        run_.made.push_back(fs::normalize(fs::join(run_.cwd, d.base)));
    }
  }
  return {};
}

}  // namespace mv::wardlet::detail
