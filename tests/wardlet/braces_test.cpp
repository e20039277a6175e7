// Brace expansion of the words of a command.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "wardlet/recognise_cases.hpp"

using namespace wardlet_cases;

// Brace expressions expand before the words are read, quoted ones do not.
TEST(Braces, BraceExpansion) {
  check({
      {"rm src/{a,b}.py", false, true, {"src/a.py", "src/b.py"}},
      {"rm x{,.bak}", false, true, {"x", "x.bak"}},
      {"rm {a,b{c,d}}e", false, true, {"ae", "bce", "bde"}},
      {"rm {a,b}{1,2}", false, true, {"a1", "a2", "b1", "b2"}},
      {"rm 'src/{a,b}.py' src/\\{a,b\\}", false, true, {"src/{a,b}.py", "src/{a,b}"}},
      {"rm {a} {}", false, true, {"{a}", "{}"}},
      {"rm log.{1..3}", false, true, {"log.1", "log.2", "log.3"}},
      {"rm f{01..03} {c..a} x{5..1..2}",
       false,
       true,
       {"f01", "f02", "f03", "c", "b", "a", "x5", "x3", "x1"}},
      {"rm {1..2}{a,b} {{a,b}}", false, true, {"1a", "1b", "2a", "2b", "{a}", "{b}"}},
      {"rm {1..} {a..bb} {1..2..x}", false, true, {"{1..}", "{a..bb}", "{1..2..x}"}},
      {"rm -rf src/{1..1000}.py", true, true, {"src/*"}},  // an operand: its pattern covers
      {"rm -{r,f} a", true, true, {"a"}},
      {"{rm,-rf,a}", true, true, {"a"}},
  });
  wl::Recognition r = wl::recognise_command("rm src/{a,*.py}");
  ASSERT_EQ(r.targets.size(), 2u);
  EXPECT_EQ(r.targets[0], (wl::Target{"src/a", false, true}));
  EXPECT_EQ(r.targets[1], (wl::Target{"src/*.py", true, true}));
  // Too many words: the fixed front, as a pattern.
  std::string many = "rm -rf src/";
  for (int i = 0; i < 12; ++i) many += "{a,b}";
  r = wl::recognise_command(many);
  ASSERT_EQ(r.targets.size(), 1u);
  EXPECT_EQ(r.targets[0], (wl::Target{"src/*", true, true}));
}
