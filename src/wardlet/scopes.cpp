// Directories: where relative targets start. cd, pushd, popd and "env -C"
// move it within the shell they run in, mkdir makes directories a later cd
// may enter, and a target's leading "~", "$HOME" or "$PWD" expands.
#include <fnmatch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "wardlet/glob.hpp"
#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

namespace {

// Whether a word's tilde-prefix ends at raw[i] (raw: the word as written):
// where the word does, at a "/", or at a ":" as bash ends it.
bool tilde_prefix_ends(std::string_view raw, std::size_t i) {
  return i == raw.size() || raw[i] == '/' || raw[i] == ':' || is_meta(raw[i]);
}

// The leading tilde of a word (raw: as written), as bash expands it: "~"
// alone, "~+" ($PWD), "~-" ($OLDPWD), and the directory stack's "~N" and
// "~+N" (from its top: "~0" is $PWD) and "~-N" (from its bottom, which the
// reader does not know); any other prefix ("~user", "~1a") stays as it is
// for the reader. Its length, or 0.
std::size_t find_tilde(Word& w, std::string_view raw) {
  if (!raw.starts_with('~')) return 0;
  std::size_t i = 1;
  const char sign = i < raw.size() && (raw[i] == '+' || raw[i] == '-') ? raw[i++] : 0;
  std::size_t n = 0;
  const std::size_t digits = i;
  for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i)
    n = std::min<std::size_t>(n * 10 + (raw[i] - '0'), MAX_PUSHED + 1);
  if (!tilde_prefix_ends(raw, i)) return 0;
  if (i == digits) {
    w.lead = sign == '+' ? Lead::Pwd : sign == '-' ? Lead::OldPwd : Lead::Tilde;
  } else if (n == 0 && sign != '-') {
    w.lead = Lead::Pwd;
  } else {
    w.lead = Lead::Pushed;
    w.entry = sign == '-' || n > MAX_PUSHED ? 0 : static_cast<std::uint8_t>(n);
  }
  return i;
}

// The leading expansion of a word that may stand for a path.
void find_lead(Word& w, std::string_view raw) {  // raw: the word as written
  auto strip = [&](std::size_t len) {
    w.text.erase(0, len);
    w.pattern.erase(0, len);
    // (the pattern a text stands for spells its lead alike; a word's marks
    // are shared, so they are copied to be changed)
    if (w.marks && w.marks->pattern_of_text) {
      w.marks = std::make_shared<Marks>(*w.marks);
      w.marks->pattern_of_text->erase(0, len);
    }
  };
  if (const std::size_t tilde = find_tilde(w, raw)) {
    strip(tilde);
    return;
  }
  // $HOME and $PWD expand inside double quotes too (and locale quoting's
  // $"..."), and so does the output of pwd
  if (raw.starts_with("$\"")) raw.remove_prefix(1);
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
  for (auto [plain, braced, lead] :
       {std::tuple{std::string_view("$HOME"), std::string_view("${HOME}"), Lead::Home},
        std::tuple{std::string_view("$PWD"), std::string_view("${PWD}"), Lead::Pwd}}) {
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

void push_entry(Directories& w, Directories::Entry e) {
  if (w.pushed.size() >= MAX_PUSHED) w.pushed.erase(w.pushed.begin());
  w.pushed.push_back(std::move(e));
}

// Where the shell stands, as an entry of the stack.
Directories::Entry here_entry(const Directories& w) { return {w.base, w.unplaced, w.unplaced_by}; }

// The directory left becomes where "cd -" goes.
void leave(Directories& w) {
  w.previous = {std::move(w.base), w.unplaced, w.unplaced_by};
  w.also.clear();
}

// The directory the shell keeps that a word of lead "~-" or "~N" names
// (see Reader::kept): an entry past those the reader follows, or below
// them ("~-N"), is one it cannot place, which the word itself names.
const Directories::Entry* kept_in(const Directories& w, const Word& word) {
  static const Directories::Entry unknown{std::nullopt, true};
  if (word.lead == Lead::OldPwd) return &w.previous;
  if (word.lead != Lead::Pushed) return nullptr;
  if (word.entry == 0 || word.entry > w.pushed.size()) return &unknown;
  return &w.pushed[w.pushed.size() - word.entry];
}

// Whether the directory a word (its lead found) names from `w` is one the
// reader cannot place: a relative one, or "$PWD", from where it cannot; "~-"
// or "~N" where that entry could not be placed.
bool unplaced_from(const Directories& w, const Word& word) {
  switch (word.lead) {
    case Lead::None: return !word.text.starts_with('/') && w.unplaced;
    case Lead::Pwd: return w.unplaced;
    case Lead::OldPwd:
    case Lead::Pushed: return kept_in(w, word)->unplaced;
    case Lead::Tilde:
    case Lead::Home: break;
  }
  return false;
}

// The move that left the directory a word names from `w` unplaced, where
// unplaced_from says it is.
std::uint32_t unplaced_cause(const Directories& w, const Word& word) {
  const Directories::Entry* k = kept_in(w, word);
  return k ? k->unplaced_by : w.unplaced_by;
}

// Where the word that begins at s[i] ends, as the shell splits words
// (quotes, escapes and substitutions held whole, near enough for a message
// to show), or `limit` if that comes first.
std::size_t word_end(std::string_view s, std::size_t i, std::size_t limit) {
  limit = std::min(limit, s.size());
  std::size_t depth = 0;  // open "$(", "${" and "(" within them
  char quote = 0;
  for (; i < limit; ++i) {
    const char c = s[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
    } else if (c == '\\') {
      ++i;
    } else if (c == '"' || c == '`') {
      quote = quote == c ? 0 : quote ? quote : c;
    } else if (c == '$' && i + 1 < limit && (s[i + 1] == '(' || s[i + 1] == '{')) {
      ++depth;
      ++i;
    } else if (depth > 0 && c == '(') {
      ++depth;
    } else if (depth > 0 && (c == ')' || c == '}')) {
      --depth;
    } else if (!quote && depth == 0) {
      if (c == '\'') quote = c;
      if (is_meta(c) || c == '\n') break;
    }
  }
  return std::min(i, limit);
}

// Whether a word names a path from each of the directories the shell may
// stand in (Directories::also), rather than from one it cannot place.
bool read_from_each(const Directories& w, const Word& word) {
  return !w.also.empty() && !kept_in(w, word) && unplaced_from(w, word);
}

}  // namespace

void set_tail(Target& t, std::string_view body) {
  std::string tail;
  bool climbs = false, all = true;
  for (std::size_t i = 0; i <= body.size();) {
    std::size_t j = body.find('/', i);
    if (j == std::string_view::npos) j = body.size();
    const std::string_view c = body.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      climbs = true;
      all = true;
      tail.clear();
      continue;
    }
    all = all && t.pattern && c == "*";
    if (!tail.empty()) tail += '/';
    tail += c;
  }
  t.reach = tail.empty() || (climbs && all) ? Target::Reach::Anywhere : Target::Reach::Tail;
  t.tail = std::move(tail);
}

DirTree::DirTree() : nodes_{{RELATIVE, ""}, {ROOT, "/"}, {DOUBLE_ROOT, "//"}} {}

std::uint32_t DirTree::walk(std::uint32_t from, std::string_view path) {
  std::uint32_t at = from;
  if (!path.empty() && path[0] == '/')
    at = path.size() >= 2 && path[1] == '/' && (path.size() == 2 || path[2] != '/') ? DOUBLE_ROOT
                                                                                    : ROOT;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view c = path.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    key_.assign(reinterpret_cast<const char*>(&at), sizeof at);
    key_ += c;
    auto [it, added] = children_.try_emplace(key_, static_cast<std::uint32_t>(nodes_.size()));
    if (added) nodes_.push_back({at, std::string(c)});
    at = it->second;
  }
  return at;
}

std::string DirTree::path(std::uint32_t node) const {
  std::vector<std::uint32_t> chain;
  for (; node > DOUBLE_ROOT; node = nodes_[node].parent) chain.push_back(node);
  std::string out = node == RELATIVE ? "" : nodes_[node].name;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) out += '/';
    out += nodes_[*it].name;
  }
  return out.empty() ? "." : out;
}

// A move the reader could not place, as a message names it, among the
// run's unplaced_moves: its text as written, cut. Its bytes come out of
// the run's budget; past it the rest is unread.
std::uint32_t Reader::name_move(const MoveText& m) {
  const std::size_t from = std::min(m.from, s_.size());
  const std::size_t limit = from + MAX_MOVE_BYTES;
  const std::size_t end = std::max(word_end(s_, std::min(m.last, limit), limit), from);
  if (!spend(m.prefix.size() + 1 + (end - from))) {
    unread();
    return NO_MOVE;
  }
  std::string text(m.prefix);
  if (!text.empty()) text += ' ';
  text += s_.substr(from, std::min(end, s_.size()) - from);
  auto& moves = run_.out.unplaced_moves;
  moves.push_back(std::move(text));
  return static_cast<std::uint32_t>(moves.size() - 1);
}

// `kept`, the move that left unplaced a directory this one returns to, or
// else this one.
std::uint32_t Reader::cause(const MoveText& m, std::uint32_t kept) {
  return kept != NO_MOVE ? kept : name_move(m);
}

// A cd's move: the directory it leaves is where "cd -" goes, and for a
// pushd (`push`) the stack's top.
void Reader::set_base(std::optional<std::string> b, std::uint32_t unplaced_by, bool push) {
  auto w = std::make_shared<Directories>(*run_.dirs);
  if (push) push_entry(*w, here_entry(*w));
  leave(*w);
  w->unplaced = !b;
  w->unplaced_by = b ? NO_MOVE : unplaced_by;
  w->base = std::move(b);
  run_.dirs = std::move(w);
}

// A cd or pushd to where the reader does not follow ("$X", "$1"), named
// by `by`: the base stays where it was, unplaced. "pushd -n" puts such an
// entry on the stack, which a later popd goes to.
void Reader::leave_unplaced(bool push, bool stay, std::uint32_t by) {
  if (!afford_move(0)) return;
  auto next = std::make_shared<Directories>(*run_.dirs);
  if (stay) {
    push_entry(*next, {next->base, true, by});
  } else {
    if (push) push_entry(*next, here_entry(*next));
    next->previous = here_entry(*next);
    next->unplaced = true;
    next->unplaced_by = by;
    next->also.clear();
  }
  run_.dirs = std::move(next);
}

// A cd or pushd to the first of `dirs`, or any other of them (see
// Directories::also): "pushd -n" puts it on the stack, unplaced when there
// are several.
void Reader::move_to_one_of(std::vector<std::string> dirs, bool push, bool stay,
                            const MoveText& said) {
  std::size_t spelled = 0;
  for (const std::string& d : dirs) spelled += d.size();
  if (!afford_move(spelled)) return;
  const std::uint32_t by = dirs.size() > 1 ? name_move(said) : NO_MOVE;
  auto next = std::make_shared<Directories>(*run_.dirs);
  if (stay) {
    push_entry(*next, {dirs[0], dirs.size() > 1, by});
  } else {
    if (push) push_entry(*next, here_entry(*next));
    leave(*next);
    next->base = std::move(dirs[0]);
    dirs.erase(dirs.begin());
    next->unplaced = !dirs.empty();
    next->unplaced_by = by;
    next->also = std::move(dirs);
  }
  run_.dirs = std::move(next);
}

// A word as a target is spelled: expanded, from `here`, where relative
// paths start (none: the session's directory); nullopt for an empty word,
// or past the budget (the rest is then unread).
std::optional<Target> Reader::as_target(const Word& w, const std::optional<std::string>& here) {
  if (w.text.empty() && w.lead == Lead::None) return std::nullopt;
  Target t;
  t.from_command = true;
  t.pattern = w.glob;
  std::string body = w.glob ? w.pattern : w.text;
  std::string front;
  std::string_view unexpanded;  // a lead the reader cannot expand
  bool expanded = true;
  switch (w.lead) {
    case Lead::None: expanded = false; break;
    case Lead::Tilde:
    case Lead::Home:
      if (!run_.home) {
        unexpanded = w.lead == Lead::Tilde ? "~" : "$HOME";
        body.insert(0, unexpanded);
        expanded = false;
      } else {
        front = *run_.home;
      }
      break;
    case Lead::Pwd: front = here ? *here : "."; break;
    case Lead::OldPwd:
    case Lead::Pushed: front = kept(w)->dir ? *kept(w)->dir : "."; break;
  }
  // A target relative to where a cd went spells that directory out again:
  // its bytes come out of the run's budget, or a long chain of cds times
  // many operands would cost their product. Past it the rest is unread.
  const std::optional<std::string>& from = kept(w) ? kept(w)->dir : here;
  const bool spelled = from && (w.lead == Lead::Pwd || kept(w) ||
                                (!expanded && !body.empty() && body[0] != '/'));
  if (spelled && !spend(from->size())) {
    unread();
    return std::nullopt;
  }
  if (unplaced_from(*run_.dirs, w) && !read_from_each(*run_.dirs, w)) {
    set_tail(t, body);
    // (before any cd, "~-" is what the reader could not place, and so is
    // a "~N" past the stack it follows)
    t.unplaced_by = unplaced_cause(*run_.dirs, w);
    if (t.unplaced_by == NO_MOVE) t.unplaced_by = name_move({{}, w.begin, w.begin});
  }
  auto spelled_path = [&](const std::string& b, bool pattern) -> std::string {
    if (expanded) return (pattern ? escaped_pattern(front) : front) + b;
    if (!b.empty() && b[0] != '/' && here) return fs::join(*here, b);
    return b;
  };
  // (the text of a pattern counts where the pattern matches nothing: the
  // pattern spelled alike, to be looked up; not in a text read again as
  // commands, which may be run more than once)
  const Marks* marks = w.marks.get();
  if (marks && marks->pattern_of_text && run_.read_again == 0 &&
      t.reach != Target::Reach::Anywhere) {
    const std::string of = std::string(unexpanded) + *marks->pattern_of_text;
    if (t.reach == Target::Reach::Placed) {
      t.unless_matched = spelled_path(of, true);
    } else {
      Target p;
      p.pattern = true;
      set_tail(p, of);
      if (p.reach == Target::Reach::Tail) t.unless_matched = std::move(p.tail);
    }
  }
  t.path = spelled_path(body, t.pattern);
  return t;
}

// A target; `state`: one of the state targets, the entries of the copy
// source `copied_from` (of the run's copy_sources) if it has one;
// `narrowed_by`: the run's narrowing of what it removes, if it has one;
// `reach`: Anywhere for one that could be any directory whatever its words.
void Reader::add_target(const Word& w, bool state, std::uint32_t copied_from,
                        std::uint32_t narrowed_by, Target::Reach reach) {
  if (run_.targets_muted) return;
  std::optional<Target> t = as_target(w);
  if (!t) return;
  t->copied_from = copied_from;
  t->narrowed_by = narrowed_by;
  t->last_link = last_link_;
  if (reach == Target::Reach::Anywhere) {
    t->reach = reach;
    t->tail.clear();
    t->unless_matched.clear();
    t->unplaced_by = name_move({{}, w.begin, w.begin});
  }
  auto& out = state ? run_.touched : run_.found;
  out.emplace_back(order_key(w.begin), std::move(*t));
  if (reach == Target::Reach::Anywhere || !read_from_each(*run_.dirs, w)) return;
  for (const std::string& dir : run_.dirs->also) {
    std::optional<Target> other = as_target(w, dir);
    if (!other) return;
    other->copied_from = copied_from;
    other->narrowed_by = narrowed_by;
    other->last_link = last_link_;
    out.emplace_back(order_key(w.begin), std::move(*other));
  }
}

bool only_the_shell_names(const Word& w) {
  return w.text.find_first_of("$`") != std::string::npos || !subs_of(w).empty();
}

Word Reader::with_lead(Word w) const {
  find_lead(w, s_.substr(std::min(w.begin, s_.size())));
  // an entry "pushd -n" put there as a relative name is that name, from
  // where the shell stands
  if (const Directories::Entry* k = kept(w); k && k->here) {
    w.lead = Lead::None;
    w.text.insert(0, *k->dir);
    w.pattern.insert(0, escaped_pattern(*k->dir));
  }
  return w;
}

const Directories::Entry* Reader::kept(const Word& w) const { return kept_in(*run_.dirs, w); }

bool names_its_text(const Word& w) {
  return w.glob && w.pattern.find('[') != std::string::npos &&
         !glob_matches(w.pattern, w.text, FNM_PATHNAME | FNM_PERIOD);
}

Word as_its_text(const Word& w) {
  Word x = w;
  x.glob = w.wide;
  x.pattern = w.wide ? escaped_pattern(std::string_view(w.text).substr(0, w.text.size() - 1)) + "*"
                     : escaped_pattern(w.text);
  if (!w.wide) {
    x.marks = std::make_shared<Marks>(w.marks ? *w.marks : Marks{});
    x.marks->pattern_of_text = w.pattern;
  }
  return x;
}

void Reader::target_word(Word w, bool state, std::uint32_t copied_from, std::uint32_t narrowed_by) {
  each_reading(with_lead(std::move(w)), [&](const Word& read) {
    add_target(read, state, copied_from, narrowed_by);
  });
}

void Reader::target_reading(Word w, bool state, std::uint32_t copied_from,
                            std::uint32_t narrowed_by) {
  add_target(with_lead(std::move(w)), state, copied_from, narrowed_by);
}

// Where a cd to `w` (its lead found) would go: `base`, the directory
// relative paths would start from (empty when `w` names none, as "").
// `known` is false when it goes where the reader does not follow ("~"
// without a home), which it takes for the session's directory. Whether the
// directory exists is asked apart.
struct Reader::Destination {
  bool known = true;
  std::string base;
};

Reader::Destination Reader::destination(const Word& w) {
  std::string dir = w.text;
  switch (w.lead) {
    case Lead::None: break;
    case Lead::Tilde:
    case Lead::Home:
      if (!run_.home) return {false, {}};
      dir = *run_.home + dir;
      break;
    case Lead::Pwd: dir = (base() ? *base() : ".") + dir; break;
    case Lead::OldPwd:
    case Lead::Pushed: dir = (kept(w)->dir ? *kept(w)->dir : ".") + dir; break;
  }
  if (dir.empty()) return {true, {}};
  if (!(dir[0] == '/' || !base() || w.lead == Lead::Pwd || kept(w))) dir = fs::join(*base(), dir);
  return {true, fs::normalize(dir)};
}

// Where a cd to `w` (its lead found) goes, as a node of the run's tree
// (absolute, from the session's directory); `node` is NONE when `w` names
// none (""), `known` false as for a destination. Found from the node of
// where it starts, or, for a word whose expansion may join onto what
// precedes it, from its path.
struct Reader::Found {
  static constexpr std::uint32_t NONE = UINT32_MAX;
  bool known = true;
  std::uint32_t node = NONE;
};

Reader::Found Reader::find_directory(const Word& w) {
  const bool from_base = base().has_value();
  if (w.lead == Lead::None) {
    if (w.text.empty()) return {};
    return {true, run_.tree.walk(from_base ? base_node() : run_.cwd_node, w.text)};
  }
  if (w.lead == Lead::Pwd && (w.text.empty() || w.text[0] == '/') &&
      !(from_base && base()->ends_with('/'))) {
    // the rest of "$PWD/..." goes on from there
    const std::string_view rest =
        std::string_view(w.text).substr(std::min(w.text.find_first_not_of('/'), w.text.size()));
    return {true, run_.tree.walk(from_base ? base_node() : run_.cwd_node, rest)};
  }
  Destination d = destination(w);
  if (!d.known) return {false, Found::NONE};
  return {true, d.base.empty() ? Found::NONE : node_of(d.base)};
}

// The node of a path relative paths are written against (from the
// session's directory).
std::uint32_t Reader::node_of(const std::string& dir) { return run_.tree.walk(run_.cwd_node, dir); }

std::uint32_t Reader::base_node() {
  const Directories& d = *run_.dirs;
  if (d.base_node.id == Directories::Node::UNKNOWN) d.base_node.id = node_of(*d.base);
  return d.base_node.id;
}

bool Reader::is_directory(std::uint32_t node) {
  if (std::find(run_.made.begin(), run_.made.end(), node) != run_.made.end()) return true;
  auto [it, added] = run_.dirs_looked_up.try_emplace(node, false);
  // past the limit of directories looked up, a new one is taken as missing,
  // and what follows is not known
  // (bash's cd folds ".." first, as a directory that was removed needs:
  // its ".." is still its old parent to the shell)
  if (added && run_.dirs_looked_up.size() <= MAX_DIR_LOOKUPS) {
    const std::string path = run_.tree.path(node);
    it->second = fs::is_dir(path[0] == '/' ? fs::abspath(path) : path);
  }
  if (added && run_.dirs_looked_up.size() > MAX_DIR_LOOKUPS) unread();
  return it->second;
}

// Whether `w` names an existing directory (or one a mkdir of the text
// made).
bool Reader::names_directory(const Word& w) {
  const Found f = find_directory(with_lead(w));
  return f.known && f.node != Found::NONE && is_directory(f.node);
}

// A move spells a directory out and copies where the shell was: those
// bytes come out of the run's budget, or moving again and again to and from
// a long directory (one a mkdir made, or known already) would cost its
// length each time. False past it: the move is not followed, and the rest
// is unread.
bool Reader::afford_move(std::size_t word) {
  const Directories& d = *run_.dirs;
  if (spend(word + (d.base ? d.base->size() : 0) + (d.previous.dir ? d.previous.dir->size() : 0)))
    return true;
  unread();
  return false;
}

namespace {

// The characters of a file name a redirection may be given as it stands.
constexpr std::string_view PLAIN_NAME_CHARS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./-";

// Whether `word` is a redirection of a command (">/dev/null", "2>&1",
// "&>>log", "<in"), and whether its file is the next word.
bool redirection(std::string_view word, bool& file_next) {
  std::size_t i = 0;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
  if (word.substr(i).starts_with("&>")) {
    i += 2;
  } else if (i < word.size() && (word[i] == '>' || word[i] == '<')) {
    ++i;
  } else {
    return false;
  }
  if (i < word.size() && word[i] == '>') ++i;
  std::string_view rest = word.substr(i);
  const bool dup = rest.starts_with('&');
  if (dup) rest.remove_prefix(1);
  file_next = rest.empty() && !dup;
  if (rest.empty()) return !dup;
  return rest.find_first_not_of(dup ? std::string_view("0123456789-") : PLAIN_NAME_CHARS) ==
         std::string_view::npos;
}

// Whether `command` is "git rev-parse --show-toplevel" and redirections
// alone, in plain words (no quote, expansion or operator).
bool asks_work_tree_top(std::string_view command) {
  static constexpr std::string_view WORDS[] = {"git", "rev-parse", "--show-toplevel"};
  std::size_t said = 0;
  bool file_next = false;
  for (std::size_t i = 0; i < command.size();) {
    if (command[i] == ' ' || command[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t j = command.find_first_of(" \t", i);
    if (j == std::string_view::npos) j = command.size();
    const std::string_view word = command.substr(i, j - i);
    i = j;
    if (file_next) {
      file_next = false;
      bool again = false;
      if (redirection(word, again) ||
          word.find_first_not_of(PLAIN_NAME_CHARS) != std::string_view::npos)
        return false;
    } else if (said < std::size(WORDS) && word == WORDS[said]) {
      ++said;
    } else if (!redirection(word, file_next)) {
      return false;
    }
  }
  return said == std::size(WORDS) && !file_next;
}

}  // namespace

// Whether `w` is a substitution of "git rev-parse --show-toplevel" (with
// "/" and a plain path after it or not), and if so where it may go, the
// likeliest first: a directory at or above the one the reader is in
// (resolved, then as written) that holds a ".git" entry, nearest first (git
// passes over one that is no repository), with the rest of the word after
// it; with git's GIT_DIR, the one it is in with the rest; when git prints
// nothing, the rest alone; and, as where a cd that fails stays, the one it
// is in. Each but the last only where it is a directory. No ".git" there,
// or a directory the reader cannot place, and it goes where it does not
// follow.
Reader::TopQuery Reader::work_tree_top(const Word& w, std::vector<std::string>& dirs) {
  const Spans& subs = subs_of(w);
  if (w.lead != Lead::None || subs.size() != 1 || subs[0].first != 0) return TopQuery::None;
  const std::string_view text = w.text;
  const std::size_t end = subs[0].second;
  const bool backquoted = text.starts_with('`');
  if (!(backquoted || text.starts_with("$(")) || end < 3) return TopQuery::None;
  const std::string_view rest = text.substr(end);
  if (!asks_work_tree_top(text.substr(backquoted ? 1 : 2, end - (backquoted ? 2 : 3))) ||
      !(rest.empty() || rest.starts_with('/')) ||
      w.text.find_first_of("$`", end) != std::string::npos)
    return TopQuery::None;
  if (run_.dirs->unplaced) return TopQuery::Unplaced;
  std::string at = base() ? *base() : ".";
  if (at.empty() || at[0] != '/') {
    if (run_.cwd.empty() || run_.cwd[0] != '/') return TopQuery::Unplaced;
    at = fs::join(run_.cwd, at);
  }
  at = fs::abspath(at);  // (bash folds "..")
  // (the rest starts with "/": below "/" it is the rest alone; a
  // directory that two spellings name is one place, spelled first as
  // found)
  std::vector<std::string> found;
  auto add = [&](std::string dir) {
    std::string real = fs::resolve(dir);
    if (std::find(found.begin(), found.end(), real) != found.end()) return;
    found.push_back(std::move(real));
    dirs.push_back(std::move(dir));
  };
  auto may_go = [&](std::string_view top) {
    std::string dir = rest.empty()
                          ? std::string(top)
                          : fs::normalize(std::string(top == "/" ? "" : top) + std::string(rest));
    if (fs::is_dir(dir)) add(std::move(dir));
  };
  // git resolves the directory it runs in and prints the top so: the
  // holders above the resolved directory come first, as git spells them,
  // then those above it as written (a link on the way can lead into
  // another work tree, or out of one)
  const std::string real = fs::resolve(at);
  bool work_tree = false;
  for (const std::string& from : {real, at}) {
    for (std::string up = from;; up = fs::parent(up)) {
      if (fs::lexists(fs::join(up, ".git"))) {
        work_tree = true;
        may_go(up);
      }
      if (up == "/" || up.empty()) break;
    }
  }
  if (!work_tree) return TopQuery::Unplaced;
  if (!rest.empty()) {
    may_go(at);
    may_go("");
  }
  add(at);
  return TopQuery::Placed;
}

// cd or pushd to `w`: the base moves when it names an existing directory.
// "pushd -n" (`stay`) only puts it on the stack, below the current one.
// Its path is spelled out only for a move or an entry of the stack.
void Reader::change_directory(const Word& word, bool push, bool stay, const MoveText& said) {
  Word w = with_lead(word);
  // The top of the work tree ("$(git rev-parse --show-toplevel)") is a
  // place the reader finds itself; any other word only the shell expands
  // ("$X", "$1") goes where it does not follow.
  std::vector<std::string> tops;
  switch (work_tree_top(w, tops)) {
    case TopQuery::Placed: move_to_one_of(std::move(tops), push, stay, said); return;
    case TopQuery::Unplaced:
      leave_unplaced(push, stay,
                     cause(said, run_.dirs->unplaced ? run_.dirs->unplaced_by : NO_MOVE));
      return;
    case TopQuery::None:
      if (only_the_shell_names(w)) {
        leave_unplaced(push, stay, cause(said, NO_MOVE));
        return;
      }
      // (and so does one below the OLDPWD the shell inherited, which may
      // be any directory, whatever the session's directory holds, or below
      // an entry of the stack the reader cannot place)
      if (const Directories::Entry* k = kept(w); k && k->unplaced) {
        leave_unplaced(push, stay, cause(said, k->unplaced_by));
        return;
      }
      // (and so does a pattern: the shell goes where it matches one
      // directory, and only where it matches nothing to its text)
      if (w.glob) {
        leave_unplaced(push, stay, cause(said, NO_MOVE));
        return;
      }
  }
  const Found f = find_directory(w);
  if (!f.known) {
    if (stay) {
      leave_unplaced(push, stay, cause(said, NO_MOVE));
    } else {
      set_base(std::nullopt, cause(said, NO_MOVE), push);
    }
    return;
  }
  const std::size_t looked_up = run_.dirs_looked_up.size();
  const bool exists = !stay && f.node != Found::NONE && is_directory(f.node);
  if (!stay && !exists) return;
  // (a move to a directory looked up for it is paid by that look-up's limit)
  if (run_.dirs_looked_up.size() == looked_up && !afford_move(word.text.size())) return;
  auto next = std::make_shared<Directories>(*run_.dirs);
  // (a relative move from a place unknown stays unknown, and keeps the
  // move that left it so)
  const bool unplaced = unplaced_from(*next, w);
  if (stay) {
    // looked up by the popd that goes there (Entry::named); a relative
    // name, or none (""), is kept as it is written
    const bool here =
        f.node == Found::NONE || (w.lead == Lead::None && !w.text.starts_with('/'));
    push_entry(*next, {here ? w.text : destination(w).base, !here && unplaced,
                       !here && unplaced ? unplaced_cause(*next, w) : NO_MOVE, true, here});
  } else {
    if (push) push_entry(*next, here_entry(*next));
    std::string to = destination(w).base;
    leave(*next);
    next->base = std::move(to);
    next->unplaced = unplaced;
  }
  run_.dirs = std::move(next);
}

// "cd DIR" and "pushd DIR"; "cd -" (and "pushd -") go back to the
// directory the last cd left (before any, to the OLDPWD the shell
// inherited, which the reader cannot place); "cd" alone and the
// stack rotations of pushd go where this reader does not follow: the
// session's directory. "pushd -n" moves nothing.
// `from`: where the command word starts, for a message that names the move.
void Reader::directory_operand(const std::vector<Word>& ws, std::size_t j, bool push,
                               std::size_t from) {
  bool stay = false;
  while (j < ws.size() && ws[j].text.size() > 1 && ws[j].text[0] == '-' && ws[j].text != "--") {
    if (push && ws[j].text == "-n") stay = true;
    ++j;
  }
  if (j < ws.size() && ws[j].text == "--") ++j;
  const MoveText said{{}, from, ws[std::min(j, ws.size() - 1)].begin};
  if (j < ws.size() && ws[j].text == "-") {
    if (stay || !afford_move(0)) return;
    auto next = std::make_shared<Directories>(*run_.dirs);
    if (push) push_entry(*next, here_entry(*next));
    std::swap(next->base, next->previous.dir);
    std::swap(next->unplaced, next->previous.unplaced);
    std::swap(next->unplaced_by, next->previous.unplaced_by);
    // (before any cd of the command, this is the move to the OLDPWD)
    if (next->unplaced && next->unplaced_by == NO_MOVE) next->unplaced_by = name_move(said);
    next->also.clear();
    run_.dirs = std::move(next);
    return;
  }
  if (j >= ws.size() || (push && (ws[j].text.starts_with("+") || ws[j].text.starts_with("-")))) {
    if (!stay) set_base(std::nullopt, name_move(said));
    // (pushd alone, or a rotation, moves the stack's entries about)
    if (push) forget_stack();
    return;
  }
  change_directory(ws[j], push, stay, said);
}

Effect Reader::cd(const Call& c) {
  directory_operand(c.words, c.args(), false, c.words[c.at].begin);
  return {};
}

Effect Reader::pushd(const Call& c) {
  directory_operand(c.words, c.args(), true, c.words[c.at].begin);
  return {};
}

// popd returns to where the matching pushd was, or to the directory
// "pushd -n" put there where it is one (else it fails and stays, keeping
// the entry); "popd -n" drops that entry and stays; its rotations, and a
// stack this text did not fill, go where the reader does not follow.
Effect Reader::popd(const Call& c) {
  const std::vector<Word>& ws = c.words;
  const std::size_t j = c.args();
  const bool drop = j + 1 == ws.size() && ws[j].text == "-n";
  if (!drop && (j < ws.size() || run_.dirs->pushed.empty())) {
    // (a rotation takes out another entry than the top)
    auto next = std::make_shared<Directories>(*run_.dirs);
    leave(*next);
    next->base.reset();
    next->unplaced = true;
    next->unplaced_by = name_move({{}, ws[c.at].begin, ws.back().begin});
    next->pushed.clear();
    run_.dirs = std::move(next);
    return {};
  }
  if (run_.dirs->pushed.empty()) return {};
  Directories::Entry top = run_.dirs->pushed.back();
  if (!drop && top.here) {
    // a cd to that name from where the shell is
    Word w;
    w.text = *top.dir;
    w.pattern = escaped_pattern(*top.dir);
    w.begin = ws[c.at].begin;
    const auto before = run_.dirs;
    change_directory(w, false, false, {{}, ws[c.at].begin, ws.back().begin});
    if (run_.dirs == before) return {};
  } else if (!drop && top.named && !top.unplaced && !is_directory(node_of(*top.dir))) {
    return {};
  }
  auto next = std::make_shared<Directories>(*run_.dirs);
  if (!drop && !top.here) {
    leave(*next);
    next->base = std::move(top.dir);
    next->unplaced = top.unplaced;
    next->unplaced_by = top.unplaced_by;
  }
  next->pushed.pop_back();
  run_.dirs = std::move(next);
  return {};
}

// dirs: "-c" empties the stack.
Effect Reader::dirs(const Call& c) {
  for (std::size_t j = c.args(); j < c.words.size(); ++j) {
    const std::string& t = c.words[j].text;
    if (t.size() > 1 && t[0] == '-' && t.find('c') != std::string::npos) forget_stack();
  }
  return {};
}

// A change to the stack the reader does not follow (a rotation, "dirs
// -c", a new shell's): what this text put there is no longer known.
void Reader::forget_stack() {
  if (run_.dirs->pushed.empty() || !afford_move(0)) return;
  auto next = std::make_shared<Directories>(*run_.dirs);
  next->pushed.clear();
  run_.dirs = std::move(next);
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
      const Found f = find_directory(with_lead(ws[j]));
      if (f.known && f.node != Found::NONE) run_.made.push_back(f.node);
    }
  }
  return {};
}

}  // namespace mv::wardlet::detail
