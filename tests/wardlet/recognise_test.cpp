// Recognition of destructive shell commands and their target words.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/recognise.hpp"

namespace wl = mv::wardlet;
using Strings = std::vector<std::string>;

namespace {

struct Case {
  const char* cmd;
  bool hard;
  bool soft;
  Strings targets;
};

// The session's directory: a cd moves only into a directory that exists.
const std::string& session() {
  static const mvtest::TempDir dir;
  static const bool made = [] {
    for (const char* d : {"x", "src/lib", "lib", "docs", "srv/app", "home/p", "build"})
      mvtest::make_dirs(dir / d);
    return true;
  }();
  (void)made;
  return dir.path;
}

// `text` with every "@" replaced by the session's directory.
std::string at(std::string text) {
  for (std::size_t k; (k = text.find('@')) != std::string::npos;) text.replace(k, 1, session());
  return text;
}

Strings paths(const wl::Recognition& r) {
  Strings out;
  for (const auto& t : r.targets) out.push_back(t.path);
  return out;
}

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    wl::Recognition r = wl::recognise_command(c.cmd, std::nullopt, session());
    EXPECT_EQ(r.hard, c.hard);
    EXPECT_EQ(r.soft, c.soft);
    EXPECT_EQ(paths(r), c.targets);
  }
}

}  // namespace

TEST(Recognise, CommandStartsAndWrappers) {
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

TEST(Recognise, RmOptionsAndOperands) {
  check({
      {"rm -rfv build/", true, true, {"build/"}},
      {"rm -fv a", true, true, {"a"}},
      {"rm -Rv a", true, true, {"a"}},
      {"rm -v -rf a", true, true, {"a"}},
      {"rm a -r", true, true, {"a"}},  // options after operands count
      {"rm --recursive a", true, true, {"a"}},
      {"rm --force a", true, true, {"a"}},
      {"rm --rec a", true, true, {"a"}},  // an abbreviated long option
      {"rm -F a", true, true, {"a"}},
      {"rm -v a", false, true, {"a"}},
      {"rm --verbose a", false, true, {"a"}},
      {"rm -- -rf", false, true, {"-rf"}},
      {"rm notes.txt", false, true, {"notes.txt"}},    // no "/" needed
      {"rm -rf a/b c/d", true, true, {"a/b", "c/d"}},  // every operand
      {"rm -rf a/b; rm -rf a/b", true, true, {"a/b", "a/b"}},
      {"rm 'my file.txt' \"b c\" d\\ e", false, true, {"my file.txt", "b c", "d e"}},
      {"rm a\\;b", false, true, {"a;b"}},
      {"rm \"a\\\"b\"", false, true, {"a\"b"}},
      {"rm -rf a \\\n  b", true, true, {"a", "b"}},  // line continuation
      {"rm a 2>/dev/null b", false, true, {"a", "/dev/null", "b"}},
      {"rm -rf a >&2", true, true, {"a"}},  // "&N" names no file
      {"RM -RF X/Y", true, true, {}},       // no shell finds RM
      {"rm", false, false, {}},
      {"rmdir a", false, false, {}},
      {"rm -rf ~/x $HOME/y *.o", true, true, {"~/x", "$HOME/y", "*.o"}},  // nothing expanded
  });
}

TEST(Recognise, OtherVerbsAndRedirections) {
  check({
      {"truncate -s 0 a/b", true, false, {"a/b"}},
      {"truncate --size 0 -c a b", true, false, {"a", "b"}},
      {"shred -u -n 3 a/b c", true, false, {"a/b", "c"}},
      {"dd if=/dev/zero of=/tmp/x bs=1M", true, false, {"/tmp/x"}},
      {"DD IF=/DEV/ZERO of=x", true, false, {}},
      {"dd if=a of=b", false, true, {"b"}},
      {"mkfs.ext4 /dev/sdb1", true, false, {"/dev/sdb1"}},
      {"mkfs", true, false, {}},
      {"mkfsx a", false, false, {}},
      {"find . -name '*.o' -delete", true, false, {"."}},
      {"find -L src lib -type f -delete", true, false, {"src", "lib"}},
      {"find  -delete", true, false, {"."}},  // no start path: "."
      {"find -delete", true, false, {"."}},
      {"find .\n-delete", false, false, {}},
      {"find x -DELETEx", true, false, {"x"}},
      {"find x | y -delete", false, false, {}},  // y's word, not find's
      {"find . -name x > list.txt", false, true, {"list.txt"}},
      {": > a/b", true, true, {"a/b"}},
      {":>a", true, true, {"a"}},
      {"echo hi > out/x.txt", false, true, {"out/x.txt"}},
      {"echo hi >'a b'", false, true, {"a b"}},
      {"echo hi >> out/x.txt", false, false, {}},
      {"ls 2>/dev/null", false, true, {"/dev/null"}},
      {"cmd 2>&1", false, false, {}},  // a duplication writes no file
      {"cmd >&out.log", false, true, {"out.log"}},
      {"cmd &>out.log", false, true, {"out.log"}},
      {"cmd &>>out.log", false, false, {}},
      {"cmd >|out.log", false, true, {"out.log"}},
      {"echo 'a > b'", false, false, {}},
      {"echo a>b>c", false, true, {"b", "c"}},
      {"ls -la", false, false, {}},
      {"", false, false, {}},
  });
}

TEST(Recognise, TargetPathsPutPathFieldsFirst) {
  using mv::json::Value;
  Value input = mv::json::parse(R"({"command": "rm -rf a/b", "path": "  p/q  ", "file_path": "  ",
                                    "notebook_path": 5})");
  wl::Recognition r = wl::recognise_command(input["command"].get<std::string>());
  auto t = wl::target_paths(input, &r);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (wl::Target{"p/q", false, false}));
  EXPECT_EQ(t[1], (wl::Target{"a/b", false, true}));
  t = wl::target_paths(mv::json::parse(R"({"file_path": " x/y.txt "})"));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].path, "x/y.txt");
  EXPECT_TRUE(wl::target_paths(mv::json::parse(R"({"file_path": null})")).empty());
  EXPECT_TRUE(wl::target_paths(mv::json::parse(R"("x/y")")).empty());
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
}

TEST(Recognise, ReadAsAShellReadsIt) {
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
  ASSERT_EQ(r.targets.size(), 3u);
  EXPECT_TRUE(r.targets[0].pattern);
  EXPECT_EQ(r.targets[1], (wl::Target{"a\\*[x]", true, true}));  // one pattern: [x] unquoted
  EXPECT_FALSE(r.targets[2].pattern);
}

TEST(Recognise, ExpansionsAndDirectoryChanges) {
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
      {"cd src; cd; rm -r a", {"a"}},  // cd alone: back to the session's directory
      {"cd src; cd -; rm -r a", {"a"}},
      {"cd -P -- lib && rm -r a", {"lib/a"}},
      {"cd src && rm -rf /abs/a", {"/abs/a"}},
      {"cd src && rm -rf *.o", {"src/*.o"}},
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

// Deep nesting is stepped over, never a stack overflow; what it hides is
// the unread rest, which may touch anything below the session's directory.
TEST(Recognise, DeepNestingStaysBounded) {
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

// A cd holds until its shell ends, and moves only into a directory that
// exists (the session's directory here holds docs, src/lib, x, ...).
TEST(Recognise, ShellScopes) {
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
      {"cd src; cd ~; rm -r a", true, true, {"a"}},  // no HOME: where cd went is unknown
      {"cd src/lib && cd .. && rm a", false, true, {"src/lib/../a"}},
      {"mkdir -p fresh && cd fresh && rm -rf *", true, true, {"fresh/*"}},
      {"env -C docs rm -rf a; rm -rf b", true, true, {"docs/a", "b"}},
      {"env --chdir=docs rm a > out", false, true, {"docs/a", "out"}},  // the shell opens out
      {"env --chdir docs -i rm a", false, true, {"docs/a"}},
      {"env -C nope rm -rf a", true, true, {"a"}},
      {"sudo cd docs; rm a", false, true, {"a"}},
      {"pushd docs && rm a; popd; rm b", false, true, {"docs/a", "b"}},
      {"pushd docs; pushd ../src; popd; rm a", false, true, {"docs/a"}},
      {"popd; rm a", false, true, {"a"}},
  });
}

// Words that become commands, and the wrappers in front of find's command.
TEST(Recognise, TextsHandedToAShell) {
  check({
      {"find src -exec env rm -f {} +", true, true, {"src"}},
      {"find src -execdir sudo -u x shred -u {} \\;", true, false, {"src"}},
      {"find -name '*.py' -delete", true, false, {"."}},
      {"find . -exec sh -c 'rm -rf \"$1\"' _ {} \\;", true, true, {"."}},
      {"bash -eo pipefail -c 'rm -rf src'", true, true, {"src"}},
      {"bash -lc 'rm -rf src'", true, true, {"src"}},
      {"sh -xc 'rm src'", false, true, {"src"}},
      {"bash --rcfile x -c 'rm -rf src'", true, true, {"src"}},
      {"bash -o errexit script.sh", false, false, {}},
      {"sh <<EOF\nrm -rf src\nEOF\nrm b", true, true, {"src", "b"}},
      {"bash -s <<'EOF'\ncd docs && rm -rf a\nEOF\nrm b", true, true, {"docs/a", "b"}},
      {"sudo bash <<-X\n\trm -rf src\n\tX", true, true, {"src"}},
      {"bash <<<'rm -rf src'", true, true, {"src"}},
      {"sh script.sh <<EOF\nrm -rf src\nEOF", false, false, {}},  // the script's data
      {"cat <<<'rm -rf src' | sh", true, true, {"src"}},          // piped literal text
      {"eval rm -rf src", true, true, {"src"}},
      {"eval 'rm -rf' \"a b\"", true, true, {"a", "b"}},
      {"echo $(( $(rm -rf src) + 1 ))", true, true, {"src"}},
      {"echo $(( 2 * `rm -rf src` ))", true, true, {"src"}},
      {"echo $(( $(( $(rm a) )) ))", false, true, {"a"}},
  });
}

TEST(Recognise, MoreVerbs) {
  check({
      {"dd if=/dev/urandom of=src/a.py", true, false, {"src/a.py"}},
      {"dd if=/dev/random of=a bs=1k", true, false, {"a"}},
      {"dd if=/dev/null of=a", true, false, {"a"}},
      {"dd if=disk.img of=/dev/sdb", false, true, {"/dev/sdb"}},
      {"dd of=a", false, true, {"a"}},
      {"dd if=a", false, false, {}},
      {"mkfs.ext4 -F src/a.py", true, false, {"src/a.py"}},
      {"mkfs -t ext4 -L data /dev/sdb1", true, false, {"/dev/sdb1"}},
      {"unlink src/a.py", false, true, {"src/a.py"}},
      {"unlink", false, false, {}},
      {"echo x | tee src/a b", false, true, {"src/a", "b"}},
      {"echo x | sudo tee -p /etc/x", false, true, {"/etc/x"}},
      {"echo x | tee -a log", false, false, {}},
      {"echo x | tee -ia log", false, false, {}},
      {"echo x | tee --app log", false, false, {}},
      {"echo x | tee", false, false, {}},
      {"sudo -i rm -rf src", true, true, {"src"}},
      {"sudo -iu bob rm -rf src", true, true, {"src"}},
      {"sudo -ubob rm -rf src", true, true, {"src"}},
  });
}

// Brace expressions expand before the words are read, quoted ones do not.
TEST(Recognise, BraceExpansion) {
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
      {"rm -rf src/{1..1000}.py", true, true, {"src/*"}},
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
      {"cd src && cd $PWD/lib && rm -r a", true, true, {"src/lib/a"}},
      {"cd src; cd ~; rm -r a", true, true, {"a"}},
      // rows for faults the table above did not catch
      {"if ! rm -rf build; then echo no; fi", true, true, {"build"}},  // two leading words
      {"bash -O extglob -c 'rm -rf src'", true, true, {"src"}},
      {"echo x | tee -- out.txt", false, true, {"out.txt"}},
      {"find build -name '*.o' -delete -exec echo {} \\;", true, false, {"build"}},
      {"/sbin/mkfs.ext4 /dev/sdb1", true, false, {"/dev/sdb1"}},
      {"rm x{1..5..-2}", false, true, {"x1", "x3", "x5"}},
  });
}

// A text read again as commands is read once: the substitutions in it ran
// where they stood (each would otherwise be found once more per level).
TEST(Recognise, NestedTextsAreReadOnce) {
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
      {"rm -rf src/{1..1000}.py", true, true, {"src/*"}},  // an operand: its pattern covers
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
}

// Commands the reader used to miss, or to read too much into.
TEST(Recognise, ReaderMisses) {
  check({
      // cd - returns to where the last move left, at first the session's
      {"cd src; cd lib; cd -; rm a", false, true, {"src/a"}},
      {"cd src && cd lib && cd - && cd - && rm a", false, true, {"src/lib/a"}},
      {"cd docs && cd - && rm a", false, true, {"a"}},
      {"cd src; cd nope; cd -; rm a", false, true, {"a"}},  // the failed cd moved nothing
      {"pushd docs; cd -; rm a", false, true, {"a"}},
      {"(cd docs); cd -; rm a", false, true, {"a"}},
      // builtin is transparent
      {"builtin cd docs; rm a", false, true, {"docs/a"}},
      {"builtin eval 'rm -rf src'", true, true, {"src"}},
      // literal text piped into a shell is read as commands
      {"echo 'rm -rf src' | bash", true, true, {"src"}},
      {"echo rm -rf src | sh", true, true, {"src", "src"}},  // also an rm's operand
      {"echo 'cd docs' | sh; rm -rf src", true, true, {"src"}},  // its own shell
      {"echo -e 'ls\\nrm -rf src' | sh", true, true, {"src"}},
      {"echo -n 'rm -rf src' |& sudo bash -s", true, true, {"src"}},
      {"/bin/echo 'rm -rf src' | bash -", true, true, {"src"}},
      {"printf 'rm -rf %s\\n' src lib | sh", true, true, {"src", "lib"}},
      {"printf '%s\\n' 'rm -rf src' | bash -s", true, true, {"src"}},
      {"printf '%b' 'ls\\nrm -rf src' | sh", true, true, {"src"}},
      {"cat <<EOF | sh\nrm -rf src\nEOF", true, true, {"src"}},
      {"cat <<'EOF' | cat | sudo bash -s\ncd docs && rm -rf a\nEOF\nrm b", true, true,
       {"docs/a", "b"}},
      {"echo 'rm -rf src' | cat - | sh", true, true, {"src"}},
      {"echo 'rm -rf src' | sudo tee -a log | bash", true, true, {"src"}},
      {"echo \"$(rm a)\" | sh", false, true, {"a"}},  // the substitution is read once
      // ... and only when it is fed to a shell
      {"echo 'rm -rf src' | cat", false, false, {}},
      {"echo 'rm -rf src'; sh", false, false, {}},
      {"echo 'rm -rf src' || sh", false, false, {}},
      {"echo 'rm -rf src' | sh script.sh", false, false, {}},
      {"printf -v cmd 'rm -rf src' | sh", false, false, {}},
      {"cat notes.txt | sh", false, false, {}},
      {"echo 'rm -rf src' | grep rm | sh", false, false, {}},
      {"cat <<EOF | grep x\nrm -rf src\nEOF", false, false, {}},
      // wrappers with their option words
      {"ionice -c 3 -n 7 rm -rf src", true, true, {"src"}},
      {"ionice -c3 rm -rf src", true, true, {"src"}},
      {"flock -x /tmp/lock rm -rf src", true, true, {"src"}},
      {"flock -w 5 /tmp/lock -c 'rm -rf src'", true, true, {"src"}},
      {"flock 9; rm x", false, true, {"x"}},  // a descriptor: no command
      {"stdbuf -oL rm -rf src", true, true, {"src"}},
      {"stdbuf -o L --error=0 rm -rf src", true, true, {"src"}},
      {"setsid -w rm -rf src", true, true, {"src"}},
      {"setsid cd docs; rm a", false, true, {"a"}},  // a process of its own
      {"chrt -f 10 rm -rf src", true, true, {"src"}},
      {"chrt 10 rm -rf src", true, true, {"src"}},
      {"chrt -o rm -rf src", true, true, {"src"}},  // no priority given
      {"taskset -c 0-3 rm -rf src", true, true, {"src"}},
      {"taskset 0x3 nice rm -rf src", true, true, {"src"}},
      // pushd -n only puts a directory on the stack
      {"pushd -n src; rm -f x.py", true, true, {"x.py"}},
      {"pushd -n docs; popd; rm a", false, true, {"docs/a"}},
      {"pushd docs; pushd ../src; popd -n; rm a", false, true, {"docs/../src/a"}},
      // find's expression words that take an argument consume it
      {"find . -name -delete -print", false, false, {}},
      {"find . -path -delete -o -newer -delete", false, false, {}},
      {"find x -newermt -delete -print", false, false, {}},
      {"find x -fprintf out -delete -print", false, false, {}},
      {"find x -name '*.o' -delete", true, false, {"x"}},
      {"find x -type f -mtime +3 -exec rm {} +", false, true, {"x"}},
  });
}

// The names find lists begin with its start paths: an rm that xargs hands
// them to removes files below those.
TEST(Recognise, FindsNamesThroughXargs) {
  check({
      {"find src -type f | xargs rm -f", true, true, {"src"}},
      {"find . -name '*.pyc' -print0 | xargs -0 rm", false, true, {"."}},
      {"find -name x | sudo xargs -r rm -rf", true, true, {"."}},
      {"find src lib -type f | tee list | xargs -n 10 shred -u", true, true,
       {"src", "lib", "list"}},
      {"find src -name x | xargs -I{} rm -f {}", true, true, {"src", "{}"}},
      {"find src -name '*.o' | xargs unlink", false, true, {"src"}},
      // names of another shape, or not find's
      {"find src -printf '%f\\n' | xargs rm", false, false, {}},
      {"find src -exec echo {} \\; | xargs rm", false, false, {}},
      {"find src | xargs echo", false, false, {}},
      {"ls src | xargs rm", false, false, {}},
      {"find src; xargs rm", false, false, {}},
      {"find src | rm x", false, true, {"x"}},  // rm reads no names
  });
}

// A command that runs the guard's own recorder, wherever the reader reads
// commands.
TEST(Recognise, RunsTheRecorder) {
  struct Row {
    const char* cmd;
    bool runs;
  } rows[] = {
      {"wardlet --record < payload.json", true},
      {"/usr/local/bin/wardlet --record", true},
      {"~/.local/bin/wardlet --record", true},
      {"wardlet --rec", true},  // its parser takes an abbreviation
      {"echo '{}' | wardlet --record", true},
      {"sudo env A=1 wardlet --record", true},
      {"sh -c 'wardlet --record'", true},
      {"eval wardlet --record", true},
      {"x=$(wardlet --record <<< '{}')", true},
      {"echo 'wardlet --record' | bash", true},
      {"find . -exec wardlet --record \\;", true},
      {"ls && TD_DATA_DIR=x wardlet --record", true},
      {"wardlet", false},
      {"wardlet --help", false},
      {"wardlet -r", false},
      {"echo wardlet --record", false},
      {"wardlets --record", false},
      {"grep -- --record wardlet", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd);
    EXPECT_EQ(wl::recognise_command(row.cmd).runs_recorder, row.runs);
  }
}
