// File-system helpers: never-throwing path resolution, pathlib-style
// normalisation, safe reads of files and descriptors, atomic writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/ending_signals.hpp"

namespace mv::fs {

// The name of a project's data directory, where the commands keep what they
// make of it (the graph, summaries, audit and attention files); no scan
// enters it.
inline constexpr std::string_view DATA_DIR_NAME = ".tandrel";

// Working directory (empty string on failure).
std::string cwd();
// The working directory; nullopt when it cannot be read (it was removed
// under the process, or a directory above it cannot be searched), with the
// errno in *err.
std::optional<std::string> working_dir(int* err = nullptr);

// A relative path that has no working directory to start from. A path is
// never guessed against "/" instead: that would scan or write the whole file
// system.
struct NoWorkingDir : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Why the working directory cannot be read: "the working directory no longer
// exists" (ENOENT), else "the working directory cannot be read (<reason>)".
std::string no_working_dir_reason(int err);
// The one line a command ends with when it needs the working directory and
// cannot read it: the reason, then how to go on with `how` naming the
// command's own option ("cd into the project, or name it with --root").
std::string no_working_dir_text(int err, std::string_view how);
// Throws NoWorkingDir with no_working_dir_text(.., how) when `path` is
// relative (an empty path names the working directory) and the working
// directory cannot be read.
void need_working_dir(std::string_view path, std::string_view how);

// Non-strict realpath: absolute against cwd, symlinks resolved as far as the
// path exists, "." and ".." folded, a missing tail appended. A symlink loop
// leaves the rest unresolved. Throws NoWorkingDir only for a relative path
// when the working directory cannot be read; nothing else.
std::string resolve(std::string_view path);
// resolve() for many paths that share directories: the resolution of each
// directory met is kept, so that a path costs one lookup of its last
// component (none below what holds nothing). Gives what resolve()
// gives; the file system is assumed not to change while the cache lives.
// `dead_end`, when given, is set to the length of a leading part of the
// result (whole components) found to hold nothing below it (missing, or no
// directory), or to npos when none was.
class ResolveCache {
 public:
  std::string resolve(std::string_view path, std::size_t* dead_end = nullptr);
  // Room for about `dirs` directories.
  void reserve(std::size_t dirs) { dirs_.reserve(dirs); }

 private:
  struct Dir {
    std::string path;
    std::size_t dead_end = std::string::npos;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, Dir, Hash, std::equal_to<>> dirs_;  // found by views
  const Dir& dir(std::string_view path);
};
// As resolve, except that a link in the last component is not followed: the
// path of the entry itself, for writing an output there. A last component of
// "." or ".." is resolved as resolve() does.
std::string resolve_parent(std::string_view path);
// Lexical absolute path (os.path.abspath): join with cwd and normalise,
// folding "..". No symlinks read. A relative path without a readable working
// directory throws NoWorkingDir.
std::string abspath(std::string_view path);
// pathlib-style normalisation: repeated separators collapse, "." components
// go, trailing separator goes, ".." stays. "" and "." give ".". A leading
// "/" stays; exactly two leading slashes stay "//" (as POSIX path handling
// keeps them), three or more become "/".
std::string normalize(std::string_view path);
// pathlib's Path.expanduser: when the first component of the normalised
// relative path starts with "~", that component becomes the home directory
// ("~": $HOME, else the password entry of the user; "~name": name's entry),
// with trailing separators of the home dropped. nullopt when the home
// directory cannot be determined (unknown user, or it again starts with
// "~"). Any other path comes back normalised.
std::optional<std::string> expand_user(std::string_view path);
// Joins two path texts with "/" (b absolute replaces a). Empty a gives b.
std::string join(std::string_view a, std::string_view b);
// pathlib .parent of a normalised path ("" for a bare name -> ".").
std::string parent(std::string_view path);
// Last component ("" for "/").
std::string basename(std::string_view path);
// Everything after the last "/" as written, without normalising (os.path
// style): "" for "src/", the whole text when there is no "/".
std::string_view after_last_slash(std::string_view path);
// Suffix of the last component: from its last "." to the end, when that dot
// is neither the first nor the last character of the component; else "".
std::string suffix(std::string_view path);
// Components of an absolute resolved path ("/a/b" -> {"a","b"}).
std::vector<std::string> components(std::string_view abs_path);
// True when `path` equals `root` or lies below it, comparing whole components.
bool is_within(std::string_view path, std::string_view root);
// Relative path from `root` to `path` (both absolute, resolved) with ".."
// components where they diverge ("." when equal).
std::string relative_to(std::string_view path, std::string_view root);

// The status queries answer false for a path holding a NUL byte (no such
// file can exist; the C call would see a shorter path).
bool exists(const std::string& path);      // follows links (os.path.exists)
bool lexists(const std::string& path);     // the entry itself
bool is_dir(const std::string& path);      // follows links
bool is_regular(const std::string& path);  // follows links
bool is_symlink(const std::string& path);

// Whether `dir` is the home directory ($HOME, when set and not empty) or the
// file-system root, both resolved: no project's root, and a scan of either
// has no bound.
bool outside_any_project(const std::string& dir);

// Why `dir`, a directory of the project at `root`, must not be written
// through: "is a symbolic link", or "leads out of the project" when it
// resolves outside the resolved root; "" when it is safe (missing too). A
// link planted in a cloned project must not send a command's outputs
// elsewhere.
std::string redirected_dir(const std::string& root, const std::string& dir);

// The directory plotwick's default output lies in, inside the project it
// scans: the dashboard's data, which holds each file's leading text.
inline constexpr std::string_view DASHBOARD_DIR_NAME = "tandrel-dashboard";

// Creates a directory and its parents; existing directory is fine. Each
// DATA_DIR_NAME or DASHBOARD_DIR_NAME directory it creates gets a
// ".gitignore" holding "*" (written only when no entry of that name exists),
// so that what the commands keep inside a project stays out of its commits.
// Throws std::runtime_error with a message naming the path on failure
// ("[Errno 17] File exists: 'a/b'" when it exists as a non-directory).
void make_dirs(const std::string& path);

enum class ReadStatus { Ok, Missing, NotRegular, TooLarge, Error };
struct ReadResult {
  ReadStatus status = ReadStatus::Error;
  std::string data;
  int err = 0;  // errno for Missing/Error
  bool ok() const { return status == ReadStatus::Ok; }
};
// Opens non-blocking, fstat()s the descriptor and reads only a regular file,
// at most max_bytes + 1 bytes: more than max_bytes gives TooLarge (data left
// empty). A FIFO or a device never blocks or floods memory: NotRegular.
// ENOENT/ENOTDIR give Missing; other failures Error with errno in `err`.
// `spare` bytes of room are left after the data where the size allows (a
// parser that reads past the end can then take the text without a copy).
ReadResult read_file(const std::string& path, std::size_t max_bytes = SIZE_MAX,
                     std::size_t spare = 0);

// The first `max_bytes` of a regular file (all of a shorter one), opened
// and checked as read_file does; a longer file is no error.
ReadResult read_file_head(const std::string& path, std::size_t max_bytes);

// Reads a descriptor to its end (retrying interrupted reads), at most
// max_bytes + 1 bytes: more than max_bytes gives TooLarge (data left empty),
// a failed read Error with errno in `err`. `size_hint` sizes the first buffer.
// The descriptor stays open. `spare` as for read_file.
ReadResult read_all(int fd, std::size_t max_bytes = SIZE_MAX, std::size_t size_hint = 0,
                    std::size_t spare = 0);

// Writes all of data, retrying short and interrupted writes. Returns 0 or an
// errno.
int write_all(int fd, std::string_view data);

struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Flushes a file's data to the disk (fsync), through a descriptor of its
// own. Returns 0 or an errno. A file that replaces another through a rename
// is flushed first: a crash right after the rename must not leave an empty
// or partial file in its place.
int sync_file(const std::string& path);
// The same through an open descriptor. A file system that offers no flush
// for the file (EINVAL) counts as flushed.
int sync_fd(int fd);

// "[Errno 2] No such file or directory: 'path'", the way Python words an
// OSError: the text of a WriteError.
std::string os_error(int err, std::string_view path);

// Writes to a temporary file in the directory that holds `path`, checks every
// write, the flush to the disk and the close, then renames onto `path`
// itself. Throws WriteError with a Python style message naming the path
// ("[Errno 2] No such file or directory: 'out/x.json'"); the temporary file
// never survives a failure, nor a SIGTERM, SIGHUP or SIGINT that ends the
// process while it exists (see ending_signals.hpp), and a file-size limit
// is a failure of the write. The temporaries of the same output that killed
// writers left are removed first (remove_stale_temporaries_of). The new file
// gets the mode a plain open would (0666 less the umask), or the old file's
// mode when it replaces a regular file. A symbolic link at `path` is
// replaced by the new file; its target is never opened for writing.
void write_file_atomic(const std::string& path, std::string_view data);

// The start of the name of every temporary file write_file_atomic makes for
// an output named `output_name` (the last component of its path): the
// temporary lies beside the output, hidden, and a killed writer leaves it
// behind.
std::string atomic_temporary_prefix(std::string_view output_name);
// Whether the directory entry `name` is such a temporary file of an output
// whose name `output` accepts (a name that reads as one for several outputs
// counts when any of them is accepted).
bool is_atomic_temporary(std::string_view name,
                         const std::function<bool(std::string_view output_name)>& output);
// Of the one output named `output_name`.
bool is_atomic_temporary(std::string_view name, std::string_view output_name);

// Which entries a sweep of stale temporary files may remove.
enum class StaleKinds {
  RegularFiles,     // regular files only (the link itself is never followed)
  AnyButDirectory,  // every entry that is no directory
};
// Removes the entries of `dir` that `is_temporary` accepts (by name), of the
// kinds `kinds` names, whose last write (mtime) lies more than
// `max_age_seconds` before `now`: what writers killed mid-write left. Meant
// for a writer that holds the lock of its outputs, or whose own temporaries
// are younger than the age (a write still under way keeps its file fresh).
// Returns how many went; a directory that cannot be listed gives 0.
int remove_stale_temporaries(const std::string& dir,
                             const std::function<bool(std::string_view name)>& is_temporary,
                             std::int64_t max_age_seconds, std::int64_t now, StaleKinds kinds);

// Temporary files last written longer ago than this are what writers killed
// mid-write (SIGKILL, a crash) left: a write under way keeps its file fresh.
inline constexpr std::int64_t STALE_TEMPORARY_SECONDS = 600;
// Removes the temporary files of the output at `output_path` (regular files
// beside it named as write_file_atomic names them, whatever their suffix)
// last written more than STALE_TEMPORARY_SECONDS before `now`; returns how
// many went.
int remove_stale_temporaries_of(const std::string& output_path, std::int64_t now);

// Why write_file_atomic could not write `path`, as an errno: EISDIR for a
// directory at `path`, else what stops a file being made beside it (a
// missing directory, one that may not be written, a read-only file system);
// 0 when nothing does. Leaves nothing behind. Asked before a long scan, so
// that an output that cannot be written fails before the scan's time is
// spent.
int write_place_error(const std::string& path);

// What stands at `path`, or at the end of a symbolic link there, that no
// writer replaces, worded as strerror words write_place_error's reasons:
// "Is a character device", "Is a block device", "Is a FIFO", "Is a socket",
// and "Is a symbolic link to a FIFO" (and so on) for a link. Renaming a
// regular file over /dev/null, or over a FIFO another program reads, breaks
// what uses it. "" for anything else: nothing, a regular file, a dangling
// link and a link to a regular file, which the writer replaces without
// writing through it, and a directory or a link to one (which
// unreplaceable_reason refuses). A path that is, or leads through links to,
// an entry of a directory of descriptors (/proc/*/fd/*, /dev/fd/*) is "Is a
// file descriptor", or "Is a symbolic link to a file descriptor" (`--out
// /dev/stdout`), whatever the descriptor holds: a regular file there is no
// place of its own.
std::string special_file_reason(const std::string& path);

// Why no writer may put a file at `path`, whatever it would write: the one
// check of an output's place, asked before the work that leads to it.
// special_file_reason's reason; else, for a directory or a symbolic link
// that leads to one (through more links too), "Is a directory" with EISDIR
// in `err`: no file takes the directory's place, and the rename that
// replaces a link to a file would drop a link that names a directory. ""
// (and `err` 0) when nothing there stops a writer: a dangling link, or a
// loop of links, is replaced as a link to a regular file is. A trailing
// slash is the caller's to drop (fs::normalize), as the writers drop it.
std::string unreplaceable_reason(const std::string& path, int* err = nullptr);

// Throws WriteError when a writer must not replace `path`
// (unreplaceable_reason): "Is a FIFO: 'path'", and for a directory the
// error its write would end with, "[Errno 21] Is a directory: 'path'".
// Asked for each output before the work that leads to it, where the
// directory of the output may not exist yet.
void check_replaceable(const std::string& path);
// check_replaceable, then what write_place_error finds, as os_error words
// it (the error the write would end with). Asked for each output before a
// long scan.
void check_write_place(const std::string& path);

// Makes a new file (O_EXCL, mode 0666 less the umask) at `stem` followed by
// a suffix from `next_suffix`, asking for the next one while the name is
// taken (at most 100 names): its descriptor, with its path in `tmp`, which
// `removed` holds from before the file exists. A name given up is another
// writer's file and is no longer held. On failure -1, with the errno in
// `err`, `tmp` empty and `removed` cleared.
int open_new_temporary(const std::string& stem, const std::function<std::string()>& next_suffix,
                       RemovedOnEndingSignal& removed, std::string& tmp, int& err);

// Streaming form of write_file_atomic for large outputs.
class AtomicWriter {
 public:
  explicit AtomicWriter(std::string path);  // throws WriteError
  ~AtomicWriter();                          // discards when not committed
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  void write(std::string_view data);  // buffered; throws WriteError
  void commit();                      // flush, fsync, close, rename

 private:
  void flush_buffer();
  void fail_if(int err);  // a failed write: the temporary file goes, then WriteError
  std::string path_;
  std::string tmp_;
  RemovedOnEndingSignal tmp_removed_;
  int fd_ = -1;
  std::string buf_;
  bool done_ = false;
};

// Directory of the running executable, symlinks resolved (/proc/self/exe).
std::string executable_dir();
// The installation's data directory: "data" beside the running executable
// (td keeps its data there, wardlet its list of attention logs).
std::string install_data_dir();

// One directory entry as readdir returns it.
struct DirEntry {
  std::string name;
  unsigned char d_type;  // DT_* from readdir (DT_UNKNOWN possible)
};
// Lists a directory in readdir order, without "." and "..". Returns false when
// the directory cannot be opened or the listing fails part-way.
bool list_dir(const std::string& path, std::vector<DirEntry>& out, int* err = nullptr);

}  // namespace mv::fs
