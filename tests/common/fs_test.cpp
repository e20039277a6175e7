#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "support/test_support.hpp"

namespace fs = mv::fs;

namespace {

std::string real(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<fs::DirEntry> entries;
  EXPECT_TRUE(fs::list_dir(dir, entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the body in a directory, restoring the working directory afterwards.
struct ChangeDir {
  explicit ChangeDir(const std::string& d) : old(fs::cwd()) { EXPECT_EQ(::chdir(d.c_str()), 0); }
  ~ChangeDir() { (void)!::chdir(old.c_str()); }
  std::string old;
};

}  // namespace

TEST(FsPath, Normalize) {
  // Expected values: str(pathlib.PurePosixPath(input)).
  struct Case {
    const char* in;
    const char* norm;
    const char* parent;
    const char* name;
  } cases[] = {
      {"", ".", ".", ""},
      {".", ".", ".", ""},
      {"./", ".", ".", ""},
      {"a//b", "a/b", "a", "b"},
      {"a/./b/", "a/b", "a", "b"},
      {"./a", "a", ".", "a"},
      {"a/..", "a/..", "a", ".."},
      {"../x/./y", "../x/y", "../x", "y"},
      {"/", "/", "/", ""},
      {"//", "//", "//", ""},
      {"///", "/", "/", ""},
      {"//a//b", "//a/b", "//a", "b"},
      {"///a/b", "/a/b", "/a", "b"},
      {"/a/./../b", "/a/../b", "/a/..", "b"},
      {"a/b/.", "a/b", "a", "b"},
      {"x/", "x", ".", "x"},
      {"/x", "/x", "/", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::normalize(c.in), c.norm) << c.in;
    EXPECT_EQ(fs::parent(c.in), c.parent) << c.in;
    EXPECT_EQ(fs::basename(c.in), c.name) << c.in;
  }
}

TEST(FsPath, AfterLastSlashKeepsThePathAsWritten) {
  // Unlike basename, nothing is normalised: a trailing "/" leaves "".
  const std::pair<const char*, const char*> cases[] = {
      {"src/a/b.py", "b.py"},       {"b.py", "b.py"},    {"src/", ""}, {"", ""},
      {"a\\b\\c.py", "a\\b\\c.py"}, {"lodash/fp", "fp"},
  };
  for (const auto& [in, tail] : cases) EXPECT_EQ(fs::after_last_slash(in), tail) << in;
}

TEST(FsPath, Suffix) {
  // Expected values: pathlib.PurePosixPath(input).suffix.
  struct Case {
    const char* in;
    const char* suffix;
  } cases[] = {
      {".json", ""},
      {"notes.md.", ""},
      {"README.MD", ".MD"},
      {"a.tar.gz", ".gz"},
      {"src/.env", ""},
      {"a/x.d.ts", ".ts"},
      {"a..", ""},
      {"a.b/c", ""},
      {"..", ""},
      {".", ""},
      {"a/b.c/", ".c"},
      {"x.", ""},
      {"archive.tar.GZ", ".GZ"},
      {"", ""},
      {"/", ""},
      {"src/app.py", ".py"},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::suffix(c.in), c.suffix) << c.in;
}

TEST(FsPath, JoinAndComponents) {
  EXPECT_EQ(fs::join("a", "b"), "a/b");
  EXPECT_EQ(fs::join("a/", "b"), "a/b");
  EXPECT_EQ(fs::join("a", "/b"), "/b");
  EXPECT_EQ(fs::join("", "b"), "b");
  EXPECT_EQ(fs::components("/a/b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fs::components("/"), std::vector<std::string>{});
}

TEST(FsPath, WithinComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* root;
    bool within;
    const char* rel;
  } cases[] = {
      {"/work/proj", "/work/proj", true, "."},
      {"/work/proj/a/b.py", "/work/proj", true, "a/b.py"},
      {"/work/proj2", "/work/proj", false, "../proj2"},
      {"/work/proj2/x.py", "/work/proj", false, "../proj2/x.py"},
      {"/work", "/work/proj", false, ".."},
      {"/other/lib/x.py", "/work/proj", false, "../../other/lib/x.py"},
      {"/a", "/", true, "a"},
      {"/", "/a/b", false, "../.."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::is_within(c.path, c.root), c.within) << c.path << " in " << c.root;
    EXPECT_EQ(fs::relative_to(c.path, c.root), c.rel) << c.path << " from " << c.root;
  }
  // Spellings: repeated and trailing separators and "." components count
  // for nothing, ".." and names that merely start alike are components of
  // their own.
  struct Spelled {
    const char* path;
    const char* root;
    bool within;
  } spelled[] = {
      {"/work//proj/./a", "/work/proj/", true},
      {"/work/proj", "/work/./proj/.", true},
      {"/./work/proj/", "//work//proj", true},
      {"/work/proj/.", "/work/proj/a", false},
      {"/work/.proj", "/work/proj", false},
      {"/work/proj", "/work/.", true},
      {"/work/..", "/work", true},
      {"/work/../proj", "/proj", false},
      {"/work/pro", "/work/proj", false},
      {"/work/proj.", "/work/proj", false},
      {"/work/proj/..x", "/work/proj/..", false},
      {"/work/projx", "/work/proj", false},
      {"/work/proj", "/", true},
      {"/", "//./", true},
  };
  for (const auto& c : spelled)
    EXPECT_EQ(fs::is_within(c.path, c.root), c.within) << c.path << " in " << c.root;
}

TEST(FsPath, Abspath) {
  mvtest::TempDir t;
  ChangeDir cd(t.path);
  EXPECT_EQ(fs::abspath("x/../y"), t.path + "/y");
  EXPECT_EQ(fs::abspath(""), t.path);
  EXPECT_EQ(fs::abspath("/a/../.."), "/");
  EXPECT_EQ(fs::abspath("/a/b/../c"), "/a/c");
  EXPECT_EQ(fs::abspath("//a/./b/.."), "//a");
}

TEST(FsResolve, LinksMissingTailsAndLoops) {
  mvtest::TempDir tmp;
  const std::string T = real(tmp.path);
  ASSERT_FALSE(T.empty());
  mvtest::write_file(T + "/real/dir/file", "x");
  mvtest::symlink("real", T + "/link");
  mvtest::symlink(T + "/real", T + "/abs");
  mvtest::symlink("loop2", T + "/loop1");
  mvtest::symlink("loop1", T + "/loop2");
  mvtest::symlink("self", T + "/self");
  mvtest::symlink("link/dir", T + "/chain");
  mvtest::symlink("missing/x", T + "/dangling");
  mvtest::symlink("real/dir/..", T + "/up");
  mvtest::symlink("../..", T + "/real/dir/back");

  // Expected values: os.path.realpath on the same tree, T standing for the
  // temporary directory.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"link/dir/file", "/real/dir/file"},
      {"link/missing/../x", "/real/x"},
      {"link/..", ""},
      {"loop1/x", "/loop1/x"},
      {"loop1/../real", "/real"},
      {"self/..", ""},
      {"dangling", "/missing/x"},
      {"abs/dir", "/real/dir"},
      {"chain/file", "/real/dir/file"},
      {"chain/../..", ""},
      {"up/dir", "/real/dir"},
      {"real/dir/back", ""},
      {"real//dir/./file", "/real/dir/file"},
      {"nope/a/../b", "/nope/b"},
      {"link/dir/file/x", "/real/dir/file/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::resolve(T + "/" + c.in), T + c.out) << c.in;
  // The cache gives the same, its paths sharing directories; where it says
  // nothing lies below (a leading part, whole components), nothing does.
  fs::ResolveCache cache;
  for (const auto& c : cases) {
    std::size_t dead_end = 0;
    const std::string got = cache.resolve(T + "/" + c.in, &dead_end);
    EXPECT_EQ(got, T + c.out) << c.in;
    if (dead_end == std::string::npos) continue;
    struct stat st;
    EXPECT_FALSE(::lstat(got.substr(0, dead_end).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << c.in;
    EXPECT_TRUE(dead_end == got.size() || got[dead_end] == '/') << c.in;
  }
  std::size_t dead_end = 0;
  EXPECT_EQ(cache.resolve(T + "/link/dir", &dead_end), T + "/real/dir");
  EXPECT_EQ(dead_end, std::string::npos);
  for (const char* below : {"/nope/a/b", "/real/dir/file/x"}) {
    EXPECT_EQ(cache.resolve(T + below, &dead_end), T + below);
    EXPECT_NE(dead_end, std::string::npos) << below;
  }
  // Where an output is written: the last component stays as it is named.
  EXPECT_EQ(fs::resolve_parent(T + "/link/dir/file"), T + "/real/dir/file");
  EXPECT_EQ(fs::resolve_parent(T + "/link/dangling"), T + "/real/dangling");
  EXPECT_EQ(fs::resolve_parent(T + "/dangling"), T + "/dangling");
  EXPECT_EQ(fs::resolve_parent(T + "/link/dir/.."), T + "/real");

  EXPECT_EQ(fs::resolve("/"), "/");
  EXPECT_EQ(fs::resolve("//"), "/");
  EXPECT_EQ(fs::resolve("/.."), "/");

  // Relative paths resolve against the working directory.
  ChangeDir cd(T + "/link");
  EXPECT_EQ(fs::resolve("."), T + "/real");
  EXPECT_EQ(fs::resolve(""), T + "/real");
  EXPECT_EQ(fs::resolve("dir/../../chain/file"), T + "/real/dir/file");
  EXPECT_EQ(fs::resolve("no/such"), T + "/real/no/such");
}

TEST(FsStat, Predicates) {
  mvtest::TempDir t;
  mvtest::write_file(t / "f", "x");
  mvtest::symlink("f", t / "lf");
  mvtest::symlink("gone", t / "dead");
  EXPECT_TRUE(fs::exists(t / "lf"));
  EXPECT_FALSE(fs::exists(t / "dead"));
  EXPECT_TRUE(fs::lexists(t / "dead"));
  EXPECT_TRUE(fs::is_regular(t / "lf"));
  EXPECT_TRUE(fs::is_symlink(t / "lf"));
  EXPECT_FALSE(fs::is_symlink(t / "f"));
  EXPECT_TRUE(fs::is_dir(t.path));
  EXPECT_FALSE(fs::is_dir(t / "f"));
}

TEST(FsRead, RegularFilesOnly) {
  mvtest::TempDir t;
  mvtest::write_file(t / "ten", "0123456789");
  mvtest::write_file(t / "empty", "");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
  mvtest::symlink("/dev/zero", t / "zero");
  mvtest::symlink("ten", t / "lten");

  auto r = fs::read_file(t / "ten");
  EXPECT_EQ(r.status, fs::ReadStatus::Ok);
  EXPECT_EQ(r.data, "0123456789");
  EXPECT_EQ(fs::read_file(t / "lten", 10).data, "0123456789");
  EXPECT_EQ(fs::read_file(t / "ten", 10).status, fs::ReadStatus::Ok);
  EXPECT_EQ(fs::read_file(t / "ten", 9).status, fs::ReadStatus::TooLarge);
  EXPECT_TRUE(fs::read_file(t / "ten", 9).data.empty());
  EXPECT_EQ(fs::read_file(t / "empty", 0).status, fs::ReadStatus::Ok);

  // A FIFO with no writer would block a plain open or read.
  EXPECT_EQ(fs::read_file(t / "fifo").status, fs::ReadStatus::NotRegular);
  EXPECT_EQ(fs::read_file(t / "zero").status, fs::ReadStatus::NotRegular);
  EXPECT_EQ(fs::read_file(t.path).status, fs::ReadStatus::NotRegular);

  auto m = fs::read_file(t / "nope");
  EXPECT_EQ(m.status, fs::ReadStatus::Missing);
  EXPECT_EQ(m.err, ENOENT);
  auto nd = fs::read_file(t / "ten/x");
  EXPECT_EQ(nd.status, fs::ReadStatus::Missing);
  EXPECT_EQ(nd.err, ENOTDIR);
}

TEST(FsRead, SizeLimitDoesNotTrustStat) {
  // /proc files report size 0 but have content.
  auto all = fs::read_file("/proc/self/status", 1 << 20);
  ASSERT_EQ(all.status, fs::ReadStatus::Ok);
  EXPECT_NE(all.data.find("Name:"), std::string::npos);
  EXPECT_GT(all.data.size(), 10u);
  EXPECT_EQ(fs::read_file("/proc/self/status", 10).status, fs::ReadStatus::TooLarge);
}

TEST(FsRead, LargeFileReadWhole) {
  mvtest::TempDir t;
  std::string big(3 * 1024 * 1024 + 17, 'a');
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('b' + i % 20);
  mvtest::write_file(t / "big", big);
  EXPECT_EQ(fs::read_file(t / "big").data, big);
  EXPECT_EQ(fs::read_file(t / "big", big.size() - 1).status, fs::ReadStatus::TooLarge);
}

TEST(FsRead, SpareRoomFollowsTheData) {
  // The data is the same with or without spare room, and the room is there
  // behind it (padding appended within it moves nothing).
  mvtest::TempDir t;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{10}, std::size_t{5000}, std::size_t{1} << 20}) {
    const std::string text(size, 'x');
    mvtest::write_file(t / "f", text);
    auto r = fs::read_file(t / "f", SIZE_MAX, 64);
    ASSERT_EQ(r.status, fs::ReadStatus::Ok) << size;
    EXPECT_EQ(r.data, text) << size;
    EXPECT_GE(r.data.capacity(), size + 64) << size;
    const char* before = r.data.data();
    r.data.append(64, ' ');
    EXPECT_EQ(r.data.data(), before) << size;
    EXPECT_EQ(fs::read_file(t / "f", size, 64).status, fs::ReadStatus::Ok) << size;
  }
}

// Through a pipe, more than its buffer holds: the writer's short writes are
// resumed and the reader's partial reads joined; the cap counts every byte.
TEST(FsDescriptor, WriteAllAndReadAllThroughAPipe) {
  std::string big(1024 * 1024 + 3, 'x');
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  struct Case {
    std::size_t max_bytes;
    bool whole;
  };
  const auto old_handler = ::signal(SIGPIPE, SIG_IGN);  // the writer after a reader gave up
  for (const Case& c :
       {Case{SIZE_MAX, true}, Case{big.size(), true}, Case{big.size() - 1, false}}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int written = -1;
    std::thread writer([&] {
      written = fs::write_all(fds[1], big);
      ::close(fds[1]);
    });
    const fs::ReadResult got = fs::read_all(fds[0], c.max_bytes);
    ::close(fds[0]);  // a reader that gave up lets the writer fail rather than block
    writer.join();
    if (c.whole) {
      EXPECT_EQ(written, 0);
      ASSERT_EQ(got.status, fs::ReadStatus::Ok) << c.max_bytes;
      EXPECT_EQ(got.data, big);
    } else {
      EXPECT_EQ(got.status, fs::ReadStatus::TooLarge) << c.max_bytes;
      EXPECT_TRUE(got.data.empty());
    }
  }
  ::signal(SIGPIPE, old_handler);
  const fs::ReadResult bad = fs::read_all(-1);
  EXPECT_EQ(bad.status, fs::ReadStatus::Error);
  EXPECT_EQ(bad.err, EBADF);
  EXPECT_EQ(fs::write_all(-1, "x"), EBADF);
}

TEST(FsWrite, AtomicWriteLeavesOnlyTarget) {
  mvtest::TempDir t;
  fs::write_file_atomic(t / "out.json", "first");
  EXPECT_EQ(mvtest::read_file(t / "out.json"), "first");
  ::chmod((t / "out.json").c_str(), 0600);
  fs::write_file_atomic(t / "out.json", "second");
  EXPECT_EQ(mvtest::read_file(t / "out.json"), "second");
  EXPECT_EQ(names_in(t.path), std::vector<std::string>{"out.json"});
  struct stat st;
  ASSERT_EQ(::stat((t / "out.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // replacing keeps the file's mode

  mode_t mask = ::umask(022);
  fs::write_file_atomic(t / "new", "");
  ::umask(mask);
  ASSERT_EQ(::stat((t / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(FsWrite, LinkAtOutputIsReplacedNotWrittenThrough) {
  mvtest::TempDir t;
  mvtest::write_file(t / "data/g.json", "old");
  mvtest::make_dirs(t / "out");
  mvtest::symlink("../data/g.json", t / "out/g.json");
  mvtest::symlink("../data/created.json", t / "out/dangling.json");
  fs::write_file_atomic(t / "out/g.json", "new");
  fs::write_file_atomic(t / "out/dangling.json", "made");
  EXPECT_FALSE(fs::is_symlink(t / "out/g.json"));
  EXPECT_EQ(mvtest::read_file(t / "out/g.json"), "new");
  EXPECT_EQ(mvtest::read_file(t / "out/dangling.json"), "made");
  EXPECT_EQ(mvtest::read_file(t / "data/g.json"), "old");
  EXPECT_EQ(names_in(t / "data"), std::vector<std::string>{"g.json"});
  EXPECT_EQ(names_in(t / "out"), (std::vector<std::string>{"dangling.json", "g.json"}));
}

TEST(FsWrite, FailuresThrowAndLeaveNoTemp) {
  mvtest::TempDir t;
  try {
    fs::write_file_atomic(t / "missing/out.json", "x");
    ADD_FAILURE() << "no error";
  } catch (const fs::WriteError& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("missing/out.json"), std::string::npos) << msg;
    EXPECT_NE(msg.find("No such file or directory"), std::string::npos) << msg;
  }
  // Renaming over a directory fails even for root.
  mvtest::make_dirs(t / "isdir");
  EXPECT_THROW(fs::write_file_atomic(t / "isdir", "x"), fs::WriteError);
  EXPECT_EQ(names_in(t.path), std::vector<std::string>{"isdir"});

  if (::geteuid() != 0) {
    mvtest::make_dirs(t / "ro");
    ::chmod((t / "ro").c_str(), 0555);
    EXPECT_THROW(fs::write_file_atomic(t / "ro/out.json", "x"), fs::WriteError);
    EXPECT_TRUE(names_in(t / "ro").empty());
  }
}

TEST(FsWrite, FailedWriteMidStreamIsReported) {
  // A file size limit makes write() fail part-way (EFBIG), for root too.
  mvtest::TempDir t;
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    fs::AtomicWriter w(t / "big.json");
    for (int i = 0; i < 64; ++i) w.write(std::string(64 * 1024, 'x'));
    w.commit();
  } catch (const fs::WriteError& e) {
    threw = true;
    EXPECT_NE(std::string(e.what()).find("big.json"), std::string::npos);
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(threw);
  EXPECT_TRUE(names_in(t.path).empty());
}

TEST(FsWrite, StreamingWriter) {
  mvtest::TempDir t;
  std::string expect;
  {
    fs::AtomicWriter w(t / "s.txt");
    for (int i = 0; i < 5000; ++i) {
      std::string piece =
          std::to_string(i) + std::string(static_cast<std::size_t>(i % 700), '.') + "\n";
      expect += piece;
      w.write(piece);
    }
    w.write(std::string(3 << 20, 'z'));
    expect += std::string(3 << 20, 'z');
    EXPECT_FALSE(fs::exists(t / "s.txt"));  // nothing visible before commit
    w.commit();
  }
  EXPECT_EQ(mvtest::read_file(t / "s.txt"), expect);
  EXPECT_EQ(names_in(t.path), std::vector<std::string>{"s.txt"});
  {
    fs::AtomicWriter w(t / "dropped.txt");
    w.write("abc");
  }
  EXPECT_EQ(names_in(t.path), std::vector<std::string>{"s.txt"});
}

// A process the body runs in, forked, with `sig` at its default action;
// returns its wait status. The body's result is the exit status.
template <class Body>
int in_child(int sig, Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(sig, SIG_DFL);
    int code = 99;
    try {
      code = body();
    } catch (...) {}
    ::_exit(code);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

// The action of `sig` now is `handler`.
bool action_is(int sig, void (*handler)(int)) {
  struct sigaction now {};
  return ::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == handler;
}

// A signal that ends the process while outputs are being written removes
// their temporary files first, so the outputs before stay whole and nothing
// else is left; a signal the process ignores stays ignored. Once nothing is
// being written, each signal's action is the one it had.
TEST(FsWrite, EndingSignalRemovesTheTemporaryFiles) {
  struct Case {
    int sig;
    bool ignored;
  };
  for (const Case& c :
       {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, true}}) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignored ? ", ignored" : ""));
    mvtest::TempDir t;
    mvtest::write_file(t / "a.json", "old a");
    mvtest::write_file(t / "b.json", "old b");
    const std::string big(3 << 20, 'a');  // past the writer's buffer: on the disk
    const int status = in_child(c.sig, [&] {
      if (c.ignored) ::signal(c.sig, SIG_IGN);
      {
        fs::AtomicWriter a(t / "a.json");
        a.write(big);
        fs::AtomicWriter b(t / "b.json");
        b.write("new b");
        ::raise(c.sig);
        a.commit();
        b.commit();
      }
      const bool restored =
          action_is(c.sig, c.ignored ? SIG_IGN : SIG_DFL) && action_is(SIGXFSZ, SIG_DFL);
      return restored ? 0 : 4;
    });
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(mvtest::read_file(t / "a.json"), big);
      EXPECT_EQ(mvtest::read_file(t / "b.json"), "new b");
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
      EXPECT_EQ(mvtest::read_file(t / "a.json"), "old a");
      EXPECT_EQ(mvtest::read_file(t / "b.json"), "old b");
    }
    EXPECT_EQ(names_in(t.path), (std::vector<std::string>{"a.json", "b.json"}));
  }
}

// A writer whose temporary name is taken (another writer's file) makes its
// file under the next name and holds that one instead of the first: a signal
// then removes its own file and leaves the other writer's.
TEST(FsWrite, ASignalAfterARetryRemovesTheNewTemporaryNotTheNameGivenUp) {
  mvtest::TempDir t;
  const std::string stem = t / ".out.json.tmp-";
  mvtest::write_file(stem + "taken", "another writer's");
  const int status = in_child(SIGTERM, [&] {
    fs::RemovedOnEndingSignal removed;
    const char* names[] = {"taken", "taken", "mine"};
    std::size_t asked = 0;
    std::string tmp;
    int err = 0;
    const int fd = fs::open_new_temporary(
        stem, [&] { return std::string(names[std::min<std::size_t>(asked++, 2)]); }, removed, tmp,
        err);
    if (fd < 0 || tmp != stem + "mine" || asked != 3) return 3;
    ::raise(SIGTERM);
    return 4;
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(names_in(t.path), std::vector<std::string>{".out.json.tmp-taken"});
  if (mvtest::exists(stem + "taken")) {
    EXPECT_EQ(mvtest::read_file(stem + "taken"), "another writer's");
  }
}

// A file-size limit fails the write (the process goes on, the temporary file
// goes), where SIGXFSZ would otherwise end the process and leave it.
TEST(FsWrite, FileSizeLimitFailsTheWriteNotTheProcess) {
  mvtest::TempDir t;
  mvtest::write_file(t / "big.json", "old");
  const int status = in_child(SIGXFSZ, [&] {
    struct rlimit small {};
    ::getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 5;
    try {
      fs::AtomicWriter w(t / "big.json");
      for (int i = 0; i < 64; ++i) w.write(std::string(64 * 1024, 'x'));
      w.commit();
    } catch (const fs::WriteError&) {
      return action_is(SIGXFSZ, SIG_DFL) ? 0 : 4;
    }
    return 3;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(mvtest::read_file(t / "big.json"), "old");
  EXPECT_EQ(names_in(t.path), std::vector<std::string>{"big.json"});
}

// Before it writes, a writer removes the temporary files of its output that
// killed writers left more than ten minutes before; fresher ones (a writer
// may still be at work) and other outputs' stay.
TEST(FsWrite, WriterSweepsStaleTemporariesOfItsOutput) {
  mvtest::TempDir t;
  struct Case {
    const char* name;
    std::time_t age;
    bool goes;
  };
  const Case cases[] = {
      {".out.json.tmp-ab12cd34", 601, true},
      {".out.json.tmp-4242-0", 24 * 3600, true},     // the SQLite store's replacement
      {".out.json.tmp-4242-0-journal", 3600, true},  // and its side file
      {".out.json.tmp-fresh", 590, false},
      {".out.json.tmp-now", 0, false},
      {".other.json.tmp-ab12cd34", 3600, false},
      {"out.json.tmp-ab12cd34", 3600, false},
      {".out.json.build-4242", 3600, false},
  };
  const std::time_t now = std::time(nullptr);
  for (const Case& c : cases) {
    mvtest::write_file(t / c.name, "x");
    const struct utimbuf times { now - c.age, now - c.age };
    ASSERT_EQ(::utime((t / c.name).c_str(), &times), 0);
  }
  mvtest::make_dirs(t / ".out.json.tmp-dir");  // no writer makes a directory
  const struct utimbuf old_times { now - 3600, now - 3600 };
  ::utime((t / ".out.json.tmp-dir").c_str(), &old_times);
  fs::write_file_atomic(t / "out.json", "new");
  for (const Case& c : cases) EXPECT_EQ(fs::lexists(t / c.name), !c.goes) << c.name;
  EXPECT_TRUE(fs::is_dir(t / ".out.json.tmp-dir"));
  EXPECT_EQ(mvtest::read_file(t / "out.json"), "new");
}

// What write_place_error finds is what the write meets, and finding it
// leaves nothing behind.
TEST(FsWrite, WritePlaceErrorIsWhatTheWriteMeets) {
  mvtest::TempDir t;
  mvtest::make_dirs(t / "isdir");
  mvtest::write_file(t / "afile", "x");
  mvtest::symlink("isdir", t / "dirlink");
  struct Case {
    const char* path;
    int err;
  };
  const Case cases[] = {
      {"out.json", 0},
      {"isdir", EISDIR},
      {"missing/out.json", ENOENT},
      {"afile/out.json", ENOTDIR},
      {"dirlink", 0},  // the link is replaced, its target never written
      {"isdir/out.json", 0},
  };
  const std::vector<std::string> before = names_in(t.path);
  for (const Case& c : cases) EXPECT_EQ(fs::write_place_error(t / c.path), c.err) << c.path;
  EXPECT_EQ(names_in(t.path), before);
  EXPECT_TRUE(names_in(t / "isdir").empty());
  for (const Case& c : cases) {
    const std::string path = t / c.path;
    try {
      fs::write_file_atomic(path, "x");
      EXPECT_EQ(c.err, 0) << c.path;
    } catch (const fs::WriteError& e) {
      EXPECT_EQ(e.what(), fs::os_error(c.err, path)) << c.path;
    }
  }
}

// A device, a FIFO or a socket at a path, or at the end of a link there, is
// what no writer replaces, and the check says so before anything is made
// beside it; a link to anything else is replaced by the writer, not refused.
TEST(FsWrite, ASpecialFileAtThePathOrAtTheEndOfALinkIsNotReplaceable) {
  mvtest::TempDir t;
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0666), 0);
  mvtest::make_socket(t / "sock");
  mvtest::write_file(t / "afile", "x");
  mvtest::make_dirs(t / "isdir");
  mvtest::symlink("/dev/null", t / "to_null");
  mvtest::symlink("fifo", t / "to_fifo");
  mvtest::symlink(t / "sock", t / "to_sock");
  mvtest::symlink("to_fifo", t / "to_to_fifo");
  mvtest::symlink("afile", t / "to_file");
  mvtest::symlink("isdir", t / "to_dir");
  mvtest::symlink("nowhere", t / "dangling");
  // A descriptor's name is none of a place, whatever the descriptor holds
  // and whether it is open or not.
  mvtest::symlink("/proc/self/fd/1", t / "to_fd");
  mvtest::symlink("/dev/stdout", t / "to_stdout");
  mvtest::symlink("/proc/self/fd", t / "fd_dir");
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"/proc/self/fd/0", "Is a file descriptor"},
      {"/proc/thread-self/fd/0", "Is a file descriptor"},
      {"/dev/fd/2", "Is a file descriptor"},
      {"/proc/self/fd/987654", "Is a file descriptor"},
      {t / "fd_dir/1", "Is a file descriptor"},
      {"/dev/stdout", "Is a symbolic link to a file descriptor"},
      {t / "to_fd", "Is a symbolic link to a file descriptor"},
      {t / "to_stdout", "Is a symbolic link to a file descriptor"},
      {"/proc/self/fdinfo/0", ""},
      {"/proc/self/fd", ""},
      {"/proc/self/fd/..", ""},
      {"/dev/null", "Is a character device"},
      {t / "fifo", "Is a FIFO"},
      {t / "sock", "Is a socket"},
      {t / "to_null", "Is a symbolic link to a character device"},
      {t / "to_fifo", "Is a symbolic link to a FIFO"},
      {t / "to_sock", "Is a symbolic link to a socket"},
      {t / "to_to_fifo", "Is a symbolic link to a FIFO"},
      {t / "afile", ""},
      {t / "to_file", ""},
      {t / "dangling", ""},
      {t / "to_dir", ""},
      {t / "isdir", ""},
      {t / "missing", ""},
  };
  const std::vector<std::string> before = names_in(t.path);
  for (const Case& c : cases) {
    EXPECT_EQ(fs::special_file_reason(c.path), c.reason) << c.path;
    const std::string special = std::string(c.reason) + ": '" + c.path + "'";
    try {
      fs::check_write_place(c.path);
      EXPECT_STREQ(c.reason, "") << c.path;
    } catch (const fs::WriteError& e) {
      if (*c.reason) {
        EXPECT_EQ(e.what(), special) << c.path;
      }
    }
  }
  EXPECT_EQ(names_in(t.path), before);
}

// A directory, or a link that leads to one, takes no output in its place:
// the check words it as the write into the directory fails. The link would
// be lost to the rename, so it is refused as the directory is; a dangling
// link or a loop of links is replaced as a link to a file is, and a special
// file keeps its own reason.
TEST(FsWrite, ADirectoryOrALinkToOneIsNotReplaceable) {
  mvtest::TempDir t;
  mvtest::make_dirs(t / "isdir");
  mvtest::write_file(t / "afile", "x");
  mvtest::symlink("isdir", t / "to_dir");
  mvtest::symlink("to_dir", t / "to_to_dir");
  mvtest::symlink("/proc/self/fd", t / "to_fd_dir");
  mvtest::symlink("afile", t / "to_file");
  mvtest::symlink("nowhere", t / "dangling");
  mvtest::symlink("loop", t / "loop");
  struct Case {
    std::string path;
    const char* reason;
    int err;
  };
  const Case cases[] = {
      {t / "isdir", "Is a directory", EISDIR},
      {t / "to_dir", "Is a directory", EISDIR},
      {t / "to_to_dir", "Is a directory", EISDIR},
      {t / "to_fd_dir", "Is a directory", EISDIR},
      {"/dev/stdout", "Is a symbolic link to a file descriptor", 0},
      {t / "afile", "", 0},
      {t / "to_file", "", 0},
      {t / "dangling", "", 0},
      {t / "loop", "", 0},
      {t / "missing", "", 0},
  };
  const std::vector<std::string> before = names_in(t.path);
  for (const Case& c : cases) {
    int err = -1;
    EXPECT_EQ(fs::unreplaceable_reason(c.path, &err), c.reason) << c.path;
    EXPECT_EQ(err, c.err) << c.path;
    try {
      fs::check_replaceable(c.path);
      EXPECT_STREQ(c.reason, "") << c.path;
    } catch (const fs::WriteError& e) {
      EXPECT_EQ(e.what(),
                c.err ? fs::os_error(c.err, c.path) : std::string(c.reason) + ": '" + c.path + "'")
          << c.path;
    }
  }
  EXPECT_EQ(names_in(t.path), before);
  EXPECT_TRUE(names_in(t / "isdir").empty());
}

// Each step of the look-up for a descriptor: a thread's directory of them
// (/proc/PID/task/TID/fd), a relative link read from its own directory
// (through a link to "/" there, which leads nowhere from elsewhere), a
// chain of links exactly as long as the look-up follows, and one longer.
// A directory named "fd" (or "task/TID/fd") outside /proc holds files, and
// a path holding a NUL names nothing: the writer's own check refuses it.
TEST(FsWrite, EveryStepToADescriptorIsFollowed) {
  mvtest::TempDir t;
  const std::string pid = std::to_string(::getpid());
  const std::string tid = std::to_string(::syscall(SYS_gettid));
  mvtest::make_dirs(t / "d");
  mvtest::symlink("/", t / "root");
  mvtest::symlink("../root/proc/self/fd/1", t / "d/out");
  // a chain of links: "lK" leads to the descriptor by K of them (the last
  // "l1", to it)
  mvtest::symlink("/proc/self/fd/1", t / "l1");
  for (int k = 2; k <= 41; ++k)
    mvtest::symlink("l" + std::to_string(k - 1), t / ("l" + std::to_string(k)));
  mvtest::write_file(t / "fd/1", "x");
  mvtest::write_file(t / "task/1/fd/1", "x");
  mvtest::write_file(t / "proc/1/fd/1", "x");
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"/proc/" + pid + "/task/" + tid + "/fd/1", "Is a file descriptor"},
      {"/proc/self/task/" + tid + "/fd/2", "Is a file descriptor"},
      {t / "d/out", "Is a symbolic link to a file descriptor"},
      {t / "l39", "Is a symbolic link to a file descriptor"},
      {t / "l40", "Is a symbolic link to a file descriptor"},
      {t / "l41", ""},
      {t / "fd/1", ""},
      {t / "task/1/fd/1", ""},
      {t / "proc/1/fd/1", ""},
      {std::string("/dev/null\0x", 11), ""},
      {std::string("/proc/self/fd/1\0", 16), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::special_file_reason(c.path), c.reason) << c.path;
  const std::string nul("/dev/null\0x", 11);
  EXPECT_EQ(fs::write_place_error(nul), EINVAL);
}

// A data or dashboard directory that make_dirs creates keeps itself out of
// git; one that exists, or an entry named ".gitignore" already there, is
// left alone.
TEST(FsDirs, NewDataDirectoryGetsItsGitignore) {
  mvtest::TempDir t;
  struct Case {
    std::string make;
    std::string before;  // made first, or ""
    std::string gitignore;
    std::optional<std::string> want;  // its content, nullopt for none
  } cases[] = {
      {"p1/.tandrel", "", "p1/.tandrel/.gitignore", "*\n"},
      {"p2/.tandrel/sub/deeper", "", "p2/.tandrel/.gitignore", "*\n"},
      {"p3/.tandrel", "p3/.tandrel", "p3/.tandrel/.gitignore", std::nullopt},
      {"p4/.tandrel/new", "p4/.tandrel", "p4/.tandrel/.gitignore", std::nullopt},
      {"p5/.tandrelx", "", "p5/.tandrelx/.gitignore", std::nullopt},
      {"p6/tandrel", "", "p6/tandrel/.gitignore", std::nullopt},
      {"p7/tandrel-dashboard/data", "", "p7/tandrel-dashboard/.gitignore", "*\n"},
      {"p8/tandrel-dashboard/data", "p8/tandrel-dashboard", "p8/tandrel-dashboard/.gitignore",
       std::nullopt},
      {"p9/tandrel-dashboard/data", "", "p9/tandrel-dashboard/data/.gitignore", std::nullopt},
      {"p10/dashboard", "", "p10/dashboard/.gitignore", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    if (!c.before.empty()) mvtest::make_dirs(t / c.before);
    fs::make_dirs(t / c.make);
    EXPECT_TRUE(fs::is_dir(t / c.make));
    EXPECT_EQ(fs::lexists(t / c.gitignore), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(mvtest::read_file(t / c.gitignore), *c.want);
    }
  }
}

// A project's data directory that is a link, or leads out of the project,
// is not to be written through.
TEST(FsDirs, RedirectedDataDirectory) {
  mvtest::TempDir t;
  mvtest::make_dirs(t / "p/src");
  mvtest::make_dirs(t / "q/.tandrel");
  mvtest::make_dirs(t / "away");
  mvtest::symlink(t / "away", t / "p/.tandrel");
  mvtest::symlink("src", t / "p/inside");
  mvtest::symlink(t / "q", t / "linked_root");
  EXPECT_EQ(fs::redirected_dir(t / "p", t / "p/.tandrel"), "is a symbolic link");
  EXPECT_EQ(fs::redirected_dir(t / "p", t / "p/inside"), "is a symbolic link");
  EXPECT_EQ(fs::redirected_dir(t / "q", t / "q/.tandrel"), "");
  EXPECT_EQ(fs::redirected_dir(t / "linked_root", t / "linked_root/.tandrel"), "");
  EXPECT_EQ(fs::redirected_dir(t / "p", t / "p/missing"), "");
  EXPECT_EQ(fs::redirected_dir(t / "p/src", t / "p/src/../../away"), "leads out of the project");
}

TEST(FsDirs, MakeDirsAndList) {
  mvtest::TempDir t;
  fs::make_dirs(t / "a/b/c");
  fs::make_dirs(t / "a/b/c");
  fs::make_dirs(t / "a//b/./c/");
  EXPECT_TRUE(fs::is_dir(t / "a/b/c"));
  mvtest::write_file(t / "file", "x");
  try {
    fs::make_dirs(t / "file");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("[Errno 17] File exists"), std::string::npos) << e.what();
  }
  EXPECT_THROW(fs::make_dirs(t / "file/sub"), std::runtime_error);

  mvtest::write_file(t / "a/x", "");
  mvtest::symlink("x", t / "a/lx");
  std::vector<fs::DirEntry> entries;
  ASSERT_TRUE(fs::list_dir(t / "a", entries));
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
    if (e.name == "b") {
      EXPECT_TRUE(e.d_type == DT_DIR || e.d_type == DT_UNKNOWN);
    }
    if (e.name == "lx") {
      EXPECT_TRUE(e.d_type == DT_LNK || e.d_type == DT_UNKNOWN);
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "lx", "x"}));

  int err = 0;
  std::vector<fs::DirEntry> none;
  EXPECT_FALSE(fs::list_dir(t / "nope", none, &err));
  EXPECT_EQ(err, ENOENT);
}

TEST(FsProcess, ExecutableDirAndCwd) {
  std::string d = fs::executable_dir();
  ASSERT_FALSE(d.empty());
  EXPECT_TRUE(fs::is_regular(d + "/test_common"));
  mvtest::TempDir t;
  ChangeDir cd(t.path);
  EXPECT_EQ(fs::cwd(), t.path);
}

TEST(FsProcess, RemovedWorkingDirectoryIsNeverGuessed) {
  mvtest::TempDir t;
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  const std::string gone = t / "gone";
  mvtest::make_dirs(gone);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  int err = 0;
  const std::optional<std::string> here = fs::working_dir(&err);
  std::string resolved, absolute, needed;
  try {
    resolved = fs::resolve("src/a.py");
  } catch (const fs::NoWorkingDir& e) {
    resolved = std::string("refused: ") + e.what();
  }
  try {
    absolute = fs::abspath(".");
  } catch (const fs::NoWorkingDir& e) {
    absolute = std::string("refused: ") + e.what();
  }
  try {
    fs::need_working_dir("", "--root");
  } catch (const fs::NoWorkingDir& e) {
    needed = e.what();
  }
  // Named paths need no working directory.
  const std::string named = fs::resolve(t / "x/../y");
  EXPECT_NO_THROW(fs::need_working_dir("/abs", "--root"));
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);

  EXPECT_FALSE(here.has_value()) << *here;
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(resolved, "refused: the working directory no longer exists");
  EXPECT_EQ(absolute, "refused: the working directory no longer exists");
  EXPECT_EQ(needed,
            "the working directory no longer exists: cd into the project, or name it with --root");
  EXPECT_EQ(named, real(t.path) + "/y");
}

TEST(FsPath, ExpandUser) {
  const char* old = std::getenv("HOME");
  std::string saved = old ? old : "";
  ::setenv("HOME", "/home/u/", 1);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"~", "/home/u"}, {"~/x", "/home/u/x"}, {"x/~", "x/~"}, {"~root/a", "/root/a"}, {"", "."}};
  for (const Case& c : cases) EXPECT_EQ(mv::fs::expand_user(c.in), c.out) << c.in;
  // A home that cannot be determined is no expansion; callers keep the text.
  EXPECT_EQ(mv::fs::expand_user("~nosuchuser_zz/a"), std::nullopt);
  ::setenv("HOME", "/", 1);
  EXPECT_EQ(mv::fs::expand_user("~"), "/");
  EXPECT_EQ(mv::fs::expand_user("~/x"), "/x");
  if (old)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
}
