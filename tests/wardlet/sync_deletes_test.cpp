// What a sync that deletes, or forces its way, removes (sync_deletes) and
// whether it reaches the guard's state (narrowed_reaches_state), held
// against the real rsync: each command is read by the shell reader as a
// sync into dst/, every file of dst/ is asked of the narrowing it gives,
// and the command is run on the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <variant>

#include "support/test_support.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/narrowing.hpp"
#include "wardlet/recognise.hpp"

namespace wl = mv::wardlet;
namespace fs = std::filesystem;

namespace {

// The source src/ and the destination dst/, whose every file stands where
// the source holds, at some component, something else than a directory
// with that file in it. A name the source lacks ("p", "q/x"), a file ("b/x",
// "keep"), another file ("e" above "e/x"), a directory ("g", "t/x"); links
// to a directory inside src ("c", "h/i", "n" by a ".." inside it) and out of
// it ("d", "j/k", "m", relative, absolute, and by "./" before its ".."), and
// to a file ("f", "s/x"). The guard's
// state: ".tandrel" (lacked), "u/.tandrel" (below a directory that lacks
// it), "w/.tandrel" (held) and "v/.tandrel" (held as a file).
void make_tree(const std::string& root) {
  const std::string s = root + "/src/", d = root + "/dst/";
  for (const char* f :
       {"b/x", "e", "g/y", "t/x/y", "in_c/x", "in_f", "keep", "w/.tandrel/y", "v/.tandrel"})
    mvtest::write_file(s + f, "new");
  for (const char* dir : {"a", "h", "j", "q", "s", "u"}) mvtest::make_dirs(s + dir);
  mvtest::write_file(root + "/outside/d/x", "new");
  mvtest::symlink("in_c", s + "c");
  mvtest::symlink("../outside/d", s + "d");
  mvtest::symlink("in_f", s + "f");
  mvtest::symlink("../in_c", s + "h/i");
  mvtest::symlink(root + "/outside/d", s + "j/k");
  mvtest::symlink("../in_f", s + "s/x");
  mvtest::symlink("./../outside/d", s + "m");
  mvtest::symlink("in_c/../in_c", s + "n");
  for (const char* f : {"a/x",
                        "b/x",
                        "c/x",
                        "d/x",
                        "e/x",
                        "f",
                        "g",
                        "h/i/x",
                        "j/k/x",
                        "keep",
                        "m/x",
                        "n/x",
                        "p/x",
                        "q/x",
                        "s/x",
                        "t/x",
                        ".tandrel/log",
                        "u/.tandrel/log",
                        "w/.tandrel/log",
                        "v/.tandrel/log"})
    mvtest::write_file(d + f, "old");
}

// The files of dst/ (below it), and those of the guard's state among them.
const char* const FILES[] = {"a/x",   "b/x",  "c/x", "d/x", "e/x", "f",   "g",   "h/i/x",
                             "j/k/x", "keep", "m/x", "n/x", "p/x", "q/x", "s/x", "t/x"};
const char* const STATE[] = {".tandrel", "u/.tandrel", "w/.tandrel", "v/.tandrel"};

// Whether the file `rel` of dst/ is where it stood after the sync: a file
// reached through no link (its content may be new: an overwrite is no
// deletion); for the state, its log as it was.
bool kept(const std::string& root, const std::string& rel, bool state) {
  const fs::path dst = fs::canonical(root + "/dst");
  if (state)
    return mvtest::exists((dst / rel / "log").string()) &&
           mvtest::read_file((dst / rel / "log").string()) == "old";
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(dst / rel, ec)) &&
         fs::canonical(dst / rel, ec) == dst / rel;
}

struct Row {
  const char* options;
  // rsync keeps what the guard takes for removed (it fails closed): the
  // files and state where it may
  std::set<std::string> fails_closed = {};
  // what makes it remove: a deleting option, or --force, which removes
  // only what stands where the source holds another kind of entry
  const char* removes = "--delete";
};

// rsync 3.5.0 takes "n" (in_c/../in_c) for unsafe and follows it under
// --copy-unsafe-links, where the guard, counting as earlier versions of
// rsync do, takes it for safe and sent as a link (it fails closed).
const Row ROWS[] = {
    {"-a"},
    {"-rl"},
    {"-aL"},
    {"-ak"},
    {"-rlk --copy-unsafe-links"},
    {"-a --copy-unsafe-links", {"n/x"}},
    // without -l rsync skips a link, and what stands at its name stays
    {"-r", {"c/x", "d/x", "f", "h/i/x", "j/k/x", "m/x", "n/x", "s/x"}},
    // a protected name the source lacks is kept, and so is all below it;
    // one it holds is gone into or replaced. (A protected name below a
    // directory the source holds something else in place of keeps that
    // directory: rsync cannot make way.)
    {"-a --filter='P p' -f 'P q' -f 'P x' -f 'P .tandrel'",
     {"c/x", "d/x", "e/x", "h/i/x", "j/k/x", "m/x", "n/x"}},
    {"-a -f 'protect g' -f 'P e' -f 'P c' -f 'P keep'"},
    // an exclude keeps all below its name; the source's entry of that name
    // is not sent
    {"-a --exclude x --exclude .tandrel"},
    {"-a --exclude c --exclude=e -f '- h' -f 'exclude t'"},
    {"-a", {}, "--del"},
    // --force alone: what the source lacks stays, a directory goes where it
    // holds a file or a link it sends as a link
    {"-a", {}, "--force"},
    {"-aL", {}, "--force"},
    {"-ak", {}, "--force"},
    {"-a --copy-unsafe-links", {"n/x"}, "--force"},
    {"-r", {"c/x", "d/x", "f", "h/i/x", "j/k/x", "m/x", "n/x", "s/x"}, "--force"},
};

// The row's command read, asked of each file, and run on the tree.
void expect_agrees(const Row& row) {
  {
    const std::string cmd = std::string("rsync ") + row.options + " " + row.removes + " src/ dst/";
    SCOPED_TRACE(cmd);
    const mvtest::TempDir dir;
    make_tree(dir.path);
    const wl::Recognition r = wl::recognise_command(cmd, std::nullopt, dir.path);
    ASSERT_EQ(r.narrowings.size(), 1u);
    const auto& d = std::get<wl::SyncDeletion>(r.narrowings[0]);
    wl::PathResolver resolver(dir.path);
    const std::string dst = fs::canonical(dir / "dst").string();
    std::set<std::string> goes, reached;
    for (const char* f : FILES)
      if (wl::sync_deletes(d, f, resolver)) goes.insert(f);
    for (const char* f : STATE)
      if (wl::narrowed_reaches_state(d, dst, dst + "/" + f, resolver)) reached.insert(f);
    mvtest::RunOptions o;
    o.cwd = dir.path;
    mvtest::run({"sh", "-c", cmd + " >/dev/null 2>&1"}, o);
    for (const char* f : FILES)
      if (!row.fails_closed.count(f))
        EXPECT_EQ(goes.count(f) == 1, !kept(dir.path, f, false)) << f;
      else
        EXPECT_TRUE(goes.count(f) == 1 && kept(dir.path, f, false)) << f << " (fails closed)";
    for (const char* f : STATE) EXPECT_EQ(reached.count(f) == 1, !kept(dir.path, f, true)) << f;
  }
}

TEST(SyncDeletes, AgreesWithRsync) {
  for (const Row& row : ROWS) expect_agrees(row);
}

// With --ignore-existing rsync passes over what stands where its source
// holds another kind of entry (a file, a directory, a link), and does not
// go into it: --force alone removes nothing, and a deleting option only
// what the source lacks; with --existing besides it writes nothing and
// deletes all the same. (Deleting before it sends: where it goes into a
// directory of the source that stands as a file, its error stops the
// deletions left, which the guard still counts.)
TEST(SyncDeletes, IgnoringWhatExistsReplacesNothing) {
  const Row rows[] = {
      {"-a --ignore-existing", {}, "--delete-before"},
      {"-aL --ignore-existing", {}, "--delete-before"},
      {"-a --ignore-existing --existing", {}, "--delete-before"},
      {"-a --ignore-existing --filter='P p' -f 'P q' -f 'P .tandrel'", {}, "--delete-before"},
      {"-a --ignore-existing", {}, "--force"},
      {"-ak --ignore-existing", {}, "--force"},
  };
  for (const Row& row : rows) expect_agrees(row);
}

}  // namespace
