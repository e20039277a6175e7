// Which logs a call reaches: the data directories above and below its
// targets, their order, and whether a target covers or reaches a directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/attention_cases.hpp"

using namespace attention_cases;

TEST(LogSearch, DataDirectorySearch) {
  mvtest::TempDir dir;
  const std::string outer = dir / "outer";
  const std::string inner = outer + "/pkg/inner";
  mvtest::write_file(outer + "/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(inner + "/.tandrel/chat_action_graph.json", "{}");
  mvtest::write_file(inner + "/src/x.py", "");
  mvtest::make_dirs(outer + "/pkg/.tandrel");  // a data directory without the log
  mvtest::make_dirs(dir / "elsewhere/.tandrel");
  mvtest::symlink(outer, dir / "alias");
  const std::string o = outer + "/.tandrel", in = inner + "/.tandrel";
  // last changed at `t` seconds and `ns` nanoseconds
  auto changed = [](const std::string& data_dir, std::time_t t, long ns = 0) {
    const struct timespec when[2] = {{t, ns}, {t, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (data_dir + "/chat_action_graph.json").c_str(), when, 0), 0);
  };
  changed(o, 1000);
  changed(in, 1000);

  ChangeDir here(outer + "/pkg");
  struct Case {
    const char* what;
    Strings targets;
    std::string own;
    Strings want;
  } cases[] = {
      // every log above a target, not only the nearest; of logs no list
      // names and changed at the same time, the nearest first
      {"a nested project's log does not hide the outer one", {inner + "/src/x.py"}, "", {in, o}},
      {"relative to the process's directory", {"inner/src/x.py"}, "", {in, o}},
      {"a target that is a directory is searched from inside", {inner}, "", {in, o}},
      // the nearest to a later target before one an earlier target found
      // further up
      {"the nearest first, whichever target found it", {outer + "/pkg", inner}, "", {in, o}},
      {"the recorder's log first, each log once", {inner + "/src/x.py"}, o, {o, in}},
      {"a log reached through a link is the same log",
       {dir / "alias/pkg/inner/src/x.py"},
       o,
       {o, in}},
      {"the recorder's log counts without a target below it", {dir / "elsewhere"}, in, {in}},
      {"no target, no recorder's log: none", {}, "", {}},
      {"a recorder's directory without a log is none", {}, dir / "elsewhere/.tandrel", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(data_dirs(c.targets, c.own), c.want);
  }
  // The most recently recorded come first: of the logs no list names, the
  // last changed, to the nanosecond; before them those the list of known
  // logs names, in its order (newest first), whatever their distance.
  changed(o, 1000, 1);
  EXPECT_EQ(data_dirs({inner + "/src/x.py"}), (Strings{o, in}));
  changed(o, 2000);
  EXPECT_EQ(data_dirs({inner + "/src/x.py"}), (Strings{o, in}));
  EXPECT_EQ(data_dirs({inner + "/src/x.py"}, in), (Strings{in, o}));  // the recorder's own first
  wl::PathResolver resolver;
  EXPECT_EQ(wl::find_data_dirs(fields({inner + "/src/x.py"}), "", resolver, {dir / "gone", in}),
            (Strings{in, o}));
  EXPECT_EQ(wl::find_data_dirs(fields({outer}), "", resolver, {o, in}), (Strings{o, in}));
  EXPECT_EQ(wl::find_data_dirs(fields({outer}), "", resolver, {in, o}), (Strings{in, o}));
}

// Whether a target names a directory or a path inside it, or is a pattern
// that can match one of those (the shell's rules for a leading "."); a
// directory above it does not count, but it does reach it.
TEST(LogSearch, TargetsCoveringADirectory) {
  struct Case {
    std::string path;
    bool pattern;
    std::size_t prefix;
    bool covers;
    bool reaches;  // also a directory above, or a pattern that can match one
    std::string dir = "/p/.tandrel";
  } cases[] = {
      {"/p/.tandrel", false, 0, true, true},
      {"/p/.tandrel/chat_action_graph.json", false, 0, true, true},
      {"/p", false, 0, false, true},
      {"/", false, 0, false, true},
      {"/p/.tandrel.bak", false, 0, false, false},
      {"/p/src", false, 0, false, false},
      {"/p/.*", true, 2, true, true},
      {"/p/.t*", true, 2, true, true},
      {"/p/*", true, 2, false, false},
      {"/p/.tandrel/*", true, 11, true, true},
      {"/p/.tandrel/sub/*", true, 15, true, true},
      {"/p/.[t]andrel/*.json", true, 2, true, true},
      {"/p/.x*/*.json", true, 2, false, false},
      {"/*", true, 1, false, true},
      {"/[p]", true, 1, false, true},
      {"/[p]/.tandre[l]", true, 1, true, true},
      {"/q/*", true, 2, false, false},
      {"/*/src", true, 1, false, false},
      {"/[q]", true, 1, false, false},
      // a "?" or a bracket takes one character, of several bytes in UTF-8
      {"/caf?/.tandrel", true, 1, true, true, "/café/.tandrel"},
      {"/caf[!x]/.*", true, 1, true, true, "/café/.tandrel"},
      {"/caf[[:alpha:]]", true, 1, false, true, "/café/.tandrel"},
      {"/caf?x/*", true, 1, false, false, "/café/.tandrel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(wl::covers({c.path, c.pattern, c.prefix}, c.dir), c.covers);
    EXPECT_EQ(wl::reaches({c.path, c.pattern, c.prefix}, c.dir), c.reaches);
  }
}
