// The hot files among a call's targets: exact files, directories and
// patterns matched as the shell does, their ranking, and the records that
// name one file counted together.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/attention_cases.hpp"
#include "wardlet/glob.hpp"

using namespace attention_cases;

TEST(Matcher, MatchingTargets) {
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  mvtest::write_file(root + "/src/a.py", "");
  mvtest::write_file(root + "/src/b.py", "");
  mvtest::write_file(root + "/srcx/c.py", "");
  mvtest::symlink(root + "/src/a.py", root + "/alias.py");
  const std::string hot = ts(0);
  auto graph = scored(log_of({
      action("read", "./src/b.py", hot),  // cold alone; counts with the edit of b
      action("register_edit", "src/b.py", hot), action("register_edit", "src/a.py", hot),
      action("register_edit", "srcx/c.py", hot),
      action("register_edit", root + "/src/gone.py", hot),  // absolute, missing file
  }));
  auto paths_of = [&](const Strings& targets) {
    Strings out;
    for (const auto& e : at_risk(graph, root, fields(targets))) out.push_back(e.path);
    return out;
  };
  ChangeDir here(root);
  EXPECT_EQ(paths_of({"src/b.py"}), Strings{"src/b.py"});  // both records of b count
  EXPECT_EQ(paths_of({"src/a.py", root + "/src/a.py"}), (Strings{"src/a.py", "src/a.py"}));
  EXPECT_EQ(paths_of({"alias.py"}), Strings{"src/a.py"});  // links resolve
  EXPECT_EQ(paths_of({"src/gone.py"}), Strings{root + "/src/gone.py"});
  // A directory covers the files below it, component-wise ("srcx" is not
  // below "src"), each file once, in the order of its first record.
  EXPECT_EQ(paths_of({"src/"}), (Strings{"src/b.py", "src/a.py", root + "/src/gone.py"}));
  EXPECT_EQ(paths_of({"."}), (Strings{"src/b.py", "src/a.py", "srcx/c.py", root + "/src/gone.py"}));
  EXPECT_EQ(paths_of({"nothing/here", "src"}),
            (Strings{"src/b.py", "src/a.py", root + "/src/gone.py"}));
  {
    ChangeDir sub(root + "/src");  // relative targets resolve against the working directory
    EXPECT_EQ(paths_of({"a.py"}), Strings{"src/a.py"});
  }

  // The verdict's view: the best entries by score, stably, each file once,
  // and the count of every entry.
  wl::PathResolver resolver;
  auto ranked = wl::rank_at_risk(graph.att, {root}, fields({".", ".", "src/a.py"}), 4, resolver);
  EXPECT_EQ(ranked.count, 9u);
  Strings top;
  for (const auto& e : ranked.top) top.push_back(e.path);
  EXPECT_EQ(top, (Strings{"src/b.py", "src/a.py", "srcx/c.py", root + "/src/gone.py"}));
}

TEST(Matcher, RankingMatchesSortingTheWholeList) {
  mvtest::TempDir dir;
  const std::string root = dir.path;
  std::vector<std::string> actions;
  // Scores 8, 4, 8, about 5.3, 4 and 8 (ties), under two directories.
  const char* files[] = {"d1/a", "d1/b", "d2/c", "d2/d", "d1/e", "d2/f"};
  const std::int64_t ages[] = {0, 3600, 0, 2170, 3600, 0};
  for (int i = 0; i < 6; ++i) {
    mvtest::write_file(root + "/" + files[i], "");
    actions.push_back(action("register_edit", files[i], ts(ages[i])));
  }
  auto graph = scored(log_of(actions));
  for (const Strings& targets :
       {Strings{"d1", "d2"}, Strings{"d2", "d1", "d2"}, Strings{"d1/e", "d1", "d1"},
        Strings{"d2/c", "d2/f", "d1", "d2"}}) {
    Strings targets_abs;
    for (const auto& t : targets) targets_abs.push_back(root + "/" + t);
    auto all = at_risk(graph, root, fields(targets_abs));
    const std::size_t count = all.size();
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.rec.score > b.rec.score; });
    // each file listed once, at its first place in that order
    Strings seen;
    std::erase_if(all, [&](const auto& e) {
      if (std::find(seen.begin(), seen.end(), e.path) != seen.end()) return true;
      seen.push_back(e.path);
      return false;
    });
    for (std::size_t keep : {1u, 4u, 20u}) {
      wl::PathResolver resolver;
      auto ranked = wl::rank_at_risk(graph.att, {root}, fields(targets_abs), keep, resolver);
      EXPECT_EQ(ranked.count, count);
      ASSERT_EQ(ranked.top.size(), std::min(keep, all.size()));
      for (std::size_t i = 0; i < ranked.top.size(); ++i)
        EXPECT_EQ(ranked.top[i].path, all[i].path);
    }
  }
}

TEST(Matcher, PatternsMatchAsTheShellDoes) {
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  const char* files[] = {"src/a.py",  "src/b.txt",     "src/.hidden.py", "src/sub/c.py",
                         "build/x.o", "build/obj/y.o", "build/.cache/z", "lib[1]/d.py",
                         "lib1/e.py", "s*c/f.py"};
  std::vector<std::string> actions;
  for (const char* f : files) {
    mvtest::write_file(root + "/" + f, "");
    actions.push_back(action("register_edit", f, ts(0)));
  }
  auto graph = scored(log_of(actions));
  auto hits = [&](const std::string& pattern) {
    Strings out;
    wl::PathResolver resolver(root);
    for (const auto& e : wl::find_at_risk(graph.att, {root}, {{pattern, true, true}}, resolver))
      out.push_back(e.path);
    return out;
  };
  EXPECT_EQ(hits("src/*.py"), Strings{"src/a.py"});  // no hidden file, no crossing "/"
  EXPECT_EQ(hits("src/.*"), Strings{"src/.hidden.py"});
  EXPECT_EQ(hits("src/*"), (Strings{"src/a.py", "src/b.txt", "src/sub/c.py"}));
  EXPECT_EQ(hits("build/*"), (Strings{"build/x.o", "build/obj/y.o"}));  // below matched dirs
  EXPECT_EQ(hits("*/*.o"), Strings{"build/x.o"});
  EXPECT_EQ(hits("s?c/a.p[xy]"), Strings{"src/a.py"});
  EXPECT_EQ(hits("lib\\[1\\]/*"), Strings{"lib[1]/d.py"});  // escaped: literal brackets
  EXPECT_EQ(hits("lib[1]/*"), Strings{"lib1/e.py"});
  EXPECT_EQ(hits("s\\*c/*"), Strings{"s*c/f.py"});
  EXPECT_EQ(hits(root + "/src/sub/*"), Strings{"src/sub/c.py"});
  EXPECT_EQ(hits("./src/../build/obj/*"), Strings{"build/obj/y.o"});
  EXPECT_EQ(hits("none/*"), Strings{});
}

// A "?" or a bracket expression takes one character in the user's UTF-8
// shell: several bytes of a name past ASCII ("é" is two), which the C
// locale's fnmatch does not give it. It takes what the shell's takes in
// UTF-8 or in the C locale, never a "/".
TEST(Matcher, AGlobTakesACharacterOfSeveralBytes) {
  constexpr int PATHS = FNM_PATHNAME | FNM_PERIOD;
  const struct Row {
    const char* pattern;
    const char* subject;
    int flags;
    bool matches;
  } rows[] = {
      {"src/caf?.py", "src/café.py", PATHS, true},
      {"src/caf[!x].py", "src/café.py", PATHS, true},
      {"src/caf[[:alpha:]].py", "src/café.py", PATHS, true},
      {"src/caf[]x].py", "src/café.py", PATHS, false},  // "]" first is a member, "é" none
      {"src/*/caf?", "src/é/café", PATHS, true},
      {"src/caf?.pyc", "src/café.py", PATHS, false},
      {"src/caf\\?.py", "src/café.py", PATHS, false},  // escaped: a "?" itself
      {"src/caf\\?.py", "src/caf?é.py", PATHS, false},
      {"src/caf\\[x].py", "src/café.py", PATHS, false},
      {"src/caf[x.py", "src/café.py", PATHS, false},  // no "]": a "[" itself
      {"src?caf?.py", "src/café.py", PATHS, false},   // never a "/"
      {"src?caf?.py", "src/café.py", 0, true},
      {"src/?afé", "src/.afé", PATHS, false},         // nor a leading "."
      {"src/caf??.py", "src/cafe.py", PATHS, false},  // ASCII: one byte each
      {"src/caf?.py", "src/cafe.py", PATHS, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " ~ " + r.subject);
    EXPECT_EQ(wl::glob_matches(r.pattern, r.subject, r.flags), r.matches);
  }
  // and so the matcher finds the hot file such a pattern removes
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  mvtest::write_file(root + "/src/café.py", "");
  auto graph = scored(log_of({action("register_edit", "src/café.py", ts(0))}));
  EXPECT_EQ(at_risk(graph, root, {{root + "/src/caf?.py", true, true}}).size(), 1u);
  EXPECT_EQ(at_risk(graph, root, {{root + "/src/caf[[:alpha:]].py", true, true}}).size(), 1u);
  EXPECT_EQ(at_risk(graph, root, {{root + "/src/caf?.pyc", true, true}}).size(), 0u);
}

// A file target alone is looked up by its directory and name; after a
// directory target the same file is found among every record's built path.
// Both must agree, and find what resolving each record would: links among
// many records and among few, a linked directory, ".." after a link, the
// same file named several ways (they count together, under the latest
// naming), and roots that
// are not plain.
TEST(Matcher, FileLookupAgreesWithEveryRecordResolved) {
  mvtest::TempDir dir;
  const std::string proj = dir / "proj";
  for (int i = 0; i < 20; ++i) mvtest::write_file(proj + "/big/f" + std::to_string(i) + ".py", "");
  for (const char* f :
       {"small/s.py", "small/t.py", "real/sub/x.py", "real/sub/v.py", "real/y.py", "y.py"})
    mvtest::write_file(proj + "/" + f, "");
  mvtest::write_file(dir / "outside/o.py", "");
  mvtest::make_dirs(dir / "away");
  mvtest::make_dirs(dir / "empty");
  mvtest::symlink("../small/s.py", proj + "/big/alias.py");
  mvtest::symlink("loop.py", proj + "/big/loop.py");
  mvtest::symlink("../big/f3.py", proj + "/small/l.py");
  mvtest::symlink(proj + "/real/sub", proj + "/linkdir");
  mvtest::symlink(proj, dir / "rootlink");

  const std::string hot = ts(0), cold = ts(36000);
  std::vector<std::string> actions;
  for (int i = 0; i < 20; ++i)
    actions.push_back(action("register_edit", "big/f" + std::to_string(i) + ".py", hot));
  for (const char* f : {"big/alias.py", "big/loop.py", "small/l.py", "linkdir/../y.py", "y.py",
                        "linkdir/x.py", "real/sub/v.py", "big/./f5.py", "gone/z.py", "small//s.py",
                        "real/sub/x.py", "linkdir/v.py"})
    actions.push_back(action("register_edit", f, hot));
  actions.push_back(action("read", "small/t.py", cold));  // first, cold: counts with the rest
  for (const std::string& f : {std::string("./small/t.py"), std::string("small//t.py"),
                               proj + "/small/t.py", dir / "outside/o.py"})
    actions.push_back(action("register_edit", f, hot));
  auto graph = scored(log_of(actions));

  const Strings targets = {"big/f3.py",    "big/f5.py",     "big/alias.py", "big/loop.py",
                           "small/s.py",   "small/t.py",    "small/l.py",   "real/y.py",
                           "y.py",         "real/sub/x.py", "linkdir/x.py", "real/sub/v.py",
                           "linkdir/v.py", "gone/z.py",     "big/none.py",  "../outside/o.py"};
  auto found = [&](const std::string& root, const Strings& paths) {
    wl::PathResolver resolver(proj);
    Strings out;
    for (const auto& e : wl::find_at_risk(graph.att, {root}, fields(paths), resolver))
      out.push_back(e.path);
    return out;
  };
  ChangeDir here(dir / "away");
  for (const std::string& root :
       {proj, dir / "away/../proj", std::string("../proj"), dir / "rootlink"}) {
    for (const auto& t : targets) {
      const Strings alone = found(root, {t});
      EXPECT_EQ(alone, found(root, {dir / "empty", t})) << root << " " << t;
      if (root != proj) {
        EXPECT_EQ(alone, found(proj, {t})) << root << " " << t;
      }
    }
  }
  const std::vector<std::pair<std::string, Strings>> expected = {
      {"big/f3.py", {"small/l.py"}},       // the link to it came later
      {"big/f5.py", {"big/./f5.py"}},      // so did its spelling with "."
      {"small/s.py", {"small//s.py"}},     // a link among many records
      {"big/alias.py", {"small//s.py"}},   // the target resolves through it too
      {"big/loop.py", {"big/loop.py"}},    // a loop stays where it is
      {"real/y.py", {"linkdir/../y.py"}},  // ".." after the link, not before
      {"y.py", {"y.py"}},
      {"real/sub/x.py", {"real/sub/x.py"}},    // two directories, one place:
      {"linkdir/v.py", {"linkdir/v.py"}},      // the latest naming shows
      {"small/t.py", {proj + "/small/t.py"}},  // the cold first naming no longer masks it
      {"gone/z.py", {"gone/z.py"}},
      {"big/none.py", {}},
      {"../outside/o.py", {dir / "outside/o.py"}},
  };
  for (const auto& [t, want] : expected) EXPECT_EQ(found(proj, {t}), want) << t;
}

// Records whose paths resolve to one file count as one: scores, reads and
// edits add up, and the file is listed once under the path of its latest
// action (the latest time; of equal times, the later in the log).
TEST(Matcher, RecordsNamingOneFileCountTogether) {
  mvtest::TempDir dir;
  const std::string root = dir / "proj";
  mvtest::write_file(root + "/src/app.py", "");
  mvtest::write_file(root + "/src/other.py", "");
  mvtest::symlink(root + "/src", root + "/alias");
  mvtest::symlink(root + "/src/app.py", root + "/ln.py");
  struct Case {
    const char* what;
    Strings log;  // "kind file age" per action
    Strings targets;
    // path, score, reads, edits, last_ts age; empty when nothing is hot
    std::vector<std::tuple<std::string, double, int, int, std::int64_t>> want;
  } cases[] = {
      {"a cold read through a linked directory does not mask three edits",
       {"read alias/app.py 0", "register_edit src/app.py 0", "register_edit src/app.py 0",
        "register_edit src/app.py 0"},
       {"src", "src/app.py", "alias/app.py", "ln.py"},
       {{"src/app.py", 26, 1, 3, 0},
        {"src/app.py", 26, 1, 3, 0},
        {"src/app.py", 26, 1, 3, 0},
        {"src/app.py", 26, 1, 3, 0}}},
      {"two cold spellings make one hot file, named as last read",
       {"read src/app.py 0", "read ./alias/app.py 0"},
       {"src/app.py"},
       {{"./alias/app.py", 4, 2, 0, 0}}},
      {"of one second, the spelling read last names the file",
       {"read src/app.py 0", "read ./alias/app.py 0", "read src/app.py 0"},
       {"src/app.py"},
       {{"src/app.py", 6, 3, 0, 0}}},
      {"the latest time names the file, not the place in the log",
       {"read ln.py 0", "register_edit src//app.py 60"},
       {"alias"},
       {{"ln.py", 2 + 8 * std::pow(2.0, -60.0 / 3600), 1, 1, 0}}},
      {"an absolute spelling and a pattern",
       {"register_edit " + root + "/src/app.py 120", "read src/./app.py 0", "read src/other.py 0"},
       {"alias/*.py"},
       {{"src/./app.py", 2 + 8 * std::pow(2.0, -120.0 / 3600), 1, 1, 0}}},
      {"other files stay apart", {"read src/app.py 0", "read src/other.py 0"}, {"src"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> actions;
    for (const auto& a : c.log) {
      const std::size_t s1 = a.find(' '), s2 = a.rfind(' ');
      actions.push_back(
          action(a.substr(0, s1), a.substr(s1 + 1, s2 - s1 - 1), ts(std::stoll(a.substr(s2 + 1)))));
    }
    auto graph = scored(log_of(actions));
    std::vector<wl::Target> targets;
    for (const auto& t : c.targets)
      targets.push_back({root + "/" + t, t.find('*') != std::string::npos, true});
    auto got = at_risk(graph, root, targets);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto& [path, score, reads, edits, age] = c.want[i];
      EXPECT_EQ(got[i].path, path);
      EXPECT_NEAR(got[i].rec.score, score, 1e-9);
      EXPECT_EQ(got[i].rec.reads, reads);
      EXPECT_EQ(got[i].rec.edits, edits);
      EXPECT_EQ(got[i].rec.last_ts, NOW - age);
    }
    wl::PathResolver resolver;
    auto ranked = wl::rank_at_risk(graph.att, {root}, targets, 4, resolver);
    EXPECT_EQ(ranked.count, c.want.size());
    if (!got.empty()) {
      EXPECT_EQ(ranked.top[0].path, got[0].path);
    }
  }
}

// A project rooted at "/": its relative records lie right below the root.
TEST(Matcher, ProjectRootedAtTheFileSystemRoot) {
  auto graph = scored(log_of({action("register_edit", "mv-none.txt", ts(0))}));
  auto got = at_risk(graph, "/", fields({"/mv-none.txt"}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "mv-none.txt");
  EXPECT_EQ(at_risk(graph, "/", fields({"/mv-none.txt/x", "/mv-none"})).size(), 0u);
}

// A pattern that would cost more than its budget covers its whole fixed
// directory: never fewer files than an exact match would find. One whose
// component takes more bytes than a name holds names no file, however
// long (the shell hands it as written).
TEST(Matcher, CostlyPatternsCoverTheirDirectory) {
  mvtest::TempDir dir;
  const std::string root = dir.path;
  mvtest::make_dirs(root + "/src");
  mvtest::make_dirs(root + "/lib");
  std::vector<std::string> actions;
  for (int i = 0; i < 10000; ++i)
    actions.push_back(action(i % 100 ? "read" : "register_edit",
                             (i % 2 ? "src/f" : "lib/f") + std::to_string(i), ts(0)));
  auto graph = scored(log_of(actions));
  const std::string brackets(1u << 20, '[');
  auto count = [&](const std::string& pattern) {
    return at_risk(graph, root, {{root + "/" + pattern, true, true}}).size();
  };
  EXPECT_EQ(count("lib/[[[x"), 0u);  // cheap: matched exactly, and nothing matches
  EXPECT_EQ(count("lib/f[0-9]00"), 9u);
  EXPECT_EQ(count("lib/" + brackets), 0u);
  EXPECT_EQ(count("lib/f*" + brackets), 0u);
  // one bracket expression of a million members takes one character
  const std::string members = "[" + std::string(1u << 20, 'x') + "]";
  EXPECT_EQ(count("lib/" + members), 100u);  // every hot file below lib/
  EXPECT_EQ(count("src/" + members), 0u);    // odd numbers: src/ holds no edit
}
