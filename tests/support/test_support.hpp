// Small helpers shared by the test suites.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mvtest {

// A fresh directory under $TMPDIR, removed (recursively) on destruction.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

// Writes a file, creating parent directories.
void write_file(const std::string& path, const std::string& data);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);
void symlink(const std::string& target, const std::string& link);
// Makes a socket file at `path` (an AF_UNIX socket bound there, then closed:
// the entry stays). Throws when it cannot.
void make_socket(const std::string& path);

struct RunResult {
  int status = -1;  // exit status; 128+signal when killed
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;                        // empty: inherit
  bool remove_cwd = false;                // the child removes `cwd` (empty) once it is in it
  std::optional<std::string> stdin_data;  // fed to stdin
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt)
  bool clear_env = false;                                 // start from an empty environment
};

// Runs argv[0] (a path, or a name looked up on PATH) with the arguments.
RunResult run(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Path of a built command: MOSSVANE_BIN_DIR/<name>.
std::string bin(const std::string& name);

// Copies the built command directory (only regular files at top level) into
// dir/bin and returns that path, so a test gets its own td data directory.
std::string copy_bin_dir(const std::string& dir);

// A private copy of one built command, in dir/bin (a hard link where the
// file system allows), so that what it keeps in the installation's data
// directory (dir/bin/data) is the test's own. Returns its path.
std::string own_command(const std::string& dir, const std::string& name);
// `argv` as an unprivileged user runs it, whom permissions stop: as root,
// through setpriv as nobody; else as it stands.
std::vector<std::string> unprivileged(std::vector<std::string> argv);

// Another process holding an exclusive flock() on `path` (created when
// missing) from construction, once it holds it, to destruction (then it is
// killed). `pid` is -1 when it could not take it.
struct LockHolder {
  explicit LockHolder(const std::string& path);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  int pid = -1;
};

// The first fenced block of `lang` after `heading` in the README, so that a
// test runs what the README tells users to write (throws when either is
// missing).
std::string readme_block(const std::string& heading, const std::string& lang);

}  // namespace mvtest
