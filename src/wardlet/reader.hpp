// The shell reader behind recognise_command, by concern: shell_syntax.cpp
// reads lists, words, quotes, substitutions, here-documents and
// redirections; braces.cpp expands brace expressions; commands.cpp finds
// what a command runs, through the vocabulary of wrappers.cpp (WRAPPERS)
// and verbs.cpp (VERBS); verb_handlers.cpp holds what each verb does, and
// compressors.cpp what a compressor or zip does; output.cpp what a command
// writes down a pipeline (WRITERS); scopes.cpp follows the directory
// relative targets start from. It reads as it goes, with no syntax tree,
// which is what keeps it linear in the command's length.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "wardlet/targets.hpp"

namespace mv::wardlet::detail {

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
// Entries of the directory stack pushd keeps; the oldest go first.
constexpr std::size_t MAX_PUSHED = 16;
// Bytes of a move's text kept for a message, which shows at most its first
// 120 characters.
constexpr std::size_t MAX_MOVE_BYTES = 480;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_meta(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' ||
         c == ')' || c == '<' || c == '>';
}
inline bool is_glob_char(char c) { return c == '*' || c == '?' || c == '['; }
inline bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// ---- words ------------------------------------------------------------------

// What may stand in front of a word and expand ("~-" is the directory the
// last cd left; "~N", "~+N" and "~-N" are entries of pushd's stack, Pushed).
enum class Lead : std::uint8_t { None, Tilde, Home, Pwd, OldPwd, Pushed };

// An unquoted "{", "," or "}" of a word, at its place in `text` and
// `pattern`.
struct BraceMark {
  std::uint32_t text_at;
  std::uint32_t pattern_at;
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
  // For a word read as its text in place of its pattern (as_its_text):
  // that pattern, which the shell expands instead where it matches an
  // entry.
  std::optional<std::string> pattern_of_text;
};

struct Word {
  std::string text;     // quotes and escapes removed
  std::string pattern;  // the same, with quoted pattern characters escaped
  bool glob = false;    // an unquoted *, ? or [
  bool quoted = false;  // some part was quoted or escaped
  bool wide = false;    // a brace expression of too many words, as its front's pattern
  Lead lead = Lead::None;
  // Lead::Pushed: its entry of the stack, counted from the top (1 is the
  // directory the last pushd left); 0 for one the reader cannot place.
  std::uint8_t entry = 0;
  std::size_t begin = 0;
  // What few words have, kept apart so that a word stays small; shared by
  // copies, never changed once the word is read.
  std::shared_ptr<Marks> marks;
};

inline const Spans& subs_of(const Word& w) {
  static const Spans none;
  return w.marks ? w.marks->subs : none;
}
// Whether a word's text holds what only the shell can expand: a parameter
// ("$X", "$1"), a substitution, a backquote (its leading "~", "$HOME" or
// "$PWD" found apart).
bool only_the_shell_names(const Word& w);
inline bool has_braces(const Word& w) { return w.marks && !w.marks->braces.empty(); }
// Whether the shell may hand a command the text of `w` (its quotes and
// backslashes removed) where it reads `w` as a pattern: a pattern that
// matches nothing stays as it was written, and names an entry the pattern
// does not reach where it does not match its own text ("[slug]" takes one
// of "s", "l", "u" or "g", never "[slug]"). One with no bracket matches
// its text, and reaches that entry itself.
bool names_its_text(const Word& w);
// `w` read as its text: no pattern. A word that stands for too many keeps
// the "*" after its front.
Word as_its_text(const Word& w);
// `f` for each word the shell may hand for `w`: `w` itself, and where it
// names its text, that text (as_its_text).
template <class F>
void each_reading(const Word& w, F&& f) {
  f(w);
  if (names_its_text(w)) f(as_its_text(w));
}
inline Marks& marks_of(Word& w) {
  if (!w.marks) w.marks = std::make_shared<Marks>();
  return *w.marks;
}

// Brace expansion of one word (braces.cpp): "a{b,c}d" gives "abd" and
// "acd", "{1..3}" gives "1", "2" and "3", nested braces and several groups
// too; a "{" without a "," at its level before its "}" (and no sequence)
// stays as written. Past `limit` words, the word stands for the pattern of
// what comes before its first expanding "{" followed by "*", and
// `too_many` is set.
std::vector<Word> expand_braces(const Word& w, std::size_t limit, bool& too_many);

// Append: opens its file for writing without emptying it (">>", "&>>",
// "<>").
enum class RedirKind { Other, Overwrite, Append, HereString, HereDoc };

struct Redirection {
  RedirKind kind = RedirKind::Other;
  Word target;
  std::size_t heredoc = 0;  // index among the reader's pending here-documents
};

struct SimpleCommand {
  std::vector<Word> words;
  std::vector<Redirection> redirections;
};

// ---- what the readers of one command share -----------------------------------

// Where relative paths start (none: the session's directory), the
// directories "pushd" left behind, and where "cd -" goes. Shared and
// replaced whole, so that a shell of its own keeps the one it started with
// at the cost of a pointer.
struct Directories {
  std::optional<std::string> base;
  // A cd went where the reader does not follow ("cd "$X"", "cd" alone):
  // relative paths start from a directory it cannot place, so a relative
  // target there can lie anywhere (Target::reach), but where `also` says
  // where it may be; `base` stays where the reader last knew it, for the
  // logs it looks for. A later cd to an absolute place ends it, a relative
  // one keeps it.
  bool unplaced = false;
  // The move that left it unplaced (Target::unplaced_by), once named.
  std::uint32_t unplaced_by = NO_MOVE;
  // An entry of pushd's stack, and where "cd -" goes: each placed or not.
  struct Entry {
    std::optional<std::string> dir;
    bool unplaced = false;
    std::uint32_t unplaced_by = NO_MOVE;
    // Put there by "pushd -n", which looks nothing up: popd looks it up,
    // and where it is no directory fails, staying where it is and keeping
    // the entry. `here`: a relative one, kept as written (`dir`) as bash
    // keeps it, which popd and "~N" read from wherever the shell then is.
    bool named = false;
    bool here = false;
  };
  // The stack's entries this text put there, the last pushed last; below
  // them lie those of the shell it runs in, which the reader does not know
  // (a new shell's stack starts empty, but a startup file may fill it). A
  // change it does not follow (a rotation, "dirs -c", DIRSTACK) empties it.
  std::vector<Entry> pushed;
  // Before any cd of the command, "cd -" goes to the OLDPWD the shell
  // inherited, which the reader cannot know.
  Entry previous{std::nullopt, true};
  // After a cd to the top of the work tree ("$(git rev-parse
  // --show-toplevel)"), the other directories the shell may stand in
  // instead of `base`: where it stood (git printed nothing, and "cd """
  // stays), and each directory above with a ".git" entry (git passes over
  // one that is no repository). `unplaced` is set with them, so that what
  // takes the directory for one place (a copy's source, a relative cd from
  // it, a return to it) takes it for one the reader cannot place; a
  // relative target is read from `base` and from each of these. Any move
  // ends them.
  std::vector<std::string> also;
  // The node of `base` in the run's DirTree, worked out when first needed;
  // a copy (made to be changed) works out its own.
  struct Node {
    static constexpr std::uint32_t UNKNOWN = UINT32_MAX;
    mutable std::uint32_t id = UNKNOWN;
    Node() = default;
    Node(const Node&) {}
    Node& operator=(const Node&) {
      id = UNKNOWN;
      return *this;
    }
  } base_node;
};

// The directories a text's cds and mkdirs name, each numbered by its parent
// and its last component (normal components: no "" or ".", ".." kept as
// written). Where a cd goes is found by walking its word's components from
// where it starts, so that its cost is its word's, not that of the path a
// long chain of cds has built; the path is spelled out only to be looked up.
// Nodes 0, 1 and 2 are the roots of relative paths, of "/" and of "//".
class DirTree {
 public:
  static constexpr std::uint32_t RELATIVE = 0, ROOT = 1, DOUBLE_ROOT = 2;
  DirTree();
  // The node of `path`'s components from `from` on (an absolute path
  // starts at its own root instead).
  std::uint32_t walk(std::uint32_t from, std::string_view path);
  // The path of a node, as fs::normalize spells it.
  std::string path(std::uint32_t node) const;

 private:
  struct Entry {
    std::uint32_t parent;
    std::string name;
  };
  std::vector<Entry> nodes_;
  std::unordered_map<std::string, std::uint32_t> children_;  // parent's 4 bytes + name
  std::string key_;
};

// One recognition run: what the readers of the command and of the texts
// nested in it share.
struct RunState {
  const std::optional<std::string>& home;
  std::string cwd;  // the session's directory
  Recognition out;
  std::vector<std::pair<std::size_t, Target>> found;    // (order key, target)
  std::vector<std::pair<std::size_t, Target>> touched;  // the same, for state_targets
  std::shared_ptr<const Directories> dirs = std::make_shared<const Directories>();
  std::deque<std::string> texts;  // texts read again as commands
  std::deque<Spans> text_subs;    // their substitutions read already
  // Bytes that may still be read a second time (texts handed to a shell,
  // brace expansions); past it they are left unread.
  std::size_t budget = 0;
  // While above 0 no targets are collected: the command find runs, whose
  // operands are what find found.
  int targets_muted = 0;
  DirTree tree;
  std::uint32_t cwd_node = DirTree::RELATIVE;  // the session's directory
  std::vector<std::uint32_t> made;             // directories a mkdir of the text creates
  std::unordered_map<std::uint32_t, bool> dirs_looked_up;  // exists?
  // What a pattern matches now is what the shell expands it to while at
  // most one command of the text may remove, move or rename entries (the
  // one the pattern stands in), none of them runs again, and nothing
  // changes how the shell expands patterns: the commands read that may
  // (all but a few, find's own command aside), and whether a loop or a
  // GLOBIGNORE assignment was read.
  std::size_t changing_commands = 0;
  bool expansion_unsettled = false;
  // Texts being read again as commands (a -c string, eval, what a shell is
  // fed): what hands them to a shell may hand them more than once ("xargs
  // sh -c"), and a pattern there is expanded each time.
  int read_again = 0;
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
  // which find goes on from where one is a link to a directory (-H, -L)
  bool follows = false;
  // Part of it was past the budget and is missing: a shell fed it has an
  // unread rest.
  bool lost = false;
};

// ---- the vocabulary (wrappers.cpp, verbs.cpp, verb_handlers.cpp) ------------

class Reader;
// What the options of cp, ln, install or rsync say (verb_handlers.cpp).
struct CopyOptions;
struct VerbRow;

// A command word found among the verbs, with its arguments after it.
struct Call {
  const std::vector<Word>& words;
  std::size_t at;  // the verb's word
  const VerbRow& row;
  // Written as the row spells it, as a shell would find it: only then does
  // it yield targets.
  bool as_written;
  std::size_t args() const { return at + 1; }
};

struct Effect {
  bool colon = false;        // ":" (a redirection of it empties the file)
  bool reads_stdin = false;  // a shell reading its commands from its input
};

enum class Strength { None, Soft, Hard };

// How a command word must be written to be a verb of the table.
enum class Spelling {
  // In any letter case, also path-qualified ("/bin/RM"): its strength
  // counts, its targets only when written as the row spells it.
  AnyCase,
  // Its last path component as the row spells it ("/bin/sh", not "SH").
  Exact,
  // The word itself as the row spells it: a shell builtin, which a path
  // would not run.
  Bare,
};

// What a compressor (gzip, bzip2, xz, zstd, lz4 ...) does to the files it
// is given when no option says otherwise (compressors.cpp). Whether it
// compresses or decompresses changes only the name it writes, and both are
// counted.
struct Packer {
  // It writes to standard output (zstdcat, lz4cat).
  bool to_output = false;
  // What it reads goes once written: by default (gzip, bzip2, xz), or only
  // with --rm (zstd, lz4); with --rm whatever else is asked, -c, -t or a
  // second operand, in lz4 and pzstd.
  bool removes = false;
  bool rm_whatever = false;
  // lz4: its second operand is the file it writes (but with -m or -r), and
  // its "-l" is a format, not a listing.
  bool output_operand = false;
  // The suffix it adds, then the others it takes off, separated by blanks.
  std::string_view suffixes;
};

struct VerbRow {
  std::string_view name;
  // What running it does to its targets (None: its handler decides, as
  // find's expression does).
  Strength strength;
  Spelling spelling;
  std::string_view value_letters;  // its short options that take a value
  std::string_view value_longs;    // and long ones, separated by blanks
  Effect (Reader::*handle)(const Call&);
  // "mkfs" stands for the commands named after it too ("mkfs.ext4").
  bool family = false;
  // A compressor's defaults, for its handler (compresses).
  Packer packs{};
};

struct WrapperRow {
  std::string_view name;
  // Its options that take a value: short ones (each may end a cluster, as
  // "-ubob" or "-u bob"), long ones separated by blanks (the next word, or
  // after "=").
  std::string_view value_letters;
  std::string_view value_longs;
  bool own_process = false;  // a cd there is for its command alone
  // The names on its input become its command's operands (xargs).
  bool hands_on_input = false;
  // Its option that runs the command in another directory (env -C).
  char chdir_letter = 0;
  std::string_view chdir_long;
  // Its option whose value is a command line a shell runs (su -c), read as
  // commands; a short one and long ones separated by blanks.
  char command_letter = 0;
  std::string_view command_longs;
  // Its operands between its options and its command (timeout's duration),
  // or the words that make its command of another shape; given its row, its
  // words and where its options (`from`) and its operands (`k`) start,
  // returns where the command starts (past the end: none).
  std::size_t (Reader::*operands)(const WrapperRow&, const std::vector<Word>&, std::size_t from,
                                  std::size_t k) = nullptr;
};

// A command whose output is known (output.cpp): its name as written, and
// what it writes down a pipeline.
struct WriterRow {
  std::string_view name;
  std::optional<Output> (Reader::*writes)(const SimpleCommand&, std::size_t, Output);
};

std::span<const WrapperRow> wrapper_rows();
std::span<const VerbRow> verb_rows();
std::span<const WriterRow> writer_rows();

// How many of the words after one of find's expression words are its
// arguments ("-name PATTERN", "-fprintf FILE FORMAT"); 0 for the others.
int find_primary_values(std::string_view w);
// find's start paths from ws[from] on (their indexes into `starts`);
// returns where its expression starts.
std::size_t find_starts(const std::vector<Word>& ws, std::size_t from,
                        std::vector<std::size_t>& starts);

// Sets a target that can lie anywhere to reach what its components as
// written (`body`) reach: those after its last ".." (what lies above the
// directory is unknown, what follows it still has to be there). None (".",
// "./", one that ends in ".."), or after a ".." none but "*" (kept, for a
// copy's entries), reaches every file. (scopes.cpp)
void set_tail(Target& t, std::string_view body);

// Whether find's options before its start paths, from ws[from] on, make it
// follow symbolic links (-L, or -H for its start paths).
bool follows_links(const std::vector<Word>& ws, std::size_t from);

// The part of `w` from its character `from` on, as a word of its own.
Word tail_word(const Word& w, std::size_t from);
// Whether `opt` is one of the blank-separated options of `list`.
bool listed(std::string_view list, std::string_view opt);
// Whether the option word `opt` ("-s", "--size") of a verb takes the next
// word as its value.
bool takes_value(const VerbRow& row, std::string_view opt);
// The value of a verb's option `letter` or `long_name` among its words from
// ws[from] on, if it is given.
std::optional<Word> option_value(const std::vector<Word>& ws, std::size_t from, const VerbRow& row,
                                 char letter, std::string_view long_name);

// What a one-letter backslash escape ("\n", "\e", "\\" ...) stands for, as
// echo, printf and ANSI-C quoting read it; nullopt for any other letter.
std::optional<char> simple_escape(char c);
// Up to `most` digits of `base` (8 or 16) from s[k] on: their value and how
// many there are.
std::pair<std::uint32_t, std::size_t> escape_digits(std::string_view s, std::size_t k,
                                                    std::size_t most, unsigned base);

// ---- the reader -------------------------------------------------------------

// Reads one text (the command, or a text nested in it) as a shell reads it,
// reporting what its commands destroy to the run's state as it goes.
class Reader {
 public:
  Reader(std::string_view s, RunState& run, int depth, std::size_t order, const Spans* skips)
      : s_(s), run_(run), depth_(depth), order_(order), skips_(skips) {}

  // Reads commands until the end of the text, or until `close` (")" or "`")
  // at this level; returns the position after it.
  std::size_t list(std::size_t i, char close);

 private:
  friend std::span<const WrapperRow> wrapper_rows();
  friend std::span<const VerbRow> verb_rows();
  friend std::span<const WriterRow> writer_rows();

  static const WrapperRow WRAPPERS[];  // wrappers.cpp

  std::string_view s_;
  RunState& run_;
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
  // What the command being read does with a link its targets' last
  // component names (Target::last_link).
  LastLink last_link_ = LastLink::Followed;
  // Runs `read`, which adds targets, with last_link_ set to `how`.
  template <class F>
  void taking_links(LastLink how, F&& read) {
    const LastLink was = last_link_;
    last_link_ = how;
    read();
    last_link_ = was;
  }
  // What the commands of a group write, for the command it is piped into:
  // the "{ ...; }" groups open at this level (a coproc's restores the
  // directories at its "}"), and the "( ... )" this text is the inside of.
  struct Group {
    Output out;
    std::shared_ptr<const Directories> dirs;  // a coproc's: where its "}" returns
  };
  std::vector<Group> groups_;
  std::size_t groups_unkept_ = 0;  // open past the nesting limit: nothing kept
  Output* sink_ = nullptr;

  // Targets are put in the order of the words they stand at; a nested
  // text's all stand where the text does.
  std::size_t order_key(std::size_t pos) const { return order_ == SIZE_MAX ? pos : order_; }

  // The reader stops short of part of the command: what it holds counts as
  // touching everything below the session's directory.
  void unread() { run_.out.unread_rest = true; }
  bool spend(std::size_t bytes) {
    if (bytes > run_.budget) return false;
    run_.budget -= bytes;
    return true;
  }

  // ---- shell syntax (shell_syntax.cpp) ----
  std::size_t skipped(std::size_t i) const;
  std::size_t line_end(std::size_t i) const;
  std::size_t skip_blanks(std::size_t i) const;
  std::size_t heredoc_bodies(std::size_t i);
  void substitutions(std::size_t i);
  std::size_t nested(std::size_t i, char close, Output* sink = nullptr);
  Output* collector();
  void collect(Output& into, Output part);
  void read_text(std::string text, Spans subs, std::size_t order, bool scope);
  std::size_t step_over(std::size_t i, char close) const;
  std::size_t balanced(std::size_t i, char open, char close, Word& w) const;
  std::size_t arithmetic(std::size_t i, int depth);
  bool arithmetic_command(std::size_t i) const;
  void add_sub(Word& w, std::size_t from, std::size_t to);
  std::size_t backquote(std::size_t i, Word& w);
  std::size_t dollar(std::size_t i, Word& w);
  void add_char(Word& w, char c, bool quoted);
  std::size_t ansi_c(std::size_t i, Word& w);
  std::size_t word(std::size_t i, char close, Word& w);
  std::size_t redirection(std::size_t i, char close, SimpleCommand& cmd);
  std::size_t simple_command(std::size_t i, char close);

  // ---- commands (commands.cpp; the verbs' handlers in verb_handlers.cpp) ----
  void analyse(SimpleCommand& cmd);
  std::size_t wrappers(const std::vector<Word>& ws, std::size_t k, bool& own_process,
                       bool& via_xargs);
  Effect verb(const SimpleCommand& cmd, std::size_t k);
  void raise(Strength s);
  bool has_operands(const Call& c) const;
  void operands(const std::vector<Word>& ws, std::size_t from, const VerbRow& row, bool names_too,
                bool state = false);
  std::size_t wrapper_option(const WrapperRow& row, const std::vector<Word>& ws, std::size_t k);
  void joined(const std::vector<Word>& ws, std::size_t from, std::size_t to, std::string& text,
              Spans& subs) const;
  void read_words(const std::vector<Word>& ws, std::size_t from, bool scope);
  // the wrappers' operands
  std::size_t assignments(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                          std::size_t k);
  std::size_t one_operand(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                          std::size_t k);
  std::size_t priority(const WrapperRow&, const std::vector<Word>& ws, std::size_t, std::size_t k);
  std::size_t lock(const WrapperRow&, const std::vector<Word>& ws, std::size_t, std::size_t k);
  std::size_t options_anywhere(const WrapperRow& row, const std::vector<Word>& ws, std::size_t,
                               std::size_t k);
  std::size_t run_as(const WrapperRow& row, const std::vector<Word>& ws, std::size_t from,
                     std::size_t k);
  std::size_t shell_line(const WrapperRow& row, const std::vector<Word>& ws, std::size_t from,
                         std::size_t k);
  std::size_t tmux_session(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                           std::size_t k);
  std::size_t parallel_inputs(const WrapperRow&, const std::vector<Word>& ws, std::size_t,
                              std::size_t k);
  std::size_t leading_words(const std::vector<Word>& ws, std::size_t k, bool& own_process);
  // the verbs' handlers
  Effect rm(const Call& c);
  Effect destroys_operands(const Call& c);
  Effect tee(const Call& c);
  Effect dd(const Call& c);
  Effect mkfs(const Call& c);
  Effect find(const Call& c);
  Effect colon(const Call& c);
  Effect shell(const Call& c);
  Effect eval(const Call& c);
  Effect at(const Call& c);
  Effect recorder(const Call& c);
  Effect changes_operands(const Call& c);
  Effect moves(const Call& c);
  Effect copies_into(const Call& c);
  // copies_into's steps: what it writes onto one reading of its
  // destination, rsync's removal of what it sent, a copy's source among the
  // run's, what a sync that deletes removes where a source lands, the
  // entries a copy writes into a directory, and where one source lands
  // (with rsync -R, at its own path)
  void copies_onto(const Call& c, const CopyOptions& o, const Word& dest, bool into);
  void sent_and_removed(const Call& c, const CopyOptions& o);
  std::uint32_t copy_source(const Word& src, bool contents, const CopyOptions& o, bool rsync);
  bool named_at_base_alone(const Word& w, const Target& t);
  void sync_deletion(const Word& where, std::uint32_t from, const CopyOptions& o,
                     std::size_t depth);
  void copied_entries(const Word& dest, std::uint32_t from);
  void copy_lands(const Call& c, const CopyOptions& o, const Word& src, const Word& dest,
                  bool into);
  void relative_lands(const Word& src, const Word& dest, const CopyOptions& o);
  // compressors (compressors.cpp): what gzip and its kind, and zip, remove
  // and write; the files written beside what a compressor reads, and all
  // below a directory it goes into
  Effect compresses(const Call& c);
  Effect zips(const Call& c);
  void written_beside(const Word& w, const Packer& p, const std::optional<Word>& suffix,
                      bool any_name);
  void all_below(const Word& w);

  // ---- what a command writes down a pipeline (output.cpp) ----
  std::optional<Output> literal_output(const SimpleCommand& cmd, std::size_t k);
  // the writers' handlers
  std::optional<Output> echo_output(const SimpleCommand& cmd, std::size_t k, Output out);
  std::optional<Output> printf_output(const SimpleCommand& cmd, std::size_t k, Output out);
  std::optional<Output> find_output(const SimpleCommand& cmd, std::size_t k, Output out);
  std::optional<Output> passes_fed(const SimpleCommand& cmd, std::size_t k, Output out);
  std::optional<Output> passes_names(const SimpleCommand& cmd, std::size_t k, Output out);
  std::optional<Output> cat_output(const SimpleCommand& cmd, std::size_t k, Output out);

  // ---- directories and targets (scopes.cpp) ----
  const std::optional<std::string>& base() const { return run_.dirs->base; }
  // Where a move is written, for a message that names it: from s_[from]
  // (its command word) to the end of the word at s_[last], after `prefix`
  // (the wrapper whose option it is).
  struct MoveText {
    std::string_view prefix;
    std::size_t from;
    std::size_t last;
  };
  std::uint32_t name_move(const MoveText& m);
  std::uint32_t cause(const MoveText& m, std::uint32_t kept);
  void set_base(std::optional<std::string> b, std::uint32_t unplaced_by, bool push = false);
  void leave_unplaced(bool push, bool stay, std::uint32_t by);
  enum class TopQuery { None, Placed, Unplaced };
  TopQuery work_tree_top(const Word& w, std::vector<std::string>& dirs);
  void move_to_one_of(std::vector<std::string> dirs, bool push, bool stay, const MoveText& said);
  std::optional<Target> as_target(const Word& w, const std::optional<std::string>& here);
  std::optional<Target> as_target(const Word& w) { return as_target(w, base()); }
  void add_target(const Word& w, bool state = false, std::uint32_t copied_from = NO_SOURCE,
                  std::uint32_t narrowed_by = NOT_NARROWED,
                  Target::Reach reach = Target::Reach::Placed);
  // A word as the shell reads it, each of its readings (each_reading); and
  // one reading alone, which a copy's entries are spelled from.
  void target_word(Word w, bool state = false, std::uint32_t copied_from = NO_SOURCE,
                   std::uint32_t narrowed_by = NOT_NARROWED);
  void target_reading(Word w, bool state = false, std::uint32_t copied_from = NO_SOURCE,
                      std::uint32_t narrowed_by = NOT_NARROWED);
  // `w` with its leading expansion ("~", "$HOME", "$PWD" ...) found, once:
  // what destination and find_directory take.
  Word with_lead(Word w) const;
  // The directory the shell keeps that a word of lead "~-" or "~N" names,
  // for one of these leads.
  const Directories::Entry* kept(const Word& w) const;
  void forget_stack();
  struct Destination;
  Destination destination(const Word& w);
  bool names_directory(const Word& w);
  struct Found;
  Found find_directory(const Word& w);
  std::uint32_t node_of(const std::string& dir);
  std::uint32_t base_node();
  bool is_directory(std::uint32_t node);
  bool afford_move(std::size_t word);
  void change_directory(const Word& w, bool push, bool stay, const MoveText& said);
  void directory_operand(const std::vector<Word>& ws, std::size_t j, bool push, std::size_t from);
  Effect cd(const Call& c);
  Effect pushd(const Call& c);
  Effect popd(const Call& c);
  Effect dirs(const Call& c);
  Effect mkdir(const Call& c);
};

}  // namespace mv::wardlet::detail
