// recognise_command and target_paths as a whole: the order of targets, the
// linear bound on hostile commands, and the limits that leave a rest unread.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "wardlet/recognise_cases.hpp"
#include "wardlet/tools.hpp"

using namespace wardlet_cases;

TEST(Recognise, TargetPathsPutPathFieldsFirst) {
  using mv::json::Value;
  // The three fields, in their order, for every tool (a Bash call's before
  // its command's operands), each stripped; blanks and other types name
  // nothing.
  Value input = mv::json::parse(R"({"command": "rm -rf a/b", "notebook_path": "  n/b.ipynb ",
                                    "path": "  p/q  ", "file_path": "x"})");
  wl::Recognition r = wl::recognise_command(input["command"].get<std::string>());
  EXPECT_EQ(wl::target_paths(input, &r), (std::vector<wl::Target>{{"x", false, false},
                                                                  {"p/q", false, false},
                                                                  {"n/b.ipynb", false, false},
                                                                  {"a/b", false, true}}));
  struct Case {
    const char* input;
    std::vector<std::string> paths;
  } cases[] = {
      {R"({"file_path": " x/y.txt ", "path": "p"})", {"x/y.txt", "p"}},
      {R"({"path": "p"})", {"p"}},
      {R"({"file_path": null, "path": " ", "notebook_path": 5})", {}},
      {R"({"file_path": "  ", "path": ["a/b"], "notebook_path": {"f": "a/b"}})", {}},
      {R"({"file_path": false, "notebook_path": "\u00a0n\u2003"})", {"n"}},
      {R"("x/y")", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& t : wl::target_paths(mv::json::parse(c.input))) got.push_back(t.path);
    EXPECT_EQ(got, c.paths) << c.input;
  }
}

// Hostile shapes of a long command are read in linear time; the figures are
// the benchmark's, this checks only that they finish with the right answer.
TEST(Recognise, LongHostileCommands) {
  const std::size_t n = 200000;
  std::string escaped;
  for (std::size_t i = 0; i < n / 6; ++i) escaped += "rm \\; ";
  EXPECT_TRUE(wl::recognise_command(escaped).soft);
  std::string braces(n, '{');
  EXPECT_FALSE(wl::recognise_command(braces).destructive());
  std::string finds;
  for (std::size_t i = 0; i < n / 8; ++i) finds += ";find x ";
  EXPECT_FALSE(wl::recognise_command(finds).destructive());
  EXPECT_TRUE(wl::recognise_command(finds + "-delete").hard);
  std::string redirects;
  for (std::size_t i = 0; i < n / 2; ++i) redirects += ">\\";
  EXPECT_TRUE(wl::recognise_command(redirects).soft);
  // text piped through many cats is handed on, not copied at each
  std::string cats = "echo 'rm -rf a' " + std::string(n / 2, 'x');
  for (std::size_t i = 0; i < n / 12; ++i) cats += " | cat";
  EXPECT_TRUE(wl::recognise_command(cats + " | sh").hard);
  // a format used again for each argument spends the budget
  std::string formats = "printf 'rm -rf a%" + std::string(n / 2, '0') + "s\n'";
  for (std::size_t i = 0; i < n / 6; ++i) formats += " ''";
  auto fed = wl::recognise_command(formats + " | sh");
  EXPECT_TRUE(fed.unread_rest);
  EXPECT_EQ(paths(fed), Strings{"."});
  std::string word = "rm -rf " + std::string(n, 'a');
  auto r = wl::recognise_command(word);
  ASSERT_EQ(r.targets.size(), 1u);
  EXPECT_EQ(r.targets[0].path.size(), n);
  // a megabyte of unclosed brackets is its own text: one pattern, read once
  const std::string brackets(1u << 20, '[');
  for (const std::string& cmd : {"rm -rf src/" + brackets, "cd \"$D\" && rm -rf " + brackets,
                                 "rm -rf src/d1/" + brackets.substr(0, 128u << 10) + "*",
                                 "rsync -a --delete e/ src/" + brackets + "/"}) {
    SCOPED_TRACE(cmd.substr(0, 20));
    r = wl::recognise_command(cmd);
    EXPECT_TRUE(r.hard);
    ASSERT_EQ(r.targets.size(), 1u);
    EXPECT_TRUE(r.targets[0].pattern);
  }
}

// Each row fails under a plausible one-line fault of the reader.
TEST(Recognise, FaultsOfTheReader) {
  check({
      {"echo $((1<<2))\nrm -rf a", true, true, {"a"}},  // arithmetic is no here-document
      {"echo $((a > b))", false, false, {}},
      {"(( n = 1<<2 ))\nrm -rf a", true, true, {"a"}},  // an arithmetic command
      {"(( n = $(rm a) > 2 ))", false, true, {"a"}},
      {"((cd x) ; rm -rf a)", true, true, {"a"}},  // two subshells
      {"((echo x) | rm -rf a)", true, true, {"a"}},
      {"echo $'it\\'s'; rm -rf a", true, true, {"a"}},
      {"echo \"\\$(rm -rf a)\"", false, false, {}},
      {"cat <<-END\n\t\trm -rf a\n\t\tEND\nrm b", false, true, {"b"}},
      {"find x -exec rm {} + -delete", true, true, {"x"}},
      {"dd if=/dev/zeroes of=x", false, true, {"x"}},
      {"FIND x -delete", true, false, {}},  // no shell finds FIND: no target
      {"sh 'rm -rf a'", false, false, {}},  // a script file
      // rows for faults the table above did not catch
      {"if ! rm -rf build; then echo no; fi", true, true, {"build"}},  // two leading words
      {"bash -O extglob -c 'rm -rf src'", true, true, {"src"}},
      {"echo x | tee -- out.txt", false, true, {"out.txt"}},
      {"find build -name '*.o' -delete -exec echo {} \\;", true, false, {"build"}},
      {"/sbin/mkfs.ext4 /dev/sdb1", true, false, {"/dev/sdb1"}},
      {"rm x{1..5..-2}", false, true, {"x1", "x3", "x5"}},
  });
}

// The re-read budget is a bound, and what it leaves unread counts: with the
// rm in the deepest of 60 nested evals of a 100 KB text, the reader stops
// before it (60 copies would be read without a budget) and says so.
TEST(Recognise, SpentBudgetLeavesTheRestUnread) {
  std::string evals;
  for (int i = 0; i < 60; ++i) evals += "eval ";
  evals += "rm -rf b " + std::string(100000, 'x');
  wl::Recognition r = wl::recognise_command(evals);
  EXPECT_TRUE(r.unread_rest);
  EXPECT_FALSE(r.hard);
  EXPECT_TRUE(r.soft);
  EXPECT_EQ(paths(r), Strings{"."});
  // Brace words spend the budget too; a shell text after them is unread, and
  // what was read first stands.
  std::string braces = "echo";
  for (int i = 0; i < 4000; ++i) braces += " x{a,b}";
  for (const char* tail : {"; bash -c 'rm -rf src'", "; eval rm -rf src"}) {
    SCOPED_TRACE(tail);
    r = wl::recognise_command(braces + tail);
    EXPECT_TRUE(r.unread_rest);
    EXPECT_TRUE(r.soft);
    EXPECT_EQ(paths(r), Strings{"."});
    r = wl::recognise_command("rm -rf a; " + braces + tail);
    EXPECT_TRUE(r.hard);
    EXPECT_TRUE(r.unread_rest);
    ASSERT_GE(r.targets.size(), 2u);
    EXPECT_EQ(r.targets.front().path, "a");
    EXPECT_EQ(r.targets.back().path, ".");
  }
  // Within the budget nothing is left: the same text, short.
  r = wl::recognise_command("echo x{a,b}; bash -c 'rm -rf src'");
  EXPECT_FALSE(r.unread_rest);
  EXPECT_EQ(paths(r), Strings{"src"});
  // A brace word past the budget may hide a command: "{rm,-rf,src}".
  r = wl::recognise_command(braces + "; {rm,-rf,src}");
  EXPECT_TRUE(r.unread_rest);
  // One that cannot expand is read whole, whatever its length.
  r = wl::recognise_command(braces + "; echo " + std::string(200000, '{'));
  EXPECT_FALSE(r.unread_rest);
  // parallel's template once for each argument: their product is paid for
  // before the lines are made.
  std::string args;
  for (int i = 0; i < 4000; ++i) args += " a" + std::to_string(i);
  r = wl::recognise_command("parallel 'rm -rf {}/x " + std::string(2000, 'y') + "' :::" + args);
  EXPECT_TRUE(r.unread_rest);
  EXPECT_EQ(paths(r), Strings{"."});
  r = wl::recognise_command("parallel 'rm -rf {}/x' ::: a b");
  EXPECT_FALSE(r.unread_rest);
  EXPECT_EQ(paths(r), (Strings{"a/x", "b/x"}));
}

// The reader's other limits leave a rest unread as well: a command word of
// too many brace words, more directories made or looked up than it keeps.
TEST(Recognise, LimitsLeaveTheRestUnread) {
  std::string verbs = "{rm";
  for (int i = 0; i < 64; ++i) verbs += ",x" + std::to_string(i);
  check({
      {(verbs + "} -rf src").c_str(), false, true, {"."}},
      {"mkdir d{1..64} e && cd e && rm -rf ../src", true, true, {"../src", "."}},
      {"mkdir d{1..63} e && cd e && rm -rf ../src", true, true, {"e/../src"}},
  });
  std::string cds;
  for (int i = 0; i < 1024; ++i) cds += "cd n" + std::to_string(i) + "; ";
  wl::Recognition r = wl::recognise_command(cds + "cd src && rm -rf a", std::nullopt, session());
  EXPECT_TRUE(r.unread_rest);
  EXPECT_EQ(paths(r), (Strings{"a", "."}));
  r = wl::recognise_command(cds.substr(cds.find("cd n1; ")) + "cd src && rm -rf a", std::nullopt,
                            session());
  EXPECT_FALSE(r.unread_rest);
  EXPECT_EQ(paths(r), Strings{"src/a"});
  // Each target spells out the 2.8 KB directory 800 cds went to: 300 of
  // them are read, 3000 would cost a thousand times the command.
  std::string chain;
  for (int i = 0; i < 400; ++i) chain += "cd lib; cd ..; ";
  std::string few = chain, many = chain;
  for (int i = 0; i < 300; ++i) few += "rm a; ";
  for (int i = 0; i < 3000; ++i) many += "rm a; ";
  r = wl::recognise_command(few, std::nullopt, session());
  EXPECT_FALSE(r.unread_rest);
  EXPECT_EQ(r.targets.size(), 300u);
  r = wl::recognise_command(many, std::nullopt, session());
  EXPECT_TRUE(r.unread_rest);
  EXPECT_EQ(paths(r).back(), ".");
  // So does each move to a 4 KB directory a mkdir made, again and again.
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "d/";
  std::string hops = "mkdir -p " + deep + " && cd " + deep, short_hops = hops, long_hops = hops;
  for (int i = 0; i < 100; ++i) short_hops += "; (cd .)";
  for (int i = 0; i < 3000; ++i) long_hops += "; (cd .)";
  r = wl::recognise_command(short_hops + "; rm a", std::nullopt, session());
  EXPECT_FALSE(r.unread_rest);
  EXPECT_EQ(paths(r), Strings{deep + "a"});
  r = wl::recognise_command(long_hops + "; rm a", std::nullopt, session());
  EXPECT_TRUE(r.unread_rest);
  EXPECT_EQ(paths(r).back(), ".");
}
