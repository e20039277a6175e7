// What a recognition finds: the targets of a command and what it does to
// them. The shell reader fills these in; the guard and the attention
// lookups read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wardlet/glob.hpp"

namespace mv::wardlet {

// A target that stands for no copy's entries (see Target::copied_from).
inline constexpr std::uint32_t NO_SOURCE = UINT32_MAX;
// A target that reaches all it names (see Target::narrowed_by).
inline constexpr std::uint32_t NOT_NARROWED = UINT32_MAX;
// A target that names no move the reader could not place (see
// Target::unplaced_by).
inline constexpr std::uint32_t NO_MOVE = UINT32_MAX;

struct Target {
  // A path as written (relative ones start from the session's directory), or
  // for a pattern the shell pattern, with quoted pattern characters and
  // backslashes escaped by a backslash.
  std::string path;
  bool pattern = false;
  // Read from a shell command: expanded already ("~" in a tool's path field
  // is expanded when the path is resolved).
  bool from_command = false;
  // A state target that is the pattern of the entries a copy writes into a
  // directory: where they come from, by its place in the recognition's
  // copy_sources; NO_SOURCE for any other (and for names fed on standard
  // input, whose source is unknown).
  std::uint32_t copied_from = NO_SOURCE;
  // A directory target of which the command removes only some files: by
  // its place in the recognition's narrowings; NOT_NARROWED for one that
  // reaches every file it names.
  std::uint32_t narrowed_by = NOT_NARROWED;
  // A relative target read after a cd the reader could not place ("cd
  // "$X"", "cd" alone) can lie anywhere: `path` still spells it from where
  // the reader last knew the directory (for the logs it looks for), but it
  // names what lies at or below its `tail`, the components it was written
  // with after its last ".." (no "." or ""; a pattern's escaped as
  // `path`'s are), ending any path (Reach::Tail); and what is "." or ends
  // in "..", or after a ".." is "*" alone (kept as its tail), reaches
  // every file (Reach::Anywhere).
  enum class Reach : std::uint8_t { Placed, Tail, Anywhere };
  Reach reach = Reach::Placed;
  // For one that can lie anywhere, what the reader could not place (the
  // cd, or the word only the shell names), by its place in the
  // recognition's unplaced_moves: a message names it beside the files the
  // target reaches. NO_MOVE where none is named.
  std::uint32_t unplaced_by = NO_MOVE;
  std::string tail;
  // A word's text read in place of its pattern, which the shell hands only
  // where the pattern matches no entry: that pattern, spelled as `path` is
  // (for one that can lie anywhere, as `tail` is), where the guard looks
  // it up before counting the text (recognise_command; for one that can
  // lie anywhere, from each directory where its tail would reach a hot
  // file). Empty for any other target, and where what the pattern matches
  // now may not be what it matches when the shell expands it.
  std::string unless_matched;
  // What the command does with a link the last component of a pattern's
  // expansion names (recognise_command adds what it goes on to), as the
  // reader reads the command; a tool's path field names no pattern.
  LastLink last_link = LastLink::Itself;
  bool operator==(const Target&) const = default;
};

// Where the entries a copy writes into a directory come from: the guard
// counts such an entry as reaching a name of its own state only when the
// source holds that name ("cp -r tmpl/. ." writes a ".tandrel" only from a
// tmpl that has one).
struct CopySource {
  // The source, spelled as a target is: a directory whose entries are all
  // copied ("tmpl/.", ".", rsync's "tmpl/"), or a pattern whose last
  // component matches those copied from the directory before it ("bin/*").
  std::string path;
  bool pattern = false;   // as a target's
  bool contents = false;  // all of the directory's entries
  // The copy can replace a directory of its destination or write into one:
  // cp -r, -R or -a, and rsync (which, not copying directories, still
  // replaces an empty one, or with --force any, by a file of its name). cp
  // without them, install and ln cannot.
  bool reaches_directories = false;
  // The guard cannot look in it (another host's, one only the shell can
  // name, a relative one under a cd the reader could not place, one of more
  // words than the reader expands): it holds every name.
  bool unknown = false;
  // Names an exact exclude rule keeps from the copy at any depth
  // ("rsync --exclude .tandrel").
  std::vector<std::string> excluded;
  // What of its destination the copy writes: every entry its source holds
  // (replacing what stands there), only those the destination lacks (cp
  // -n, --no-clobber, --update=none; rsync --ignore-existing, which goes
  // into a directory both hold and replaces nothing else, not even by
  // --force), or, with rsync's --existing besides, nothing at all.
  enum class Writes : std::uint8_t { Everything, Lacked, Nothing };
  Writes writes = Writes::Everything;
  bool operator==(const CopySource&) const = default;
};

// One of find's tests of a name: -name, -iname (the last component), -path,
// -wholename, -ipath, -iwholename (the whole path as find prints it, its
// start path as written in front).
struct FindTest {
  enum class Kind { Name, IName, Path, IPath };
  Kind kind = Kind::Name;
  std::string pattern;  // as find is handed it
  Glob glob;            // the same, read once for find's matching (find_test)
  bool operator==(const FindTest&) const = default;
};

// The test of `kind` with `pattern`, read for find's matching (no flags, so
// that wildcards match a leading "." and -path's "*" a "/"; FNM_CASEFOLD
// for -iname and -ipath). (find_tests.cpp)
FindTest find_test(FindTest::Kind kind, std::string pattern);

// Whether what the test `t` matches depends on the user's locale even on
// names of ASCII alone, which the guard cannot follow: a case-blind test of
// a pattern past ASCII (a UTF-8 locale folds the Kelvin sign to "k"), or a
// pattern holding an equivalence class or a collating symbol ("[[=a=]]"
// matches "A" in en_US.UTF-8). Such a test narrows nothing. (find_tests.cpp)
bool locale_decides(const FindTest& t);

// What a find that removes what it finds removes below one start path,
// when its expression is a plain conjunction of name tests, -type, the
// depth bounds and the removal.
struct FindNarrowing {
  std::string start;  // the start path as find is handed it
  std::vector<FindTest> tests;
  std::string types;  // -type's letters ("f", "d", "l"); "" for any
  std::size_t min_depth = 0;
  std::size_t max_depth = SIZE_MAX;
  // The removal is recursive (-exec rm -r): what lies below a directory
  // that matches goes too.
  bool below = false;
  bool operator==(const FindNarrowing&) const = default;
};

// What a sync that deletes (rsync --delete) removes from a directory of its
// destination: every entry its source lacks at the same relative path, or
// holds as another kind of entry (a directory, or a link rsync sends as a
// link, in place of a file or a directory), but those an exclude or protect
// rule keeps. A sync that forces its way (--force) without deleting removes
// only the latter: a directory, however full, goes where the source holds
// a file or a link.
struct SyncDeletion {
  // The source whose contents land in the directory, spelled as a target
  // is (a CopySource with `contents` set); an unknown one lacks everything.
  // Without a trailing slash it is sent as what it is, a link as a link.
  CopySource source;
  // Names an exact exclude rule keeps from deletion wherever they stand, and
  // all below them ("--exclude .tandrel").
  std::vector<std::string> kept;
  // Names an exact protect rule keeps from deletion ("--filter='P data'"):
  // where the source lacks them, or lacks a directory above them; where it
  // holds one, rsync goes into it or puts what it holds in its place.
  std::vector<std::string> protected_names;
  // --force without a deleting option: what the source lacks stays.
  bool keeps_lacked = false;
  // The links of the source rsync sends as what they lead to: all (-L,
  // --copy-links), those to a directory (-k, --copy-dirlinks), those that
  // lead out of what it sends (--copy-unsafe-links); it sends any other as
  // a link.
  bool follows_links = false;
  bool follows_dir_links = false;
  bool follows_unsafe_links = false;
  // The components of the name the directory has in rsync's list of files
  // (none for a source's contents, "src/"; one for a source sent by its
  // name, "src"): a link is unsafe when its ".." climb above the top of
  // that list.
  std::size_t depth = 0;
  bool operator==(const SyncDeletion&) const = default;
};

using Narrowing = std::variant<FindNarrowing, SyncDeletion>;

// Whether one of the components of `path` (those between its slashes) is
// one of `names`: an exact rule of rsync's keeps what lies below the name
// it names, at any depth.
bool has_component(std::string_view path, const std::vector<std::string>& names);

// Whether a target's pattern holds a "*", "?" or "[" that no backslash
// escapes.
bool has_unescaped_glob(std::string_view pattern);
// `literal` as a part of a target's pattern: its pattern characters ("*",
// "?", "[", "]") and backslashes escaped by a backslash.
std::string escaped_pattern(std::string_view literal);
// A part of a target's pattern with no unescaped pattern character as the
// literal it spells: each backslash's escape removed.
std::string unescaped_pattern(std::string_view pattern);

// Whether `name`, a file's last component, is one of the locks of the
// guard's own state: a descriptor opened on one, even for reading
// ("exec 9<...lock; flock 9"), can hold it, so any redirection onto one
// touches the state.
bool is_state_lock(std::string_view name);

struct Recognition {
  bool hard = false;
  bool soft = false;
  std::vector<Target> targets;  // in order of appearance
  // Files the command writes to without destroying them, locks, moves,
  // links, or changes the permissions or attributes of: an appending
  // redirection (">>", "&>>", "<>"), any redirection onto a lock of the
  // guard's state (is_state_lock), tee's files, flock's lock file, the
  // sources of a hard link, and
  // what the verbs of the handlers changes_operands, moves and copies_into
  // reach (a destination directory by its entries). The guard's own state
  // may be none of these; they are no destructive targets.
  std::vector<Target> state_targets;
  std::vector<CopySource> copy_sources;  // what copied_from numbers
  std::vector<Narrowing> narrowings;     // what narrowed_by numbers
  // What unplaced_by numbers: each as written ("cd \"$BUILD\"", "pushd -",
  // "env -C \"$X\""), cut to what a message shows of it.
  std::vector<std::string> unplaced_moves;
  // The reader stopped before the end of the command (its budget, its
  // nesting limit, or another of its limits): the rest it did not read counts
  // as touching every file below the session's directory, which is why the
  // recognition is then at least soft and its last target is ".".
  bool unread_rest = false;
  // The command runs the guard's own recorder ("wardlet ... --record").
  bool runs_recorder = false;
  bool destructive() const { return hard || soft; }
};

}  // namespace mv::wardlet
