// Directory scopes: where relative targets start as cd, pushd, popd and
// "env -C" move it within their shells, and the guard against commands
// whose scopes decide what they delete (a project whose src/ holds a file
// edited twice, read from the session's directory, the payload's cwd).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/hook.hpp"
#include "wardlet/recognise_cases.hpp"

namespace wl = mv::wardlet;
using mv::json::Value;

namespace {

constexpr std::int64_t NOW = 1700000000;

std::string bash(const std::string& cmd, const std::string& cwd) {
  Value v = {{"session_id", "s"},
             {"cwd", cwd},
             {"hook_event_name", "PreToolUse"},
             {"tool_name", "Bash"},
             {"tool_input", {{"command", cmd}}}};
  return mv::json::dumps_compact(v);
}

// A project whose src/a.py was edited twice, and a docs/ directory.
struct Project {
  mvtest::TempDir dir;
  std::string p = dir / "proj";
  wl::HookSettings settings;
  Project() {
    mvtest::write_file(p + "/src/a.py", "x\n");
    mvtest::make_dirs(p + "/docs");
    Value actions = Value::array();
    for (int i = 0; i < 2; ++i)
      actions.push_back(
          {{"kind", "register_edit"}, {"ts", NOW - 60}, {"payload", {{"file", "src/a.py"}}}});
    mvtest::write_file(p + "/.tandrel/chat_action_graph.json",
                       mv::json::dumps_compact(Value{{"actions", actions}}));
    settings.clock = [] { return NOW; };
  }
};

}  // namespace

TEST(GuardScopes, LeaksOfTheShellsScopesAreBlocked) {
  Project proj;
  const std::string& p = proj.p;
  const wl::HookSettings& settings = proj.settings;
  struct Case {
    const char* cmd;
    int status;
  } cases[] = {
      {"( cd docs ); rm -rf src", 2},
      {"$( cd docs; echo ok ) && rm -rf src", 2},
      {"cd nope; rm -rf src", 2},
      {"cd nope || rm -rf src", 2},
      {"find src -exec env rm -f {} +", 2},
      {"cd src && find -name '*.py' -delete", 2},
      {"bash -eo pipefail -c 'rm -rf src'", 2},
      {"sh <<EOF\nrm -rf src\nEOF", 2},
      {"bash <<<'rm -rf src'", 2},
      {"echo $(( $(rm -rf src) + 1 ))", 2},
      {"rm -rf `pwd`/src", 2},
      {"rm -rf \"$(pwd)\"/src", 2},
      {"dd if=/dev/urandom of=src/a.py", 2},
      {"mkfs.ext4 -F src/a.py", 2},
      {"rm -rf src/{a,b}.py", 2},
      {"echo 'rm -rf src' | bash", 2},
      {"cat <<EOF | sh\nrm -rf src\nEOF", 2},
      {"printf 'rm -rf %s\\n' src | sh", 2},
      {"builtin eval rm -rf src", 2},
      {"flock /tmp/wardlet.lock rm -rf src", 2},
      {"ionice -c 3 stdbuf -oL setsid rm -rf src", 2},
      {"pushd -n docs; rm -rf src", 2},
      {"cd docs; cd -; rm -rf src", 2},
      {"find . -name -delete -print", 0},  // "-delete" is the name looked for
      {"find src -type f | xargs rm -f", 2},
      // the cd stands: docs/src is another directory
      {"cd docs && rm -rf src", 0},
      {"{ cd docs; }; rm -rf src", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(wl::evaluate(bash(c.cmd, p), settings).status, wl::Status{c.status});
  }
}

// Where the reader stops early (its budget spent, its nesting limit reached),
// the rest counts as touching every file below the session's directory: at
// least a WARNING, and a HARD BLOCK where what was read is hard.
TEST(GuardScopes, AnUnreadRestIsNeverAllowed) {
  Project proj;
  std::string braces = "echo";
  for (int i = 0; i < 4000; ++i) braces += " x{a,b}";  // 28 KB
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "$(";
  struct Case {
    std::string cmd;
    int status;
  } cases[] = {
      {braces + "; bash -c 'rm -rf src'", 1},
      {braces + "; eval rm -rf src", 1},
      {braces + "; {rm,-rf,src}", 1},
      {"echo " + deep + "rm -rf src", 1},
      {"rm -rf src; " + braces + "; eval ls", 2},
      {"rm -rf docs; " + braces + "; eval rm -rf src", 2},
      // read to the end: the verdict of what was read
      {"echo x{a,b}; bash -c 'rm -rf docs'", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd.substr(c.cmd.size() > 60 ? c.cmd.size() - 60 : 0));
    EXPECT_EQ(wl::evaluate(bash(c.cmd, proj.p), proj.settings).status, wl::Status{c.status});
  }
}

using namespace wardlet_cases;

// A cd holds until its shell ends, and moves only into a directory that
// exists (the session's directory here holds docs, src/lib, x, ...).
TEST(ReaderScopes, ShellScopes) {
  check({
      {"( cd docs ); rm -rf src", true, true, {"src"}},
      {"$( cd docs; echo ok ) && rm -rf src", true, true, {"src"}},
      {"echo `cd docs` && rm -rf src", true, true, {"src"}},
      {"sh -c 'cd docs'; rm -rf src", true, true, {"src"}},
      {"bash <<<'cd docs'; rm -rf src", true, true, {"src"}},
      {"cd docs | cat; rm -rf src", true, true, {"src"}},  // a pipeline's command
      {"ls | cd docs; rm -rf src", true, true, {"src"}},
      {"cd docs & rm -rf src", true, true, {"src"}},  // in the background
      {"command cd docs; rm a", false, true, {"docs/a"}},
      {"{ cd docs; }; rm -rf src", true, true, {"docs/src"}},  // a group is no scope
      {"eval cd docs; rm -rf src", true, true, {"docs/src"}},  // nor is eval
      {"cd docs && rm -rf src", true, true, {"docs/src"}},
      {"cd nope; rm -rf src", true, true, {"src"}},  // a cd that fails stays
      {"cd nope || rm -rf src", true, true, {"src"}},
      {"cd docs; cd nope; rm a", false, true, {"docs/a"}},
      {"cd src && cd $PWD/lib && rm -r a", true, true, {"src/lib/a"}},
      {"cd src && cd $PWD/tmp && rm -r a", true, true, {"src/a"}},  // there is no src/tmp
      {"cd src; cd ~; rm -r a", true, true, {"a ~ ?/a"}},  // no HOME: where cd went is unknown
      {"cd src/lib && cd .. && rm a", false, true, {"src/lib/../a"}},
      {"mkdir -p fresh && cd fresh && rm -rf *", true, true, {"fresh/*"}},
      {"env -C docs rm -rf a; rm -rf b", true, true, {"docs/a", "b"}},
      {"env --chdir=docs rm a > out", false, true, {"docs/a", "out"}},  // the shell opens out
      {"env --chdir docs -i rm a", false, true, {"docs/a"}},
      {"env -C nope rm -rf a", true, true, {"a"}},
      {"sudo cd docs; rm a", false, true, {"a"}},
      {"pushd docs && rm a; popd; rm b", false, true, {"docs/a", "b"}},
      {"pushd docs; pushd ../src; popd; rm a", false, true, {"docs/a"}},
      {"popd; rm a", false, true, {"a ~ ?/a"}},  // a stack this text did not fill
  });
}

TEST(ReaderScopes, ExpansionsAndDirectoryChanges) {
  const std::optional<std::string> home = at("@/home");
  struct Expanded {
    const char* cmd;
    Strings targets;
  } cases[] = {
      {"rm -rf ~/x ~ $HOME/y ${HOME}/z $HOMEY/w ~root/v '~/q' \"$HOME\"/r",
       {"@/home/x", "@/home", "@/home/y", "@/home/z", "$HOMEY/w", "~root/v", "~/q",
        "@/home/r"}},  // "$HOME" expands inside double quotes too
      {"rm -rf $PWD/a ${PWD}/b $OTHER/c \"$PWD/d\"", {"./a", "./b", "$OTHER/c", "./d"}},
      {"cd src && rm -rf a.py $PWD/b.py", {"src/a.py", "src/b.py"}},
      {"cd @/srv && rm -rf a; cd app && rm b", {"@/srv/a", "@/srv/app/b"}},
      {"cd ~/p && rm -r a", {"@/home/p/a"}},
      {"cd src; cd; rm -r a", {"a ~ ?/a"}},  // cd alone: home, where the reader does not follow
      {"cd src; cd -; rm -r a", {"a"}},
      {"cd -P -- lib && rm -r a", {"lib/a"}},
      {"cd src && rm -rf /abs/a", {"/abs/a"}},
      {"cd src && rm -rf *.o", {"src/*.o"}},
      // a cd the reader cannot follow leaves rm's targets spelled where they
      // were, but they can lie anywhere
      {"cd src && cd \"$X\" && rm -rf a.py; pushd -- \"$1\"; rm b",
       {"src/a.py ~ ?/a.py", "src/b ~ ?/b"}},
      // the output of pwd is $PWD
      {"rm -rf `pwd`/src \"$(pwd)\"/lib $(pwd)", {"./src", "./lib", "."}},
      {"cd docs && rm -rf $(pwd)/a", {"docs/a"}},
      {"rm -rf $(pwd)x `pwd -P`/a", {"$(pwd)x", "`pwd -P`/a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    Strings want;
    for (const auto& t : c.targets) want.push_back(at(t));
    EXPECT_EQ(paths(wl::recognise_command(at(c.cmd), home, session())), want);
  }
  // Without a home nothing of it expands.
  EXPECT_EQ(paths(wl::recognise_command("rm -rf ~/x $HOME/y")), (Strings{"~/x", "$HOME/y"}));
}

// "cd -" and the directory stack of pushd and popd.
TEST(ReaderScopes, DirectoryHistory) {
  check({
      // cd - returns to where the last move left, at first the session's
      {"cd src; cd lib; cd -; rm a", false, true, {"src/a"}},
      {"cd src && cd lib && cd - && cd - && rm a", false, true, {"src/lib/a"}},
      {"cd docs && cd - && rm a", false, true, {"a"}},
      {"cd docs; cd; cd -; rm a", false, true, {"docs/a"}},  // "cd" alone is a move too
      {"cd docs; cd; rm a; cd -; rm b", false, true, {"a ~ ?/a", "docs/b"}},
      {"cd src; cd nope; cd -; rm a", false, true, {"a"}},  // the failed cd moved nothing
      {"pushd docs; cd -; rm a", false, true, {"a"}},
      // before any cd of the command: the OLDPWD the shell inherited
      {"(cd docs); cd -; rm a", false, true, {"a ~ ?/a"}},
      {"cd - && rm -rf lib", true, true, {"lib ~ ?/lib"}},
      {"pushd - && rm a", false, true, {"a ~ ?/a"}},
      {"rm ~-/a", false, true, {"./a ~ ?/a"}},
      {"cd - && cd - && rm a", false, true, {"a"}},
      {"cd - && cd docs && cd - && rm a", false, true, {"a ~ ?/a"}},
      // pushd -n only puts a directory on the stack, which popd looks up:
      // where there is none it stays, keeping the entry; a relative one is
      // read from where the shell then is (there is no lib/src)
      {"pushd -n src; rm -f x.py", true, true, {"x.py"}},
      {"pushd -n docs; popd; rm a", false, true, {"docs/a"}},
      {"pushd docs; pushd ../src; popd -n; rm a", false, true, {"docs/../src/a"}},
      {"pushd -n /nope; cd docs; popd; rm a", false, true, {"docs/a"}},
      {"pushd docs; pushd -n /nope; popd; popd; rm a", false, true, {"docs/a"}},
      {"pushd -n src; cd lib; popd; rm a", false, true, {"lib/a"}},
      {"pushd -n lib; cd src; popd; rm a", false, true, {"src/lib/a"}},
      {"pushd ~; popd; rm a", false, true, {"a"}},  // (no home: pushed all the same)
      // a change the reader does not follow leaves the stack unknown: pushd
      // alone or a rotation, popd's, "dirs -c", DIRSTACK, a new shell's
      {"pushd docs; pushd; popd; rm a", false, true, {"a ~ ?/a"}},
      {"pushd docs; pushd +1; popd; rm a", false, true, {"a ~ ?/a"}},
      {"pushd docs; pushd -n -0; popd; rm a", false, true, {"a ~ ?/a"}},
      {"pushd docs; popd +1; popd; rm a", false, true, {"a ~ ?/a"}},
      {"pushd docs; dirs -lc; popd; rm a", false, true, {"a ~ ?/a"}},
      {"pushd docs; DIRSTACK[1]=/tmp; popd; rm a", false, true, {"a ~ ?/a"}},
      {"pushd docs; read -a DIRSTACK; rm ~1/a", false, true, {"./a ~ ?/a"}},
      {"pushd docs; sh -c 'popd; rm a'; ( popd; rm b )", false, true, {"a ~ ?/a", "b"}},
  });
}

// The directory stack's tildes, wherever a path may stand: "~N" and "~+N"
// are the entries this text pushed, from the top ("~0" is where the shell
// is); a "~-N", and one past those entries, lies where the reader cannot
// place (what lies below them is the shell's); a tilde-prefix that is
// quoted, or no number, stays as written.
TEST(ReaderScopes, TheDirectoryStacksTildes) {
  check({
      {"pushd docs; rm -rf ~1/a ~+1/b ~01/c ~0/d ~+0/e ~00/f",
       true,
       true,
       {"./a", "./b", "./c", "docs/d", "docs/e", "docs/f"}},
      {"pushd docs; rm -rf ~1 ~1a/b '~1'/c ~1\"/d\" \\~1/e ~+-1/f ~1,g",
       true,
       true,
       {".", "docs/~1a/b", "docs/~1/c", "docs/~1/d", "docs/~1/e", "docs/~+-1/f", "docs/~1,g"}},
      {"pushd docs; rm -rf ~2/a ~-0/b ~-1/c ~17/d ~99999999999999999999/e",
       true,
       true,
       {"./a ~ ?/a", "./b ~ ?/b", "./c ~ ?/c", "./d ~ ?/d", "./e ~ ?/e"}},
      {"rm -rf ~1/a", true, true, {"./a ~ ?/a"}},
      {"cd src; pushd lib; rm -rf ~1:x", true, true, {"src:x"}},
      // a redirection, a cd, pushd or env -C, find's start, dd's of=
      {"pushd docs; echo > ~1/a", false, true, {"./a"}},
      {"pushd docs; cd ~1/src && rm a", false, true, {"src/a"}},
      {"pushd docs; env -C ~1/lib rm a", false, true, {"lib/a"}},
      {"pushd docs; pushd ~1 && rm a; popd; rm b", false, true, {"./a", "docs/b"}},
      {"pushd docs; find ~1/src -delete", true, false, {"./src"}},
      {"pushd docs; dd if=/dev/zero of=~1/a", true, false, {"./a"}},
      {"pushd docs; cd ~2/src && rm a", false, true, {"docs/a ~ ?/a"}},
      // what pushd -n put there: a relative name as written, from where the
      // shell then is; one the reader cannot place
      {"pushd -n src; cd lib; rm ~1/a", false, true, {"lib/src/a"}},
      {"pushd -n \"$X\"; rm ~1/a", false, true, {"./a ~ ?/a"}},
      {"cd \"$X\"; pushd -n /tmp; rm ~1/a", false, true, {"/tmp/a"}},
  });
}

// After a cd the reader cannot follow, a relative target can lie anywhere:
// it names its components' tail ending any path, or, when it is "." or
// climbs with "..", every file. An absolute target, and all after a cd to
// an absolute place (or back with "cd -", or a popd to a placed entry), read
// as before.
TEST(ReaderScopes, WhereACdCannotBePlaced) {
  check({
      {"cd \"$X\" && rm -rf src/gen", true, true, {"src/gen ~ ?/src/gen"}},
      {"cd $X && rm -f ./hot.py *.py", true, true, {"./hot.py ~ ?/hot.py", "*.py ~ ?/*.py"}},
      // what follows the last ".." still has to be there; none, or none
      // but "*", reaches every file
      {"cd \"$X\" && rm -rf . ./ ../src a/../b ../x/../b/c",
       true,
       true,
       {". ~ ?", "./ ~ ?", "../src ~ ?/src", "a/../b ~ ?/b", "../x/../b/c ~ ?/b/c"}},
      {"cd \"$X\" && rm -rf .. src/.. ../* ../*/* ../*.py '../*' */.. a/../*",
       true,
       true,
       {".. ~ ?", "src/.. ~ ?", "../* ~ ?", "../*/* ~ ?", "../*.py ~ ?/*.py", "../* ~ ?/*",
        "*/.. ~ ?", "a/../* ~ ?"}},
      {"cd \"$X\" && rm -rf \"$PWD\"/src /abs/a", true, true, {"./src ~ ?/src", "/abs/a"}},
      {"cd \"$X\" && cd docs && rm a", false, true, {"docs/a ~ ?/a"}},
      {"cd \"$X\"; cd /tmp && rm a", false, true, {"/tmp/a"}},
      {"cd \"$X\"; cd ~ && rm a", false, true, {"a ~ ?/a"}},  // no home
      {"cd \"$X\"; cd - && rm a; cd - && rm b", false, true, {"a", "b ~ ?/b"}},
      {"cd docs; cd \"$X\"; rm ~-/a", false, true, {"docs/a"}},
      {"pushd \"$X\"; popd; rm a", false, true, {"a"}},
      {"cd \"$X\"; pushd /tmp; popd; rm a", false, true, {"a ~ ?/a"}},
      {"pushd /usr; cd \"$X\"; popd; rm -f src/a.py", true, true, {"src/a.py"}},
      {"cd \"$X\"; pushd -n /nope; popd; rm -f a.py", true, true, {"a.py ~ ?/a.py"}},
      {"pushd -n \"$X\"; rm a; popd; rm b", false, true, {"a", "b ~ ?/b"}},
      {"pushd +1; rm a", false, true, {"a ~ ?/a"}},
      // "cd -" and popd return to an unplaced directory unplaced
      {"cd \"$X\"; cd /tmp; cd - && rm a", false, true, {"a ~ ?/a"}},
      {"cd \"$X\"; cd \"$Y\"; cd - && rm a", false, true, {"a ~ ?/a"}},
      {"cd \"$X\"; pushd -n docs; popd; rm a", false, true, {"docs/a ~ ?/a"}},
      {"cd \"$X\"; pushd -n nope; popd; rm a", false, true, {"a ~ ?/a"}},
      {"cd \"$X\"; pushd -; popd; rm a", false, true, {"a ~ ?/a"}},
      {"cd \"$(git rev-parse --show-toplevel || echo ..)\" && rm a", false, true, {"a ~ ?/a"}},
      {"( cd \"$X\" ); rm a", false, true, {"a"}},
  });
}

// "git rev-parse --show-toplevel" goes to the top of the work tree the
// reader is in: the nearest directory at or above it with a ".git" entry
// (a file for a linked work tree counts too).
TEST(ReaderScopes, TheTopOfTheWorkTree) {
  const mvtest::TempDir dir;
  mvtest::make_dirs(dir / "repo/.git");
  mvtest::make_dirs(dir / "repo/sub/deep");
  mvtest::make_dirs(dir / "repo/src/gen");
  mvtest::write_file(dir / "repo/linked/.git", "gitdir: elsewhere\n");
  mvtest::make_dirs(dir / "repo/linked/inner");
  mvtest::make_dirs(dir / "plain");
  mvtest::make_dirs(dir / "repo/docs/.git");  // empty: git passes over it
  mvtest::make_dirs(dir / "repo/docs/sub");
  const std::string repo = dir / "repo";
  struct Row {
    std::string cmd;
    std::string cwd;
    Strings targets;
  } rows[] = {
      {"cd \"$(git rev-parse --show-toplevel)\" && rm -rf src/gen",
       repo + "/sub/deep",
       {repo + "/src/gen", repo + "/sub/deep/src/gen"}},
      {"cd `git rev-parse --show-toplevel` && rm a", repo + "/sub", {repo + "/a", repo + "/sub/a"}},
      // (the substitution's redirection is read as its command's)
      {"cd $(git  rev-parse --show-toplevel 2>/dev/null) && rm a",
       repo + "/sub",
       {"/dev/null", repo + "/a", repo + "/sub/a"}},
      {"cd \"$(git rev-parse --show-toplevel 2> /dev/null)/src\" && rm -r gen",
       repo + "/sub",
       {"/dev/null", repo + "/src/gen", repo + "/sub/gen"}},
      {"pushd \"$(git rev-parse --show-toplevel)\" && rm a",
       repo + "/sub",
       {repo + "/a", repo + "/sub/a"}},
      {"cd sub && cd \"$(git rev-parse --show-toplevel)\" && rm a",
       repo,
       {repo + "/a", repo + "/sub/a"}},
      {"cd \"$(git rev-parse --show-toplevel)\" && rm a", repo, {repo + "/a"}},
      {"cd \"$(git rev-parse --show-toplevel)\" && rm a",
       repo + "/linked/inner",
       {repo + "/linked/a", repo + "/a", repo + "/linked/inner/a"}},
      // git passes over a ".git" that is no repository
      {"cd \"$(git rev-parse --show-toplevel)\" && rm -rf src",
       repo + "/docs/sub",
       {repo + "/docs/src", repo + "/src", repo + "/docs/sub/src"}},
      // with GIT_DIR set git's top is where it stands; when git prints
      // nothing, "/gen" is the rest alone
      {"cd \"$(git rev-parse --show-toplevel)/gen\" && rm a",
       repo + "/src",
       {repo + "/src/gen/a", repo + "/src/a"}},
      {"cd \"$(git rev-parse --show-toplevel)/tmp\" && rm a",
       repo + "/sub",
       {"/tmp/a", repo + "/sub/a"}},
      // from there on, a relative cd goes where the reader cannot place,
      // and a move elsewhere ends it
      {"cd \"$(git rev-parse --show-toplevel)\" && cd src && rm -r gen",
       repo + "/sub",
       {repo + "/src/gen ~ ?/gen"}},
      {"cd \"$(git rev-parse --show-toplevel)\" && cd /tmp && rm a", repo + "/sub", {"/tmp/a"}},
      {"cd \"$(git rev-parse --show-toplevel)\"; cd /tmp; cd - && rm a",
       repo + "/sub",
       {repo + "/a ~ ?/a"}},
      {"cd \"$(git rev-parse --show-toplevel)\" && rm -rf \"$PWD\"/lib ~-/b",
       repo + "/sub",
       {repo + "/lib", repo + "/sub/lib", "./b"}},
      {"pushd -n \"$(git rev-parse --show-toplevel)\"; popd; rm a",
       repo + "/sub",
       {repo + "/a ~ ?/a"}},
      {"pushd -n \"$X\"; cd \"$(git rev-parse --show-toplevel)\"; popd; rm a",
       repo + "/sub",
       {"a ~ ?/a"}},
      // anything else in the substitution, or no work tree: unplaced
      {"cd \"$(git rev-parse --show-toplevel || echo ..)\" && rm a", repo + "/sub", {"a ~ ?/a"}},
      {"cd \"$(git rev-parse --show-toplevel; echo)\" && rm a", repo + "/sub", {"a ~ ?/a"}},
      {"cd \"$(git -C x rev-parse --show-toplevel)\" && rm a", repo + "/sub", {"a ~ ?/a"}},
      {"cd \"$(git rev-parse --show-toplevel)\"x && rm a", repo + "/sub", {"a ~ ?/a"}},
      {"cd \"$(git rev-parse --show-toplevel)/$X\" && rm a", repo + "/sub", {"a ~ ?/a"}},
      {"cd \"$(git rev-parse --show-toplevel)\" && rm a", dir / "plain", {"a ~ ?/a"}},
      {"cd \"$X\" && cd \"$(git rev-parse --show-toplevel)\" && rm a", repo, {"a ~ ?/a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cmd + " in " + row.cwd);
    EXPECT_EQ(paths(wl::recognise_command(row.cmd, std::nullopt, row.cwd)), row.targets);
  }
}

// "~-" before any cd of the command is the OLDPWD the shell inherited,
// which may be any directory: a move below it goes where the reader cannot
// place, whatever the session's directory holds (it holds no gen/). Once a
// cd of the command placed it, "~-" is where that cd left.
TEST(ReaderScopes, BelowTheInheritedOldPwd) {
  check({
      {"cd ~-/gen && rm -f util.py", true, true, {"util.py ~ ?/util.py"}},
      {"pushd ~-/gen && rm -f util.py", true, true, {"util.py ~ ?/util.py"}},
      {"env -C ~-/gen rm -f util.py", true, true, {"util.py ~ ?/util.py"}},
      {"cd ~-/gen && cd .. && rm -f app.py", true, true, {"../app.py ~ ?/app.py"}},
      {"pushd -n ~-/gen; popd; rm a", false, true, {"a ~ ?/a"}},
      {"cd \"$X\"; cd /tmp; cd ~-/gen && rm a", false, true, {"/tmp/a ~ ?/a"}},
      {"cd docs; cd ~-/gen; rm a", false, true, {"docs/a"}},
      {"cd docs; cd ~-/lib; rm a", false, true, {"lib/a"}},
  });
}

// git resolves the directory it runs in: from a link into another work
// tree its top is that tree's, spelled as git prints it, resolved; the
// holders above the directory as written stay places the shell may go,
// each directory once however it is spelled.
TEST(ReaderScopes, TheTopOfTheWorkTreeThroughALink) {
  const mvtest::TempDir dir;
  mvtest::make_dirs(dir / "proj/.git");
  mvtest::make_dirs(dir / "proj/src");
  mvtest::make_dirs(dir / "outer/.git");
  mvtest::make_dirs(dir / "links");
  mvtest::symlink("../proj/src", dir / "outer/lnk");
  mvtest::symlink("../proj", dir / "links/alias");
  const std::string proj = dir / "proj", outer = dir / "outer";
  struct Row {
    std::string cmd;
    std::string cwd;
    Strings targets;
  } rows[] = {
      {"cd \"$(git rev-parse --show-toplevel)\" && rm -rf src",
       outer + "/lnk",
       {proj + "/src", outer + "/src", outer + "/lnk/src"}},
      {"cd ../outer/lnk && cd \"$(git rev-parse --show-toplevel)\" && rm -rf src",
       proj,
       {proj + "/src", outer + "/src", outer + "/lnk/src"}},
      // a link to the top itself leads to one place, spelled as git does
      {"cd \"$(git rev-parse --show-toplevel)\" && cd src && rm -rf gen",
       dir / "links/alias",
       {proj + "/src/gen"}},
      {"cd \"$(git rev-parse --show-toplevel)\" && rm -rf src",
       proj + "/src",
       {proj + "/src", proj + "/src/src"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cmd + " in " + row.cwd);
    EXPECT_EQ(paths(wl::recognise_command(row.cmd, std::nullopt, row.cwd)), row.targets);
  }
}

// A move the reader cannot place after a cd to git's top ends the places
// it may stand in: what follows can lie anywhere.
TEST(ReaderScopes, AMoveItCannotPlaceEndsTheTopsPlaces) {
  const mvtest::TempDir dir;
  mvtest::make_dirs(dir / "repo/.git");
  mvtest::make_dirs(dir / "repo/sub");
  const std::string repo = dir / "repo";
  for (const char* cmd : {"cd \"$(git rev-parse --show-toplevel)\" && cd \"$X\" && rm a",
                          "pushd \"$(git rev-parse --show-toplevel)\" && pushd \"$X\" && rm a"}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(paths(wl::recognise_command(cmd, std::nullopt, repo + "/sub")),
              Strings{repo + "/a ~ ?/a"});
  }
}
