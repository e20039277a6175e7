// The shell syntax the reader reads: where commands start, here-documents,
// comments, quotes, substitutions, nesting and texts read again.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "wardlet/recognise_cases.hpp"

using namespace wardlet_cases;

TEST(ShellSyntax, CommandStartsAndWrappers) {
  check({
      {"rm -rf a/b", true, true, {"a/b"}},
      {"   rm -rf a/b", true, true, {"a/b"}},  // leading blanks hide nothing
      {"ls\n\t rm -rf a/b", true, true, {"a/b"}},
      {"cd x && rm -rf build/", true, true, {"x/build/"}},  // from where cd went
      {"ls | rm -rf x/y", true, true, {"x/y"}},
      {"(rm -rf a)", true, true, {"a"}},
      {"{ rm -rf a; }", true, true, {"a"}},
      {"echo $(rm -rf a)", true, true, {"a"}},
      {"echo `rm -rf a`", true, true, {"a"}},
      {"echo 'x; rm -rf a/b'", false, false, {}},  // quoted: no command of its own
      {"sudo rm -rf /var/x", true, true, {"/var/x"}},
      {"sudo -u www-data -- rm -rf /srv/x", true, true, {"/srv/x"}},
      {"env -i A=1 B='x y' rm -rf a", true, true, {"a"}},
      {"nice -n 5 nohup time -p rm -r a", true, true, {"a"}},
      {"command rm a", false, true, {"a"}},
      {"find . -name '*.o' | xargs -I {} rm -f {}", true, true, {".", "{}"}},
      {"/bin/rm -rf a", true, true, {"a"}},
      {"\\rm -rf a", true, true, {"a"}},
      {"\"rm\" -rf a", true, true, {"a"}},
      {"/usr/bin/sudo /bin/rm -r a", true, true, {"a"}},
      // rm that does not stand at a command start is no command of its own,
      // yet its operands are still the words an rm would remove
      {"git rm -r src/old", false, false, {"src/old"}},
      {"echo rm", false, false, {}},
      {"ls -la; cat a > /dev/null 2>&1", false, true, {"/dev/null"}},
  });
}

TEST(ShellSyntax, ReadAsAShellReadsIt) {
  check({
      // here-document bodies are data, whatever they hold
      {"cat <<EOF > notes.md\nrm -rf build\nEOF\nls", false, true, {"notes.md"}},
      {"cat <<'EOF'\nrm -rf a\nEOF\nrm -rf b", true, true, {"b"}},
      {"cat <<-\"END\"\n\trm -rf a\n\tEND\nrm b", false, true, {"b"}},
      {"cat <<A <<B\nrm -rf a\nA\nrm -rf b\nB\necho", false, false, {}},
      {"x=$(cat <<EOF\nrm -rf a\nEOF\n)", false, false, {}},
      {"cat <<EOF\nrm -rf a", false, false, {}},  // never closed: data to the end
      // ... but the substitutions in a body run, unless its delimiter is quoted
      {"cat > f.sh <<EOF\nx=$(rm -rf a) \\$(rm b) '`rm c`'\nEOF", true, true, {"f.sh", "a", "c"}},
      {"cat <<'EOF'\n$(rm -rf a)\nEOF", false, false, {}},
      {"cat <<E\\F\n$(rm -rf a)\nEF", false, false, {}},
      {"cat <<< 'rm -rf a'", false, false, {}},
      // comments: to the end of their line, quotes inside mean nothing
      {"rm -rf log.txt # don't\nrm -rf a.py", true, true, {"log.txt", "a.py"}},
      {"# rm -rf a\nls", false, false, {}},
      {"echo a#b; rm c#d", false, true, {"c#d"}},
      // reserved words and groups start commands
      {"if true; then rm -rf a.py; fi", true, true, {"a.py"}},
      {"while read f; do rm \"$f\"; done < list", false, true, {"$f"}},
      {"if [ -d x ]; then :; else rm -r y; fi", true, true, {"y"}},
      {"until false; do break; done && ! rm -f z", true, true, {"z"}},
      {"f() { rm -rf w; }", true, true, {"w"}},
      {"A=1 B=2 rm -rf a", true, true, {"a"}},
      // -c strings are commands; wrappers are transparent
      {"sh -c 'rm -rf a'", true, true, {"a"}},
      {"bash -lc \"cd src && rm -rf b\"", true, true, {"src/b"}},
      {"zsh -e -o pipefail -c 'rm c'", false, true, {"c"}},
      {"dash -x -c 'rm -- -f' arg0", false, true, {"-f"}},
      {"bash script.sh -c 'rm -rf a'", false, false, {}},  // a script, not a string
      {"sudo bash -c 'rm -rf /opt/x'", true, true, {"/opt/x"}},
      {"busybox rm -rf a", true, true, {"a"}},
      {"exec -a name rm -r a", true, true, {"a"}},
      {"timeout 10 rm -rf a", true, true, {"a"}},
      {"timeout -s KILL --kill-after=5 1m rm -rf a", true, true, {"a"}},
      {"echo \"$(rm -rf a)\"", true, true, {"a"}},
      {"diff <(rm -rf a) b", true, true, {"a"}},
      // find running rm
      {"find build -name '*.o' -exec rm {} \\;", false, true, {"build"}},
      {"find . -type d -execdir rm -rf {} +", true, true, {"."}},
      {"find x -ok rm -f '{}' ';'", true, true, {"x"}},
      {"find x -exec echo rm -rf {} \\;", false, false, {}},
      {"find x -exec grep -l rm {} \\;", false, false, {}},
      // globs are patterns; quoted pattern characters are escaped
      {"rm -rf build/*", true, true, {"build/*"}},
      {"rm src/*.py 'a*b' c\\?d \"e[1]\"", false, true, {"src/*.py", "a*b", "c?d", "e[1]"}},
  });
  wl::Recognition r = wl::recognise_command("rm src/*.py 'a*'[x] c");
  ASSERT_EQ(r.targets.size(), 4u);
  EXPECT_TRUE(r.targets[0].pattern);
  EXPECT_EQ(r.targets[1], (wl::Target{"a\\*[x]", true, true}));  // one pattern: [x] unquoted
  // and its text, which that pattern does not match: the shell hands it
  // where the pattern matches nothing
  EXPECT_EQ(r.targets[2], (wl::Target{"a*[x]", false, true}));
  EXPECT_FALSE(r.targets[3].pattern);
}

// Deep nesting is stepped over, never a stack overflow; what it hides is
// the unread rest, which may touch anything below the session's directory.
TEST(ShellSyntax, DeepNestingStaysBounded) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "$(";
  wl::Recognition r = wl::recognise_command(deep + "rm -rf a");
  EXPECT_TRUE(r.unread_rest);
  EXPECT_FALSE(r.hard);
  EXPECT_TRUE(r.soft);
  EXPECT_EQ(paths(r), Strings{"."});
  std::string shallow;
  for (int i = 0; i < 10; ++i) shallow += "$(";
  r = wl::recognise_command(shallow + "rm -rf a");
  EXPECT_TRUE(r.hard);
  EXPECT_FALSE(r.unread_rest);
  EXPECT_EQ(paths(r), Strings{"a"});
  // -c strings nested in single quotes ('\'' closes, escapes, reopens)
  std::string sh = "rm -rf a";
  for (int i = 0; i < 100; ++i) {
    std::string quoted;
    for (char c : sh) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    sh = "sh -c '" + quoted + "'";
    if (sh.size() > 100000) break;
  }
  EXPECT_TRUE(wl::recognise_command(sh).hard);
  std::string parens(200000, '(');
  r = wl::recognise_command(parens);
  EXPECT_TRUE(r.unread_rest);
  EXPECT_EQ(paths(r), Strings{"."});
  // nesting within the limit is read to the end
  EXPECT_FALSE(wl::recognise_command(std::string(50, '(') + "ls").unread_rest);
}

// A text read again as commands is read once: the substitutions in it ran
// where they stood (each would otherwise be found once more per level).
TEST(ShellSyntax, NestedTextsAreReadOnce) {
  std::string nest = "rm -rf src";
  for (int i = 0; i < 24; ++i) nest = "sh -c \"$(" + nest + ")\"";
  wl::Recognition r = wl::recognise_command(nest);
  EXPECT_TRUE(r.hard);
  EXPECT_EQ(paths(r), Strings{"src"});
  check({
      {"sh -c \"$(rm -rf a) $(rm b)\"", true, true, {"a", "b"}},
      {"eval \"$(rm -rf a)\"", true, true, {"a"}},
      {"bash <<<\"`rm -rf a`\"", true, true, {"a"}},
      {"sh -c \"echo \\$(rm -rf a)\"", true, true, {"a"}},  // handed on as text
      {"sh -c \"$(echo $(( $(rm a) )))\"", false, true, {"a"}},
  });
  // Past the budget for texts read again, what was read first stands.
  std::string evals = "rm -rf a; ";
  for (int i = 0; i < 60; ++i) evals += "eval ";
  evals += std::string(100000, 'x') + "; rm -rf b";
  r = wl::recognise_command(evals);
  EXPECT_TRUE(r.hard);
  ASSERT_FALSE(r.targets.empty());
  EXPECT_EQ(r.targets[0].path, "a");
}
