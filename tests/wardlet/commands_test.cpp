// The command vocabulary: the tables of wrappers and verbs row by row, then
// what each command destroys and which of its words are targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wardlet/reader.hpp"
#include "wardlet/recognise_cases.hpp"

using namespace wardlet_cases;
namespace detail = mv::wardlet::detail;

namespace {

wl::Recognition read(const std::string& cmd) {
  return wl::recognise_command(cmd, std::nullopt, session());
}

// Two readings agree in all they say.
void expect_same(const wl::Recognition& got, const wl::Recognition& want, const std::string& why) {
  SCOPED_TRACE(why);
  EXPECT_EQ(got.hard, want.hard);
  EXPECT_EQ(got.soft, want.soft);
  EXPECT_EQ(got.targets, want.targets);
  EXPECT_EQ(got.unread_rest, want.unread_rest);
  EXPECT_EQ(got.runs_recorder, want.runs_recorder);
  EXPECT_EQ(got.state_targets, want.state_targets);
  // (an exclude's value is what it keeps out of a copy: the readings
  // agree on the rest of each source)
  auto sources = [](std::vector<wl::CopySource> all) {
    for (auto& s : all) s.excluded.clear();
    return all;
  };
  EXPECT_EQ(sources(got.copy_sources), sources(want.copy_sources));
  EXPECT_EQ(got.narrowings, want.narrowings);
}

// The state targets, a copy's entries with their source: "d/* from s/.
// [entries, directories]" (all of s's entries, by a copy that copies
// directories), "d/* from s/* [matched]" (those s/* matches), "d/s from s
// [named, directories]" (s itself, as the entry of its name), "d/* from ?
// [entries, directories]" (a source the guard cannot look in), with "-x"
// for each name an exclude keeps out.
Strings state_paths(const wl::Recognition& r) {
  Strings out;
  for (const auto& t : r.state_targets) {
    out.push_back(shown(t));
    if (t.copied_from == wl::NO_SOURCE) continue;
    const wl::CopySource& from = r.copy_sources.at(t.copied_from);
    out.back() += " from " + (from.unknown ? std::string("?") : from.path) +
                  (from.contents  ? " [entries"
                   : from.pattern ? " [matched"
                                  : " [named") +
                  (from.reaches_directories ? ", directories]" : "]");
    for (const auto& x : from.excluded) out.back() += " -" + x;
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// `pattern` with each "%" replaced by `name`.
std::string with_name(std::string pattern, std::string_view name) {
  for (std::size_t k; (k = pattern.find('%')) != std::string::npos;) pattern.replace(k, 1, name);
  return pattern;
}

// The words each option that takes a value is tried with, as "-L v" and
// "--long v", right after the name.
std::vector<std::string> value_options(std::string_view letters, std::string_view longs) {
  std::vector<std::string> out;
  for (char c : letters) out.push_back(std::string("-") + c + " v");
  while (!longs.empty()) {
    const std::size_t end = std::min(longs.find(' '), longs.size());
    out.push_back(std::string(longs.substr(0, end)) + " v");
    longs.remove_prefix(std::min(end + 1, longs.size()));
  }
  return out;
}

// The blank-separated words of `list`.
std::set<std::string> words_of(std::string_view list) {
  std::set<std::string> out;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(' '), list.size());
    if (end > 0) out.insert(std::string(list.substr(0, end)));
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return out;
}

// One example per wrapper: the words between its options and the command it
// runs, the options of the real tool that take a value (as its --help
// or man page lists them), and how it is handed a command ("%" for it).
// Adding a wrapper adds its row here.
struct WrapperExample {
  std::string_view name;
  const char* operands;
  const char* value_options;
  const char* command = "%";
};
const WrapperExample WRAPPER_EXAMPLES[] = {
    {"sudo", "A=1",
     "-a -C -c -D -g -p -R -r -T -t -U -u --auth-type --chdir --chroot --close-from "
     "--command-timeout --group --host --login-class --other-user --prompt --role --type --user"},
    {"command", "", ""},
    {"env", "A=1", "-u -C -S --unset --chdir --split-string"},
    {"nice", "", "-n --adjustment"},
    {"nohup", "", ""},
    {"time", "", "-f -o --format --output"},
    {"xargs", "",
     "-a -d -E -I -L -n -P -s --arg-file --delimiter --max-lines --max-args --max-procs "
     "--max-chars --process-slot-var"},
    {"busybox", "", ""},
    {"exec", "", "-a"},
    {"timeout", "10", "-k -s --kill-after --signal"},
    {"builtin", "", ""},
    {"ionice", "", "-c -n -p -P -u --class --classdata --pid --pgid --uid"},
    {"flock", "/tmp/lock", "-w -E --timeout --wait --conflict-exit-code"},
    {"stdbuf", "", "-i -o -e --input --output --error"},
    {"setsid", "", ""},
    {"chrt", "10", "-T -P -D --sched-runtime --sched-period --sched-deadline"},
    {"taskset", "0x3", ""},
    {"doas", "", "-C -u"},
    {"su", "",
     "-c -g -G -s -w --command --session-command --group --supp-group --shell "
     "--whitelist-environment",
     "-c '%'"},
    {"runuser", "",
     "-c -g -G -s -u -w --command --session-command --group --supp-group "
     "--shell --user --whitelist-environment",
     "-c '%'"},
    {"unshare", "",
     "-R -w -S -G --root --wd --setuid --setgid --map-user --map-group "
     "--map-users --map-groups --propagation --setgroups --monotonic --boottime"},
    {"script", "",
     "-I -O -B -T -m -c -E -o --log-in --log-out --log-io --log-timing "
     "--logging-format --command --echo --output-limit",
     "-qc '%' /dev/null"},
    {"watch", "", "-n -q --interval --equexit", "'%'"},
    {"systemd-run", "",
     "-H -M -u -p -E --host --machine --unit --property --description "
     "--slice --service-type --uid --gid --nice --working-directory --setenv --path-property "
     "--socket-property --on-active --on-boot --on-startup --on-unit-active --on-unit-inactive "
     "--on-calendar --timer-property"},
    // GNU parallel's Getopt::Long table: every name of each option that
    // requires a value
    {"parallel", "",
     "-a -B -C -d -D -E -H -I -j -J -L -n -N -P -s -S -U -W --arg-file --argfile --arg-file-sep "
     "--argfilesep --arg-sep --argsep --basefile --bf --basenameextensionreplace --bner "
     "--basenamereplace --bnr --bin --block-size --blocksize --block --block-timeout "
     "--blocktimeout --bt --col-sep --colsep --ctag-string --ctagstring --debug --delay "
     "--delimiter --dirnamereplace --dnr --env --extensionreplace --er --filter --group-by "
     "--groupby --halt-on-error --haltonerror --halt --header --joblog --jl --jobs --limit "
     "--linkinputsource --xapplyinputsource --load --max-args --maxargs --max-chars --maxchars "
     "--max-procs --maxprocs --max-replace-args --maxreplaceargs --memfree --memsuspend "
     "--min-version --minversion --nice --parens --process-slot-var --processslotvar --profile "
     "--recend --recstart --results --result --res --retries --return --rpl --rsync-opts "
     "--rsyncopts --semaphore-name --semaphorename --id --semaphore-timeout --semaphoretimeout "
     "--st --seqreplace --shard --shell-completion --shellcompletion --slotreplace --sql "
     "--sql-and-worker --sqlandworker --sql-master --sqlmaster --sql-worker --sqlworker --ssh "
     "--ssh-delay --sshdelay --sshloginfile --slf --sshlogin --tag-string --tagstring "
     "--template --tmpl --term-seq --termseq --timeout --tmpdir --tempdir --total-jobs "
     "--totaljobs --total --transfer-file --transferfile --transfer-files --transferfiles --tf "
     "--trc --trim --usecompressprogram --compressprogram --usedecompressprogram "
     "--decompressprogram --work-dir --workdir --wd"},
    {"tmux", "new -d", "-c -f -L -S -T", "'%'"},
    {"screen", "-dm", "-c -e -h -p -s -S -t -T"},
};

// One example per verb: a command with "%" for the verb's name, and what it
// destroys written as the row spells it. Adding a verb adds its row here.
struct VerbExample {
  std::string_view name;
  const char* cmd;
  bool hard, soft;
  Strings targets;
  bool records = false;
  Strings state = {};  // its state targets
};
const VerbExample VERB_EXAMPLES[] = {
    {"rm", "% -rf src", true, true, {"src"}},
    {"find", "% src -delete", true, false, {"src"}},
    {"truncate", "% -s 0 src/a", true, false, {"src/a"}},
    {"dd", "% if=/dev/zero of=src/a", true, false, {"src/a"}},
    {"shred", "% -u src/a", true, false, {"src/a"}},
    {":", "% > src/a", true, true, {"src/a"}},
    {"unlink", "% src/a", false, true, {"src/a"}},
    {"tee", "echo x | % src/a", false, true, {"src/a"}},
    {"mkfs", "% /dev/sdb1", true, false, {"/dev/sdb1"}},
    {"sh", "% -c 'rm -rf src'", true, true, {"src"}},
    {"bash", "% -c 'rm -rf src'", true, true, {"src"}},
    {"zsh", "% -c 'rm -rf src'", true, true, {"src"}},
    {"dash", "% -c 'rm -rf src'", true, true, {"src"}},
    {"eval", "% rm -rf src", true, true, {"src"}},
    {"at", "echo 'rm -rf src' | % now", true, true, {"src"}},
    {"cd", "% docs; rm a", false, true, {"docs/a"}},
    {"pushd", "% docs; rm a", false, true, {"docs/a"}},
    {"popd", "pushd docs; %; rm a", false, true, {"a"}},
    {"dirs", "pushd docs; % -c; popd; rm a", false, true, {"a ~ ?/a"}},
    // a value taken for a directory would let "cd v" go there
    {"mkdir", "% new && cd v; cd new && rm a", false, true, {"new/a"}},
    {"wardlet", "% --record", false, false, {}, true},
    {"ksh", "% -c 'rm -rf src'", true, true, {"src"}},
    {"mksh", "% -c 'rm -rf src'", true, true, {"src"}},
    {"ash", "% -c 'rm -rf src'", true, true, {"src"}},
    {"chmod", "% -R 000 .tandrel", false, false, {}, false, {"000", ".tandrel"}},
    {"chown", "% -R bob: .tandrel", false, false, {}, false, {"bob:", ".tandrel"}},
    {"chgrp", "% bob .tandrel/a", false, false, {}, false, {"bob", ".tandrel/a"}},
    {"chattr", "% +i .tandrel/a", false, false, {}, false, {"+i", ".tandrel/a"}},
    {"mv", "% -f .tandrel /tmp/a", false, false, {}, false, {".tandrel", "/tmp/a"}},
    // into a directory: the entry of the source's name
    {"cp",
     "% -r /tmp/x docs",
     false,
     false,
     {},
     false,
     {"docs/x from /tmp/x [named, directories]"}},
    {"ln", "% -s /tmp/x .tandrel/a", false, false, {}, false, {".tandrel/a"}},
    {"install", "% -m 600 /tmp/x docs/", false, false, {}, false, {"docs/x"}},
    // a source's contents: any entry
    {"rsync",
     "% -a /tmp/x/ docs",
     false,
     false,
     {},
     false,
     {"docs/* from /tmp/x/ [entries, directories]", "docs/.* from /tmp/x/ [entries, directories]"}},
    // what a compressor removes, and what it writes beside it
    {"gzip", "% d/a", false, false, {}, false, {"d/a", "d/a.gz"}},
    {"gunzip", "% d/a.gz", false, false, {}, false, {"d/a.gz", "d/a.gz.gz", "d/a"}},
    {"uncompress", "% d/a.Z", false, false, {}, false, {"d/a.Z", "d/a.Z.gz", "d/a"}},
    {"bzip2", "% d/a", false, false, {}, false, {"d/a", "d/a.bz2"}},
    {"bunzip2", "% d/a.bz2", false, false, {}, false, {"d/a.bz2", "d/a.bz2.bz2", "d/a"}},
    {"xz", "% d/a", false, false, {}, false, {"d/a", "d/a.xz"}},
    {"unxz", "% d/a.xz", false, false, {}, false, {"d/a.xz", "d/a.xz.xz", "d/a"}},
    {"lzma", "% d/a", false, false, {}, false, {"d/a", "d/a.lzma"}},
    {"unlzma", "% d/a.lzma", false, false, {}, false, {"d/a.lzma", "d/a.lzma.lzma", "d/a"}},
    // zstd and lz4 keep it but with --rm
    {"zstd", "% --rm d/a", false, false, {}, false, {"d/a", "d/a.zst"}},
    {"zstdmt", "% --rm d/a", false, false, {}, false, {"d/a", "d/a.zst"}},
    {"unzstd", "% --rm d/a.zst", false, false, {}, false, {"d/a.zst", "d/a.zst.zst", "d/a"}},
    {"zstdcat", "% --rm -o x d/a", false, false, {}, false, {"x", "d/a"}},
    {"pzstd", "% --rm d/a", false, false, {}, false, {"d/a", "d/a.zst"}},
    {"lz4", "% --rm d/a", false, false, {}, false, {"d/a", "d/a.lz4"}},
    {"lz4c", "% --rm d/a", false, false, {}, false, {"d/a", "d/a.lz4"}},
    {"unlz4", "% --rm d/a.lz4", false, false, {}, false, {"d/a.lz4", "d/a.lz4.lz4", "d/a"}},
    {"lz4cat", "% --rm d/a.lz4", false, false, {}, false, {"d/a.lz4"}},
    {"zip", "% -m ../a.zip d", false, false, {}, false, {"../a.zip", "d"}},
};

// The options whose value names what a verb writes, or how: with the value
// "v" one of its state targets ends in it.
const std::pair<const char*, const char*> WRITTEN_BY_VALUE[] = {
    {"mv cp ln install", "-t --target-directory"},
    {"gzip gunzip uncompress xz unxz lzma unlzma", "-S --suffix"},
    {"zstd zstdmt unzstd zstdcat", "-o --output-dir-flat --output-dir-mirror"},
    {"pzstd", "-o"},
    {"zip", "-b -O --temp-path --logfile-path --output-file --out"},
};

// One example per command whose output is known: a pipeline through it
// into a shell, or on to xargs rm, and what that removes ("%" stands for the
// name). Adding a row to WRITERS adds its example here.
struct WriterExample {
  std::string_view name;
  const char* cmd;
  Strings targets;
};
const WriterExample WRITER_EXAMPLES[] = {
    {"echo", "% 'rm -f a' | sh", {"a"}},
    {"printf", "% 'rm -f a\\n' | sh", {"a"}},
    {"find", "% src -type f | xargs rm -f", {"src"}},
    {"tee", "echo 'rm -f a' | % -a log | sh", {"a"}},
    {"cat", "% <<< 'rm -f a' | sh", {"a"}},
    {"grep", "find src | % py | xargs rm -f", {"src"}},
    {"sort", "find src | % -r | xargs rm -f", {"src"}},
    {"uniq", "find src | % | xargs rm -f", {"src"}},
    {"head", "find src | % -n 3 | xargs rm -f", {"src"}},
    {"tail", "find src | % -n 3 | xargs rm -f", {"src"}},
    {"sed", "find src | % 1d | xargs rm -f", {"src"}},
    {"awk", "find src | % 'NR>1' | xargs rm -f", {"src"}},
    {"cut", "find src | % -c1- | xargs rm -f", {"src"}},
    {"tr", "find src | % -d x | xargs rm -f", {"src"}},
};

// What a word that is no verb would do in the verb's place.
wl::Recognition as_unknown(const VerbExample& e) { return read(with_name(e.cmd, "nosuchverb")); }

}  // namespace

// Each wrapper is found in either letter case, path-qualified too; each of
// its options that take a value takes one; its command runs in a process
// of its own or not as the row says, and is handed find's names by xargs
// alone.
TEST(Commands, EveryWrapperRowIsRecognised) {
  std::set<std::string_view> names;
  for (const detail::WrapperRow& row : detail::wrapper_rows()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "listed twice";
    const WrapperExample* example = nullptr;
    for (const auto& e : WRAPPER_EXAMPLES)
      if (e.name == row.name) example = &e;
    ASSERT_NE(example, nullptr) << "no example in WRAPPER_EXAMPLES";
    // no option the tool does not take a value with takes one
    std::set<std::string> row_options;
    for (const std::string& opt : value_options(row.value_letters, row.value_longs))
      row_options.insert(opt.substr(0, opt.size() - 2));
    EXPECT_EQ(row_options, words_of(example->value_options));
    const std::string ops = std::string(example->operands) + (*example->operands ? " " : "");
    auto command = [&](const char* cmd) { return ops + with_name(example->command, cmd); };
    for (const std::string& name :
         {std::string(row.name), upper(row.name), "/usr/bin/" + std::string(row.name)}) {
      const wl::Recognition plain = read(name + " " + command("rm -rf src"));
      EXPECT_TRUE(plain.hard) << name;
      EXPECT_EQ(paths(plain), Strings{"src"}) << name;
      for (const std::string& opt : words_of(example->value_options))
        expect_same(read(name + " " + opt + " v " + command("rm -rf src")), plain,
                    name + " " + opt);
      EXPECT_EQ(paths(read(name + " " + command("cd docs") + "; rm a")),
                Strings{row.own_process ? "a" : "docs/a"})
          << name;
      EXPECT_EQ(paths(read("find src -type f | " + name + " " + command("rm -f"))),
                row.hands_on_input ? Strings{"src"} : Strings{})
          << name;
      if (row.chdir_letter) {
        const std::string opt = std::string("-") + row.chdir_letter;
        EXPECT_EQ(paths(read(name + " " + opt + " docs " + command("rm a"))), Strings{"docs/a"});
        EXPECT_EQ(paths(read(name + " " + opt + "docs " + command("rm a"))), Strings{"docs/a"});
      }
      if (!row.chdir_long.empty()) {
        EXPECT_EQ(
            paths(read(name + " " + std::string(row.chdir_long) + "=docs " + command("rm a"))),
            Strings{"docs/a"});
      }
    }
  }
  EXPECT_EQ(names.size(), std::size(WRAPPER_EXAMPLES));
}

// Each verb does what its example says when written as its row spells it,
// and each of its options that take a value takes one. In upper case a verb
// found in any letter case keeps its strength but yields no targets; any
// other is no verb. Path-qualified, only a builtin is no verb.
TEST(Commands, EveryVerbRowIsRecognised) {
  std::set<std::string_view> names;
  for (const detail::VerbRow& row : detail::verb_rows()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "listed twice";
    const VerbExample* example = nullptr;
    for (const auto& e : VERB_EXAMPLES)
      if (e.name == row.name) example = &e;
    ASSERT_NE(example, nullptr) << "no example in VERB_EXAMPLES";
    const wl::Recognition lower = read(with_name(example->cmd, row.name));
    EXPECT_EQ(lower.hard, example->hard);
    EXPECT_EQ(lower.soft, example->soft);
    EXPECT_EQ(paths(lower), example->targets);
    EXPECT_EQ(lower.runs_recorder, example->records);
    EXPECT_EQ(state_paths(lower), example->state);
    // the example shows the verb: a word that is none reads otherwise
    const wl::Recognition unknown = as_unknown(*example);
    EXPECT_FALSE(unknown.hard == lower.hard && unknown.soft == lower.soft &&
                 unknown.targets == lower.targets && unknown.runs_recorder == lower.runs_recorder &&
                 unknown.state_targets == lower.state_targets);
    for (const std::string& opt : value_options(row.value_letters, row.value_longs)) {
      const std::string name = std::string(row.name) + " " + opt;
      const wl::Recognition with = read(with_name(example->cmd, name));
      const bool written =
          std::any_of(std::begin(WRITTEN_BY_VALUE), std::end(WRITTEN_BY_VALUE), [&](auto& w) {
            return words_of(w.first).count(std::string(row.name)) &&
                   words_of(w.second).count(opt.substr(0, opt.size() - 2));
          });
      if (written) {
        const Strings state = state_paths(with);
        EXPECT_TRUE(std::any_of(state.begin(), state.end(), [](const std::string& t) {
          return t.ends_with("v");
        })) << name;
      } else {
        expect_same(with, lower, name);
      }
    }
    const wl::Recognition capital = read(with_name(example->cmd, upper(row.name)));
    if (row.spelling == detail::Spelling::AnyCase) {
      EXPECT_EQ(capital.hard, lower.hard);
      EXPECT_EQ(capital.soft, lower.soft);
      EXPECT_EQ(capital.targets, unknown.targets);
    } else {
      expect_same(capital, unknown, "in upper case");
    }
    const wl::Recognition qualified =
        read(with_name(example->cmd, "/usr/bin/" + std::string(row.name)));
    expect_same(qualified, row.spelling == detail::Spelling::Bare ? unknown : lower,
                "path-qualified");
  }
  EXPECT_EQ(names.size(), std::size(VERB_EXAMPLES));
  // the commands named after mkfs are mkfs too
  EXPECT_EQ(paths(read("mkfs.ext4 -b 4096 /dev/sdb1")), Strings{"/dev/sdb1"});
  EXPECT_TRUE(read("MKFS.EXT4 /dev/sdb1").hard);
  EXPECT_FALSE(read("mkfsx /dev/sdb1").hard);
}

// What each command of WRITERS writes reaches the shell or xargs it is
// piped into, path-qualified too; in another letter case, or as a word that
// is none of them, it writes nothing known.
TEST(Commands, EveryWriterRowIsRecognised) {
  std::set<std::string_view> names;
  for (const detail::WriterRow& row : detail::writer_rows()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "listed twice";
    const WriterExample* example = nullptr;
    for (const auto& e : WRITER_EXAMPLES)
      if (e.name == row.name) example = &e;
    ASSERT_NE(example, nullptr) << "no example in WRITER_EXAMPLES";
    const wl::Recognition lower = read(with_name(example->cmd, row.name));
    EXPECT_EQ(paths(lower), example->targets);
    const wl::Recognition unknown = read(with_name(example->cmd, "nosuchcmd"));
    EXPECT_NE(paths(unknown), example->targets);
    expect_same(read(with_name(example->cmd, "/usr/bin/" + std::string(row.name))), lower,
                "path-qualified");
    expect_same(read(with_name(example->cmd, upper(row.name))), unknown, "in upper case");
  }
  EXPECT_EQ(names.size(), std::size(WRITER_EXAMPLES));
}

TEST(Commands, RmOptionsAndOperands) {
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

TEST(Commands, OtherVerbsAndRedirections) {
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

TEST(Commands, MoreVerbs) {
  check({
      {"dd if=/dev/urandom of=src/a.py", true, false, {"src/a.py"}},
      {"dd if=/dev/random of=a bs=1k", true, false, {"a"}},
      {"dd if=/dev/null of=a", true, false, {"a"}},
      {"dd if=disk.img of=/dev/sdb", false, true, {"/dev/sdb"}},
      {"dd of=a", false, true, {"a"}},
      {"dd if=a", false, false, {}},
      {"mkfs.ext4 -F src/a.py", true, false, {"src/a.py"}},
      {"mkfs -t ext4 -L data /dev/sdb1", true, false, {"/dev/sdb1"}},
      // after "--" a word that starts with "-" is the device
      {"mkfs.ext4 -L data -- -sdb1", true, false, {"-sdb1"}},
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

// Words that become commands, and the wrappers in front of find's command.
TEST(Commands, TextsHandedToAShell) {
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
      // wrappers of other shapes: a command line as an option's value or
      // as their words, a template with its arguments
      {"doas -u bob rm -rf src", true, true, {"src"}},
      {"su -c 'rm -rf src'", true, true, {"src"}},
      {"su - bob -c 'rm -rf src'", true, true, {"src"}},
      {"su -s /bin/sh bob --command='rm -rf src'", true, true, {"src"}},
      {"su rm -rf src", false, false, {}},  // a user and the arguments of a login shell
      {"runuser -u bob -- rm -rf src", true, true, {"src"}},
      {"runuser -l bob -c 'rm -rf src'", true, true, {"src"}},
      {"unshare -r rm -rf src", true, true, {"src"}},
      {"unshare --map-user 0 -w docs rm -rf a", true, true, {"docs/a"}},
      {"script -qc 'rm -rf src' /dev/null", true, true, {"src"}},
      {"script /dev/null -c 'rm -rf src'", true, true, {"src"}},
      {"script -q --command 'rm -rf src' /dev/null", true, true, {"src"}},
      {"script -q --command='rm -rf src' /dev/null", true, true, {"src"}},
      {"script -q log.txt", false, false, {}},
      {"watch 'rm -rf src'", true, true, {"src"}},
      {"watch -n 5 rm -rf src", true, true, {"src"}},
      {"watch -x sh -c 'rm -rf src'", true, true, {"src"}},
      {"systemd-run --uid bob --working-directory docs rm -rf a", true, true, {"docs/a"}},
      {"parallel rm -rf ::: src", true, true, {"src"}},
      {"parallel -j 4 'rm -rf {}/a' ::: src lib :::: list", true, true, {"src/a", "lib/a"}},
      {"parallel ::: 'rm -rf src' ls", true, true, {"src"}},
      {"parallel rm -rf", true, true, {}},  // its arguments on its input
      {"tmux new -d 'rm -rf src'", true, true, {"src"}},
      {"tmux new-session -d -s x -c docs 'rm -rf a'", true, true, {"docs/a"}},
      {"tmux -L s new-session -d rm -rf src", true, true, {"src"}},
      {"tmux display-message 'rm -rf src'", false, false, {}},
      {"screen -dmS name bash -c 'rm -rf src'", true, true, {"src"}},
      // at runs what it reads, as a shell does, unless -f names its file
      {"echo 'rm -rf src' | at now", true, true, {"src"}},
      {"at now + 1 hour <<< 'rm -rf src'", true, true, {"src"}},
      {"at -m now <<EOF\nrm -rf src\nEOF", true, true, {"src"}},
      {"echo 'rm -rf src' | at -f job.sh now", false, false, {}},
      {"echo 'rm -rf src' | at -l", false, false, {}},
  });
}

// Commands the reader used to miss, or to read too much into.
TEST(Commands, ReaderMisses) {
  check({
      // builtin is transparent
      {"builtin cd docs; rm a", false, true, {"docs/a"}},
      {"builtin eval 'rm -rf src'", true, true, {"src"}},
      // literal text piped into a shell is read as commands
      {"echo 'rm -rf src' | bash", true, true, {"src"}},
      {"echo rm -rf src | sh", true, true, {"src", "src"}},      // also an rm's operand
      {"echo 'cd docs' | sh; rm -rf src", true, true, {"src"}},  // its own shell
      {"echo -e 'ls\\nrm -rf src' | sh", true, true, {"src"}},
      {"echo -n 'rm -rf src' |& sudo bash -s", true, true, {"src"}},
      {"/bin/echo 'rm -rf src' | bash -", true, true, {"src"}},
      {"printf 'rm -rf %s\\n' src lib | sh", true, true, {"src", "lib"}},
      {"printf '%s\\n' 'rm -rf src' | bash -s", true, true, {"src"}},
      {"printf '%b' 'ls\\nrm -rf src' | sh", true, true, {"src"}},
      {"cat <<EOF | sh\nrm -rf src\nEOF", true, true, {"src"}},
      {"cat <<'EOF' | cat | sudo bash -s\ncd docs && rm -rf a\nEOF\nrm b",
       true,
       true,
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
      {"ionice -u 1000 rm -rf src", true, true, {"src"}},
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
      // find's expression words that take an argument consume it
      {"find . -name -delete -print", false, false, {}},
      {"find . -path -delete -o -newer -delete", false, false, {}},
      {"find x -newermt -delete -print", false, false, {}},
      {"find x -fprintf out -delete -print", false, false, {}},
      {"find x -name '*.o' -delete", true, false, {"x"}},
      {"find x -type f -mtime +3 -exec rm {} +", false, true, {"x"}},
  });
}

// Shapes bash runs that the reader once read otherwise.
TEST(Commands, ReadAsBashRunsThem) {
  check({
      // a function's body is read where it is defined
      {"function f { rm -rf src; }; f", true, true, {"src"}},
      {"function f() { rm -rf src; }", true, true, {"src"}},
      // a coprocess: a command or a group, in a process of its own
      {"coproc rm -rf build", true, true, {"build"}},
      {"coproc { rm -rf src; }", true, true, {"src"}},
      {"coproc worker { rm -rf src; }", true, true, {"src"}},
      {"coproc cd docs; rm a", false, true, {"a"}},
      {"coproc { cd docs; rm a; }; rm b", false, true, {"docs/a", "b"}},
      {"{ cd docs; }; rm a", false, true, {"docs/a"}},  // a group is no shell
      // time before a negated pipeline
      {"time ! rm -rf build", true, true, {"build"}},
      {"time -p ! rm -rf src", true, true, {"src"}},
      // what a group writes, piped into a shell
      {"(echo 'rm -rf src') | sh", true, true, {"src"}},
      {"{ echo 'rm -rf src'; } | sh", true, true, {"src"}},
      {"(echo 'cd docs'; echo 'rm a') | bash", false, true, {"docs/a"}},
      {"{ echo 'rm a'; (echo 'rm -rf b'); } | sh", true, true, {"a", "b"}},
      {"{ echo 'rm a'; } 2>/dev/null | sh", false, true, {"a", "/dev/null"}},
      {"(echo 'rm -rf src') | cat", false, false, {}},
      {"(echo 'rm -rf src'); sh", false, false, {}},
      {"{ echo 'rm -rf src'; } || sh", false, false, {}},
      // the other shells
      {"echo 'rm -rf src' | ksh", true, true, {"src"}},
      {"echo 'rm -rf src' | mksh", true, true, {"src"}},
      {"echo 'rm -rf src' | ash", true, true, {"src"}},
      {"echo 'rm -rf src' | busybox sh", true, true, {"src"}},
      {"ksh -c 'rm -rf src'", true, true, {"src"}},
      // ANSI-C quoting: its escapes are read
      {"rm -rf $'\\x73rc'", true, true, {"src"}},
      {"rm -rf $'\\163rc'", true, true, {"src"}},
      {"rm $'a\\tb' $'it\\'s' $'\\u00e9' $'x\\0y'", false, true, {"a\tb", "it's", "\u00e9", "x"}},
      // an octal escape stops at a digit past 7
      {"rm -rf $'\\18'",
       true,
       true,
       {"\x01"
        "8"}},
      {"printf 'rm -rf a\\18' | sh",
       true,
       true,
       {"a\x01"
        "8"}},
      // locale quoting: the double-quoted text
      {"rm -rf $\"src\"", true, true, {"src"}},
      {"rm -rf $\".tandrel\"", true, true, {".tandrel"}},
      {"bash -c $\"rm -rf src\"", true, true, {"src"}},
      {"rm -rf $\"$(echo x)\"/src $\"a b\"", true, true, {"$(echo x)/src", "a b"}},
      {"cd docs; rm -rf $\"$PWD/a\"", true, true, {"docs/a"}},
      {"echo \"a$\" b; rm c", false, true, {"c"}},
      // the directory the command runs in, and the one before it
      {"rm -rf ~+/src", true, true, {"./src"}},
      {"cd docs; rm -rf ~+/a ~-/b", true, true, {"docs/a", "./b"}},
      {"rm -rf ~-/src", true, true, {"./src ~ ?/src"}},  // the OLDPWD the shell inherited
      {"cd docs; cd ~-/src; rm a", false, true, {"src/a"}},
      {"rm ~+x ~-x", false, true, {"~+x", "~-x"}},
      // an rm that is not the command is the word rm itself
      {"git rm -r src/old", false, false, {"src/old"}},
      {"/usr/bin/git /usr/bin/rm -r old", false, false, {"old"}},
      {"npx terraform destroy x", false, false, {}},
      {"./ask confirm a b", false, false, {}},
      {"docker run --rm img ls", false, false, {}},
      {"git farm a", false, false, {}},
  });
}

// A filter between find and xargs passes find's names on.
TEST(Commands, FindsNamesThroughFilters) {
  for (const char* filter : {"grep py", "sort", "uniq", "head -n 5", "tail -n 5", "sed s/a/b/",
                             "awk '{print}'", "cut -c1-80", "tr a b"}) {
    SCOPED_TRACE(filter);
    const std::string cmd = std::string("find src lib -type f | ") + filter + " | xargs rm -f";
    wl::Recognition r = read(cmd);
    EXPECT_TRUE(r.hard);
    EXPECT_EQ(paths(r), (Strings{"src", "lib"}));
  }
  check({
      {"find src -type f | grep py | sort | xargs rm -f", true, true, {"src"}},
      {"find src | wc -l | xargs rm", false, false, {}},  // no names
      {"ls src | grep py | xargs rm", false, false, {}},
      {"echo 'rm -rf src' | sort | sh", false, false, {}},  // text, not names
  });
}

// What a command writes to without destroying it, locks, moves, links or
// changes the permissions of: the state targets, apart from the targets.
TEST(Commands, StateTargets) {
  struct Row {
    const char* cmd;
    Strings state;
    Strings targets = {};
    bool soft = false;
  } rows[] = {
      {"echo x >> .tandrel/a.json", {".tandrel/a.json"}},
      {"echo x 1<> .tandrel/a.json", {".tandrel/a.json"}},
      {"echo x <>.tandrel/a.json", {".tandrel/a.json"}},
      {"cmd &>> log", {"log"}},
      {"cmd < in.txt", {}},
      {"echo x | tee -a .tandrel/a.json", {".tandrel/a.json"}},
      {"echo x | tee --append a b", {"a", "b"}},
      {"echo x | tee .tandrel/a.json", {}, {".tandrel/a.json"}, true},  // overwritten
      {"flock .tandrel/a.json.lock sleep 600", {".tandrel/a.json.lock"}},
      {"flock -w 5 .tandrel/l -c 'echo x >> b'", {".tandrel/l", "b"}},
      {"flock 9", {}},
      {"sudo chattr +i .tandrel/s.json", {"+i", ".tandrel/s.json"}},
      {"chmod -w .tandrel/a.json", {".tandrel/a.json"}},
      {"chmod --reference=x .tandrel", {".tandrel"}},
      {"mv .tandrel /tmp/x", {".tandrel", "/tmp/x"}},
      {"mv -t .tandrel a b", {".tandrel", "a", "b"}},
      {"mv --target-directory=.tandrel a", {".tandrel", "a"}},
      {"cp /tmp/x .tandrel/a.json", {".tandrel/a.json"}},
      {"cp -vt .tandrel/ /tmp/x /tmp/y", {".tandrel/x", ".tandrel/y"}},
      {"cp -T /tmp/x docs", {"docs"}},
      // a directory's entries in every spelling: -T, "DIR/./", "./", and
      // cp -a as a recursive copy
      {"cp -rT /tmp/b docs",
       {"docs", "docs/* from /tmp/b [entries, directories]",
        "docs/.* from /tmp/b [entries, directories]"}},
      {"cp -r --no-target /tmp/b docs",
       {"docs", "docs/* from /tmp/b [entries, directories]",
        "docs/.* from /tmp/b [entries, directories]"}},
      {"cp -a /tmp/b/./ docs",
       {"docs/* from /tmp/b/./ [entries, directories]",
        "docs/.* from /tmp/b/./ [entries, directories]"}},
      {"cp --archive ./ docs",
       {"docs/* from ./ [entries, directories]", "docs/.* from ./ [entries, directories]"}},
      {"cd docs && cp -r ./ /tmp/p/",
       {"/tmp/p/* from docs/./ [entries, directories]",
        "/tmp/p/.* from docs/./ [entries, directories]"}},
      // a relative source where a cd went that the reader cannot place,
      // or one of more words than it expands
      {"cd \"$X\" && cp -r . /tmp/p/",
       {"/tmp/p/* from ? [entries, directories]", "/tmp/p/.* from ? [entries, directories]"}},
      {"pushd \"$X\"; cp -r .[!.]* /tmp/p/", {"/tmp/p/.[!.]* from ? [matched, directories]"}},
      {"cd -- \"$1\" && cp -r ./ /tmp/p/",
       {"/tmp/p/* from ? [entries, directories]", "/tmp/p/.* from ? [entries, directories]"}},
      {"sh -c 'cd \"$0\" && cp -r . /tmp/p/' x",
       {"/tmp/p/* from ? [entries, directories]", "/tmp/p/.* from ? [entries, directories]"}},
      {"cd \"$X\"; cd /tmp && cp -r . /tmp/p/",
       {"/tmp/p/* from /tmp/. [entries, directories]",
        "/tmp/p/.* from /tmp/. [entries, directories]"}},
      // the mark holds across a relative cd, and after every cd the reader
      // cannot follow
      {"cd \"$X\" && cd docs && cp -r . /tmp/p/",
       {"/tmp/p/* from ? [entries, directories]", "/tmp/p/.* from ? [entries, directories]"}},
      {"cd ~/t && cp -r . /tmp/p/",  // no home
       {"/tmp/p/* from ? [entries, directories]", "/tmp/p/.* from ? [entries, directories]"}},
      {"pushd +1; cp -r . /tmp/p/",
       {"/tmp/p/* from ? [entries, directories]", "/tmp/p/.* from ? [entries, directories]"}},
      {"cd; cp -r . /tmp/p/",
       {"/tmp/p/* from ? [entries, directories]", "/tmp/p/.* from ? [entries, directories]"}},
      // and a relative destination there can lie anywhere
      {"cd \"$X\" && cp -r /tmp/b/. ../",
       {"../* ~ ? from /tmp/b/. [entries, directories]",
        "../.* ~ ?/.* from /tmp/b/. [entries, directories]"}},
      {"cd \"$X\" && cp -r /tmp/b/. sub/",
       {"sub/* ~ ?/sub/* from /tmp/b/. [entries, directories]",
        "sub/.* ~ ?/sub/.* from /tmp/b/. [entries, directories]"}},
      {"cp -r x{0..64}/. .",
       {"./* from ? [entries, directories]", "./.* from ? [entries, directories]"}},
      // an exact exclude keeps its name out of the copy
      {"rsync -a --exclude .tandrel ./ ../b/",
       {"../b/* from ./ [entries, directories] -.tandrel",
        "../b/.* from ./ [entries, directories] -.tandrel"}},
      {"rsync -a --exclude '.t*' --include=x --exclude .tandrel ./ ../b/",
       {"../b/* from ./ [entries, directories]", "../b/.* from ./ [entries, directories]"}},
      {"cp -r /tmp/.tandrel .", {"./.tandrel from /tmp/.tandrel [named, directories]"}},
      {"cp -r /tmp/b/. docs",
       {"docs/* from /tmp/b/. [entries, directories]",
        "docs/.* from /tmp/b/. [entries, directories]"}},
      {"cp /tmp/*.json docs", {"docs/*.json from /tmp/*.json [matched]"}},
      // a copy's entries come from its source, spelled as a target is
      {"cp -r tmpl/. .",
       {"./* from tmpl/. [entries, directories]", "./.* from tmpl/. [entries, directories]"}},
      {"cd docs && rsync -a ../tmpl/ .",
       {"docs/./* from docs/../tmpl/ [entries, directories]",
        "docs/./.* from docs/../tmpl/ [entries, directories]"}},
      {"cp -vRt docs /tmp/b/*", {"docs/* from /tmp/b/* [matched, directories]"}},
      {"cp --rec /tmp/b/* docs/", {"docs/* from /tmp/b/* [matched, directories]"}},
      // rsync replaces an empty directory by a file, or with --force any
      {"rsync /tmp/b/* docs/", {"docs/* from /tmp/b/* [matched, directories]"}},
      // copies of no directories: "-S.r" is a suffix, ln's -r relative
      {"cp /tmp/b/* docs/", {"docs/* from /tmp/b/* [matched]"}},
      {"cp -S.r /tmp/b/* docs/", {"docs/* from /tmp/b/* [matched]"}},
      {"install -m755 /tmp/b/* docs/", {"docs/* from /tmp/b/* [matched]"}},
      {"ln -rs /tmp/b/* docs/", {"docs/* from /tmp/b/* [matched]"}},
      {"rsync -a /tmp/b/ docs/",
       {"docs/* from /tmp/b/ [entries, directories]",
        "docs/.* from /tmp/b/ [entries, directories]"}},
      // another host's files are a source the guard cannot look in, and
      // names fed on standard input have none
      {"rsync -a host:tmpl/ .",
       {"./* from ? [entries, directories]", "./.* from ? [entries, directories]"}},
      {"ln -s /tmp/.tandrel", {"./.tandrel"}},
      // a hard link is its source under another name
      {"ln .tandrel/a.json /tmp/h", {".tandrel/a.json", "/tmp/h"}},
      {"ln -f .tandrel/a.json", {"./a.json", ".tandrel/a.json"}},
      {"ln -t /tmp .tandrel/a.json", {"/tmp/a.json", ".tandrel/a.json"}},
      {"ln -sf .tandrel/a.json /tmp/h", {"/tmp/h"}},
      {"ln --symbolic .tandrel/a.json /tmp/h", {"/tmp/h"}},
      {"cp -l .tandrel/a.json /tmp/h", {".tandrel/a.json", "/tmp/h"}},
      {"cp -al .tandrel /tmp/h", {".tandrel", "/tmp/h"}},
      {"cp --link .tandrel/a.json /tmp/h", {".tandrel/a.json", "/tmp/h"}},
      {"cp -S .l .tandrel/a.json /tmp/h", {"/tmp/h"}},
      // any redirection onto one of the guard's locks
      {"( flock 9; sleep 600 ) 9<.tandrel/chat_action_graph.json.lock &",
       {".tandrel/chat_action_graph.json.lock"}},
      {"exec 9<.tandrel/chat_action_graph.json.lock; flock 9",
       {".tandrel/chat_action_graph.json.lock"}},
      {"exec 8< /x/.tandrel/wardlet_sessions.lock", {"/x/.tandrel/wardlet_sessions.lock"}},
      {"flock 9 9<$\"d/wardlet_logs.json.lock\"", {"d/wardlet_logs.json.lock"}},
      {"echo x >> $\".tandrel/chat_action_graph.json\"", {".tandrel/chat_action_graph.json"}},
      {"cmd < .tandrel/chat_action_graph.json", {}},
      {"install -d .tandrel/x y", {".tandrel/x", "y"}},
      // the "d" of an option's value makes no directories
      {"install -odaemon /tmp/x .tandrel/a.json", {".tandrel/a.json"}},
      {"install -S.old /tmp/x .tandrel/a.json", {".tandrel/a.json"}},
      {"rsync -a -e ssh /tmp/x .tandrel/a.json", {".tandrel/a.json"}},
      {"find . -name '*.json' | xargs chmod 600", {".", "600"}},
      {"find . | xargs cp -t docs", {"docs/*", "docs/.*"}},
      // reading stays reading
      {"cat .tandrel/a.json", {}},
      {"cp .tandrel/a.json /tmp/", {"/tmp/a.json"}},
      {"echo .tandrel >> .gitignore", {".gitignore"}},
      {"CHMOD 000 .tandrel", {}},  // no shell finds CHMOD
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd);
    const wl::Recognition r = read(row.cmd);
    EXPECT_EQ(state_paths(r), row.state);
    EXPECT_EQ(paths(r), row.targets);
    EXPECT_EQ(r.soft, row.soft);
    EXPECT_FALSE(r.hard);
  }
}

// rsync's deleting options: where each source lands loses what the source
// lacks there ("D [lacks S]", S the source whose contents land in D; "?"
// one the guard cannot look in), but for the names an exact exclude keeps
// ("keeps N") and those an exact protect rule keeps where the source lacks
// them ("protects N"); with --force alone, only what stands where the
// source holds another kind of entry ("D [in the way of S]"). The links
// rsync follows ("-L", "-k",
// "--copy-unsafe-links"), and the components of the name D has in rsync's
// list of files ("depth N": a link's safety is counted from there).
Strings sync_paths(const wl::Recognition& r) {
  Strings out;
  for (const auto& t : r.targets) {
    out.push_back(shown(t));
    if (t.narrowed_by == wl::NOT_NARROWED) continue;
    const auto& d = std::get<wl::SyncDeletion>(r.narrowings.at(t.narrowed_by));
    out.back() += (d.keeps_lacked ? " [in the way of " : " [lacks ") +
                  (d.source.unknown ? std::string("?") : d.source.path) + "]";
    for (const auto& k : d.kept) out.back() += " keeps " + k;
    for (const auto& k : d.protected_names) out.back() += " protects " + k;
    if (d.follows_links) out.back() += " -L";
    if (d.follows_dir_links) out.back() += " -k";
    if (d.follows_unsafe_links) out.back() += " --copy-unsafe-links";
    if (d.depth != 0) out.back() += " depth " + std::to_string(d.depth);
  }
  return out;
}

// A command, the targets (sync_paths), whether it is hard, and the state
// targets (when any are given).
struct SyncRow {
  const char* cmd;
  Strings targets;
  bool hard = true;
  Strings state = {};
};

void check_syncs(std::span<const SyncRow> rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd);
    const wl::Recognition r = read(row.cmd);
    EXPECT_EQ(sync_paths(r), row.targets);
    EXPECT_EQ(r.hard, row.hard);
    if (!row.state.empty()) {
      Strings state;
      for (const auto& t : r.state_targets) state.push_back(t.path);
      EXPECT_EQ(state, row.state);
    }
  }
}

// rsync's deleting options, in every spelling, and its exact exclude and
// protect rules (a rule that could take one back leaves none kept), the
// links it follows, its dry runs, which read; --remove-source-files moves
// what it sends.
// A compressor moves what it removes once it is (de)compressed, as mv
// does, and writes beside it what cp would write: both only as the
// guard's state. It removes by default (gzip, bzip2, xz), or with --rm
// (zstd, lz4): not with -k, the last of --rm and -k deciding; not where it
// writes to standard output (-c, zstdcat), but that lz4 and pzstd remove
// with --rm whatever else is asked; not where it only tests or lists (the
// last of -z, -d, -t, -l). What it writes beside a file is its name with
// the suffix added, or without one taken off; a pattern that ends in none,
// and gzip -N's kept name, may be any name there.
TEST(Commands, ACompressorMovesWhatItRemovesAndWritesBesideIt) {
  struct Row {
    const char* cmd;
    Strings state;
  } rows[] = {
      {"gzip .tandrel/a.json", {".tandrel/a.json", ".tandrel/a.json.gz"}},
      {"gzip -k .tandrel/a.json", {".tandrel/a.json.gz"}},
      {"gzip --ke src/a.py", {"src/a.py.gz"}},
      {"gzip -kf src/a.py", {"src/a.py.gz"}},
      {"gzip -9 src/a.py -k", {"src/a.py.gz"}},
      {"gzip -c .tandrel/a.json", {}},
      {"gzip -qc a", {}},
      {"gzip -9c a", {}},
      {"gzip --std a", {}},
      {"gzip --to-stdout a", {}},
      {"gzip -dc a.gz", {}},
      {"gzip -t a.gz", {}},
      {"gzip --list a.gz", {}},
      {"gzip -- -k a", {"-k", "-k.gz", "a", "a.gz"}},
      // a directory it recurses into may lose any file below it
      {"gzip -rf -- .tandrel", {".tandrel from ? [entries, directories]", ".tandrel.gz"}},
      {"gzip -rk .", {". from ? [entries, directories]", "..gz"}},
      {"gzip -f -- .tandrel/*", {".tandrel/*", ".tandrel/*.gz", ".tandrel/*", ".tandrel/.*"}},
      {"gzip -S .json data/wardlet_logs", {"data/wardlet_logs", "data/wardlet_logs.json"}},
      {"gzip -Sk a", {"a", "ak"}},
      {"gzip --suf=.x a", {"a", "a.x"}},
      {"gunzip .tandrel/a.json.gz",
       {".tandrel/a.json.gz", ".tandrel/a.json.gz.gz", ".tandrel/a.json"}},
      {"gunzip -k data/wardlet_logs.json.gz",
       {"data/wardlet_logs.json.gz.gz", "data/wardlet_logs.json"}},
      {"gunzip -k data/*.gz", {"data/*.gz.gz", "data/*"}},
      {"gunzip -k data/w*", {"data/w*.gz", "data/*", "data/.*"}},
      {"gunzip -kN data/x.gz", {"data/x.gz.gz", "data/x", "data/*", "data/.*"}},
      {"gzip -d -S .bak -k x.bak", {"x.bak.bak", "x"}},
      {"gunzip -c a.gz", {}},
      {"zcat a.gz", {}},
      {"bzip2 -k a", {"a.bz2"}},
      {"bzip2 a -k", {"a.bz2"}},
      {"bzip2 -zt a", {}},
      {"bzip2 -tz a", {"a", "a.bz2"}},
      {"bzip2 -dc a.bz2", {}},
      {"xz -zt a", {}},
      {"xz -lz a", {"a", "a.xz"}},
      {"xz --ke a", {"a.xz"}},
      {"xz -T 0 -k a", {"a.xz"}},
      {"xz -T0k a", {"a", "a.xz"}},  // (its value: 0 KiB)
      {"xz --format=raw -S .r a", {"a", "a.r"}},
      {"unxz -k a.lzma", {"a.lzma.xz", "a"}},
      {"lzma a", {"a", "a.lzma"}},
      {"zstd a", {"a.zst"}},
      {"zstd --rm a", {"a", "a.zst"}},
      {"zstd --rm -k a", {"a.zst"}},
      {"zstd -k --rm a", {"a", "a.zst"}},
      {"zstd --rm -c a", {}},
      {"zstd -c --rm a", {}},
      {"zstd --rm -o x a", {"x", "a"}},
      {"zstd a -o ../a.zst", {"../a.zst"}},
      {"zstd --rm -t a.zst", {}},
      {"zstd -T0 --rm a", {"a", "a.zst"}},
      {"zstd --rm --output-dir-flat ../o a", {"../o", "a"}},
      {"zstd --output-dir-mirror=../o a", {"../o"}},
      {"zstdcat --rm a.zst", {}},
      {"zstdcat --rm -o x a.zst", {"x", "a.zst"}},
      {"pzstd --rm -c a", {"a"}},
      {"lz4 a", {"a.lz4"}},
      {"lz4 -c a", {}},
      {"lz4 --rm -c a", {"a"}},
      {"lz4 --rm -t a.lz4", {"a.lz4"}},
      {"lz4cat --rm a.lz4", {"a.lz4"}},
      {"lz4 -BD --rm a", {"a", "a.lz4"}},
      {"lz4 -m --rm a b", {"a", "a.lz4", "b", "b.lz4"}},
      {"lz4 -d a.lz4 .tandrel/x", {".tandrel/x"}},
      {"lz4 -l a .tandrel/x", {".tandrel/x"}},
      // names xargs hands it lie below where find starts
      {"find . -name '*.json' | xargs gzip", {". from ? [entries, directories]"}},
      {"find .tandrel -name '*.json' | xargs gzip -c", {}},
      // zip writes its archive (".zip" added to a name without a dot), and
      // with -m moves what it takes into it; a wildcard of its own crosses
      // directories, and -R matches below the directory it runs in
      {"zip ../a.zip .tandrel/a.json", {"../a.zip"}},
      {"zip ../a .tandrel/a.json", {"../a", "../a.zip"}},
      {"zip -m ../a.zip .tandrel/a.json", {"../a.zip", ".tandrel/a.json"}},
      {"zip ../a.zip -m .tandrel/a.json", {"../a.zip", ".tandrel/a.json"}},
      {"zip --mov ../a.zip a", {"../a.zip", "a"}},
      {"zip -dm a.zip x", {"a.zip", "x"}},
      {"zip -rm ../a.zip . -x '.tandrel/*'", {"../a.zip", ". from ? [entries, directories]"}},
      {"zip -m ../a.zip '*.json'", {"../a.zip", "*.json", ". from ? [entries, directories]"}},
      {"zip -m ../a.zip '.tandrel/l?g'",
       {"../a.zip", ".tandrel/l?g", ".tandrel from ? [entries, directories]"}},
      {"zip -Rm ../a.zip a.json", {". from ? [entries, directories]", "../a.zip", "a.json"}},
      {"zip -mO ../b.zip ../a.zip x", {"../b.zip", "../a.zip", "x"}},
      {"zip -lf log ../a.zip x", {"log", "../a.zip"}},
      {"zip -db ../a.zip x", {"../a.zip"}},
      {"zip -x a @ ../a.zip b", {"../a.zip"}},
      {"zip - x", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cmd);
    const wl::Recognition got = read(r.cmd);
    EXPECT_EQ(state_paths(got), r.state);
    EXPECT_FALSE(got.destructive());
  }
  // the command zip tests its archive with is run
  for (const char* cmd : {"zip -T -TT 'rm -rf src' ../a.zip x", "zip -mTT 'rm -rf src' ../a.zip x",
                          "zip --unzip-command='rm -rf src' ../a.zip x"}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(paths(read(cmd)), Strings{"src"});
    EXPECT_TRUE(read(cmd).hard);
  }
}

TEST(Commands, SyncsThatDelete) {
  const SyncRow rows[] = {
      {"rsync -a --delete /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --del /tmp/t/ docs/", {"docs/ [lacks /tmp/t/]"}},
      {"rsync -a --delete-before /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete-during /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete-delay /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete-after /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete-missing-args /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a /tmp/t/ . --delete", {". [lacks /tmp/t/]"}},
      {"rsync -rlptD --delete /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"sudo rsync -av --delete /tmp/t/ /srv/", {"/srv/ [lacks /tmp/t/]"}},
      // a source without its slash lands in a directory of its name
      {"rsync -a --delete /tmp/t docs", {"docs/t [lacks /tmp/t] depth 1"}},
      {"rsync -a --delete /tmp/t/ /tmp/u docs/",
       {"docs/ [lacks /tmp/t/]", "docs/u [lacks /tmp/u] depth 1"}},
      // exact exclude and protect rules, in every spelling read
      {"rsync -a --delete --exclude .tandrel --filter='P data' /tmp/t/ .",
       {". [lacks /tmp/t/] keeps .tandrel protects data"}},
      {"rsync -a --delete --exclude=a -f'- b' -f 'exclude c' --filter=protect_d /tmp/t/ .",
       {". [lacks /tmp/t/] keeps a keeps b keeps c protects d"}},
      // the links it follows
      {"rsync -aL --delete /tmp/t/ .", {". [lacks /tmp/t/] -L"}},
      {"rsync -rlk --delete /tmp/t/ .", {". [lacks /tmp/t/] -k"}},
      {"rsync -a --copy-links --copy-dirlinks --copy-unsafe-links --delete /tmp/t/ .",
       {". [lacks /tmp/t/] -L -k --copy-unsafe-links"}},
      {"rsync -a -eL -B 1k --delete /tmp/t/ .", {". [lacks /tmp/t/]"}},
      // other patterns and modifiers keep nothing known; --delete-excluded
      // deletes what is excluded
      {"rsync -a --delete --exclude '.t*' --exclude .tandrel/ -f '-/ x' -f '-! y' /tmp/t/ .",
       {". [lacks /tmp/t/]"}},
      {"rsync -a --delete-excluded --exclude .tandrel /tmp/t/ .", {". [lacks /tmp/t/]"}},
      // a rule that can take an exclusion back: none is read
      {"rsync -a --delete --include x --exclude .tandrel /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete --exclude .tandrel -f '+ x' /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete --exclude .tandrel -F /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -aC --delete --exclude .tandrel /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete --exclude .tandrel --filter=': .rules' /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete --exclude .tandrel --exclude-from=list /tmp/t/ .", {". [lacks /tmp/t/]"}},
      // "!" clears the rules before it, in any of the three spellings; an
      // exclude's "+ " makes it an include, its "- " an exclude
      {"rsync -a --delete --exclude .tandrel --exclude '!' /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete --filter='P .tandrel' --exclude=! /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete --exclude .tandrel --include '!' /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --delete --exclude '+ .tandrel' --exclude .tandrel /tmp/t/ .",
       {". [lacks /tmp/t/]"}},
      {"rsync -a --delete --exclude '- .tandrel' --exclude '!x' /tmp/t/ .",
       {". [lacks /tmp/t/] keeps .tandrel keeps !x"}},
      // sources the guard cannot look in
      {"rsync -a --delete host:t/ .", {". [lacks ?]"}},
      {"rsync -a --delete \"$T\"/ .", {". [lacks ?]"}},
      // a pattern of sources: where each lands, it lacks all
      {"rsync -a --delete /tmp/t/* docs/", {"docs/* [lacks /tmp/t/*] depth 1"}},
      // a destination only the shell can name could be any directory: it
      // loses every file the guard knows of
      {"rsync -a --delete /tmp/t/ \"$D\"/", {"$D/ ~ ?"}},
      {"rsync -a --delete /tmp/t \"$D\"", {"$D ~ ?"}},
      {"rsync -a --delete /tmp/t/ $(pwd)x", {"$(pwd)x ~ ?"}},
      // another host's destination is no business of the guard's; rsync
      // takes no abbreviation of an option
      {"rsync -a --delete /tmp/t/ host:d/", {}},
      {"rsync -a --dele /tmp/t/ .", {}, false},
      // nor of --dry-run's; a value of -e is no -n; --max-delete=0 deletes
      // nothing (the last one counts), but the copy writes all the same
      {"rsync -a --dry /tmp/t/ . --delete", {". [lacks /tmp/t/]"}},
      {"rsync -a -en --delete /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --max-delete=0 --delete /tmp/t/ docs/", {}, false, {"docs/*", "docs/.*"}},
      {"rsync -a --delete --max-delete 0 /tmp/t/ docs/", {}, false, {"docs/*", "docs/.*"}},
      {"rsync -a --max-delete=0 --max-delete=5 --delete /tmp/t/ .", {". [lacks /tmp/t/]"}},
      // --force alone removes what stands in the way of what the source
      // holds; the last of --force and --no-force counts, but a deleting
      // option forces all the same; --max-delete=0 stops it too
      {"rsync -a --force /tmp/t/ .", {". [in the way of /tmp/t/]"}},
      {"rsync -a --no-force --force /tmp/t docs", {"docs/t [in the way of /tmp/t] depth 1"}},
      {"rsync -a --force \"$T\"/ .", {". [in the way of ?]"}},
      {"rsync -a --force --no-force /tmp/t/ docs/", {}, false, {"docs/*", "docs/.*"}},
      {"rsync -a --delete --no-force /tmp/t/ .", {". [lacks /tmp/t/]"}},
      {"rsync -a --force --max-delete=0 /tmp/t/ docs/", {}, false, {"docs/*", "docs/.*"}},
      // what it sends and removes is moved
      {"rsync -a --remove-source-files src/ /tmp/b/",
       {},
       false,
       {"src/*", "src/.*", "/tmp/b/*", "/tmp/b/.*"}},
      {"rsync -a --remove-source-files src /tmp/b/", {}, false, {"src", "/tmp/b/src"}},
  };
  // a dry run, or a listing, writes nothing: it reads
  for (const char* cmd :
       {"rsync -an --delete /tmp/t/ .", "rsync -nav --delete /tmp/t/ .tandrel/",
        "rsync -a --dry-run --remove-source-files .tandrel/ /tmp/b/",
        "rsync -a --delete /tmp/t/ . -n", "rsync --list-only -a --delete /tmp/t/ .",
        "rsync -an --force /tmp/t/ ."}) {
    SCOPED_TRACE(cmd);
    const wl::Recognition r = read(cmd);
    EXPECT_TRUE(r.targets.empty());
    EXPECT_TRUE(r.state_targets.empty());
    EXPECT_FALSE(r.destructive());
  }
  check_syncs(rows);
}

// What of its destination a copy writes, as its options say: cp's -n,
// --no-clobber and --update=none (none-fail) write only what the
// destination lacks, the last of them and -i counting (-i asks, and may be
// answered yes), but -n kept from a later --update=WHEN, and in a cluster
// only the letters before one that takes a value; rsync's
// --ignore-existing likewise, with --existing (--ignore-non-existing)
// besides nothing at all. A long option cp cannot tell from another
// ("--no-") is none of them. Each source of the copy says it, and so does
// what a sync that forces its way looks up.
TEST(Commands, ACopyThatWritesOnlyWhatItsDestinationLacks) {
  using W = wl::CopySource::Writes;
  const std::pair<const char*, W> rows[] = {
      {"cp -r a/. d/", W::Everything},
      {"cp -rn a/. d/", W::Lacked},
      {"cp -nr a b d/", W::Lacked},
      {"cp -r --no-clobber a/. d/", W::Lacked},
      {"cp -r --no-c a/. d/", W::Lacked},
      {"cp -r --no- a/. d/", W::Everything},
      {"cp -r --update=none a/. d/", W::Lacked},
      {"cp -r --up=none-fail a/. d/", W::Lacked},
      {"cp -r --update=none-f a/. d/", W::Lacked},
      {"cp -r --update=no a/. d/", W::Everything},
      {"cp -r --update=none --update=all a/. d/", W::Everything},
      {"cp -r --update=none -u a/. d/", W::Lacked},
      {"cp -r -n --update=all a/. d/", W::Lacked},
      {"cp -r -n --update=older a/. d/", W::Lacked},
      {"cp -rni a/. d/", W::Everything},
      {"cp -rin a/. d/", W::Lacked},
      {"cp -r -n --interactive a/. d/", W::Everything},
      {"cp -r --update=none -i a/. d/", W::Everything},
      {"cp -r -nf a/. d/", W::Lacked},
      {"cp -rSn a/. d/", W::Everything},
      {"cp -rnS n a/. d/", W::Lacked},
      {"cp -r -- -n d/", W::Everything},
      {"rsync -a --ignore-existing a/ d/", W::Lacked},
      {"rsync -a --ignore-existing --existing a/ d/", W::Nothing},
      {"rsync -a --ignore-non-existing --ignore-existing a/ d/", W::Nothing},
      {"rsync -a --existing a/ d/", W::Everything},
      {"rsync -a --ignore-ex a/ d/", W::Everything},
      {"rsync -a --force --ignore-existing a/ d/", W::Lacked},
  };
  for (const auto& [cmd, writes] : rows) {
    SCOPED_TRACE(cmd);
    const wl::Recognition r = read(cmd);
    ASSERT_FALSE(r.copy_sources.empty());
    for (const auto& from : r.copy_sources) EXPECT_EQ(from.writes, writes);
    for (const auto& n : r.narrowings)
      EXPECT_EQ(std::get<wl::SyncDeletion>(n).source.writes, writes);
  }
}

// rsync reads --max-delete's count as C reads a number of any base (a
// leading blank and sign, "0x", a leading "0" for octal): one of 0 or less
// deletes nothing, but the least int, which stands for no limit; one it
// does not take ends it, and counts as deleting (the guard fails closed).
TEST(Commands, MaxDeleteReadAsRsyncReadsANumber) {
  const char* const deletes_nothing[] = {"0",  "00",  "-1", "-0",         "+0",
                                         " 0", "0x0", "",   "-2147483647"};
  const char* const deletes[] = {"1",  "010",        "-2147483648", "0 ", "abc",
                                 "0k", "2147483648", "-2147483649", "0x"};
  std::vector<std::pair<std::string, bool>> rows;
  for (const char* c : deletes_nothing) rows.emplace_back(c, false);
  for (const char* c : deletes) rows.emplace_back(c, true);
  for (const auto& [count, deleting] : rows) {
    for (const std::string& cmd : {"rsync -a --delete '--max-delete=" + count + "' /tmp/t/ docs/",
                                   "rsync -a --force --max-delete '" + count + "' /tmp/t/ docs/"}) {
      SCOPED_TRACE(cmd);
      const wl::Recognition r = read(cmd);
      EXPECT_EQ(r.narrowings.size(), deleting ? 1u : 0u);
      EXPECT_EQ(r.hard, deleting);
    }
  }
}

// With -R (and no --no-relative or --no-R after it) a source lands at its
// own path below the destination, from after a "/./" (and without a
// leading "/" or "./"), and so does what it writes; where the guard
// cannot form that path, every entry of the destination counts as removed.
TEST(Commands, ARelativeSyncLandsAtItsSourcesOwnPath) {
  const SyncRow rows[] = {
      {"rsync -aR --delete t7/src bk/", {"bk/t7/src [lacks t7/src] depth 2"}},
      {"rsync -aR --delete t/src/ bk/", {"bk/t/src [lacks t/src/] depth 2"}},
      {"rsync -a --relative --delete /tmp/./t/src/ bk", {"bk/t/src [lacks /tmp/./t/src/] depth 2"}},
      {"rsync -aR --delete ./t/src .", {"./t/src [lacks ./t/src] depth 2"}},
      {"rsync -aR --delete /tmp/t/ bk/", {"bk/tmp/t [lacks /tmp/t/] depth 2"}},
      {"rsync -aR --delete t/./ bk/", {"bk/ [lacks t/./]"}},
      {"rsync -aR --delete \"$T\"/./src bk/", {"bk/src [lacks ?] depth 1"}},
      {"rsync -aR --no-relative --delete t7/src bk/", {"bk/src [lacks t7/src] depth 1"}},
      {"rsync -a --no-R -vR --delete t7/src bk/", {"bk/t7/src [lacks t7/src] depth 2"}},
      {"rsync -aR --delete \"$T\"/src bk/", {"bk/*", "bk/.*"}},
      {"rsync -aR --delete t/../u bk/", {"bk/*", "bk/.*"}},
      {"rsync -aR --force t/../u bk/", {"bk/*", "bk/.*"}},
      {"rsync -aR --delete t*/src bk/", {"bk/*", "bk/.*"}},
      {"rsync -aR --delete host:t/src bk/", {"bk/*", "bk/.*"}},
      {"rsync -aR t7/src bk/", {}, false, {"bk/t7/src"}},
      {"rsync -aR t/src/ bk/", {}, false, {"bk/t/src/*", "bk/t/src/.*"}},
      {"rsync -aR ~/t bk/", {}, false, {"bk/*", "bk/.*"}},
  };
  check_syncs(rows);
}

// The names find lists begin with its start paths: an rm that xargs hands
// them to removes files below those.
TEST(Commands, FindsNamesThroughXargs) {
  check({
      {"find src -type f | xargs rm -f", true, true, {"src"}},
      {"find . -name '*.pyc' -print0 | xargs -0 rm", false, true, {"."}},
      {"find -name x | sudo xargs -r rm -rf", true, true, {"."}},
      {"find src lib -type f | tee list | xargs -n 10 shred -u",
       true,
       true,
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

// The targets, a narrowed one with what its find removes below it: "src
// [src/ -name *.pyc below]" (find's start as it is handed it, its tests,
// -type, the depth bounds, and "below" for a recursive removal).
Strings narrowed_paths(const wl::Recognition& r) {
  Strings out;
  for (const auto& t : r.targets) {
    out.push_back(shown(t));
    if (t.narrowed_by == wl::NOT_NARROWED) continue;
    const auto& n = std::get<wl::FindNarrowing>(r.narrowings.at(t.narrowed_by));
    std::string& s = out.back();
    s += " [" + n.start;
    static const char* const KINDS[] = {"-name", "-iname", "-path", "-ipath"};
    for (const wl::FindTest& test : n.tests)
      s += std::string(" ") + KINDS[static_cast<int>(test.kind)] + " " + test.pattern;
    if (!n.types.empty()) s += " -type " + n.types;
    if (n.min_depth != 0) s += " -mindepth " + std::to_string(n.min_depth);
    if (n.max_depth != SIZE_MAX) s += " -maxdepth " + std::to_string(n.max_depth);
    if (n.below) s += " below";
    s += "]";
  }
  return out;
}

// A find whose expression is a plain conjunction of name tests, -type f, d
// or l, the depth bounds and its removals narrows each start path to what
// they reach; any other expression, a pattern or start the shell changes, a
// command that is no bare removal of "{}", or links followed keeps the whole
// start path.
TEST(Commands, FindNarrowedToItsNameTests) {
  struct Row {
    const char* cmd;
    Strings targets;
  };
  const Row narrowed[] = {
      {"find . -name '*.pyc' -delete", {". [. -name *.pyc]"}},
      {"find . -type d -name __pycache__ -exec rm -rf {} +",
       {". [. -name __pycache__ -type d below]"}},
      {"find src lib/ -iname '*.O' -a -type f -and -delete",
       {"src [src -iname *.O -type f]", "lib/ [lib/ -iname *.O -type f]"}},
      {"find -name x -delete", {". [. -name x]"}},
      {"find -P -O2 -D tree src -name x -delete", {"src [src -name x]"}},
      {"find src -name *.o -delete", {"src [src -name *.o]"}},  // an unquoted glob
      {"find . -path './x/*' -wholename '*y' -ipath '*Z' -iwholename 'q*' -delete",
       {". [. -path ./x/* -path *y -ipath *Z -ipath q*]"}},
      // the depth bounds hold wherever they stand, the last of each
      {"find . -maxdepth 3 -delete -mindepth 1 -maxdepth 2", {". [. -mindepth 1 -maxdepth 2]"}},
      // find tests left to right: what stands after the first removal
      // narrows nothing it removes; a later recursive one reaches below
      {"find . -name a -delete -name b", {". [. -name a]"}},
      {"find . -name a -exec rm {} \\; -type d -exec rm -r {} +", {". [. -name a below]"}},
      {"find . -name a -exec rm -r {} + -exec rm {} \\;", {". [. -name a below]"}},
      {"find . -type f -name '*.tmp' -type f -delete", {". [. -name *.tmp -type f]"}},
      // removals of what it found: path-qualified, options and their values
      {"find . -name x -exec /bin/rm -f -- {} +", {". [. -name x]"}},
      {"find . -name x -exec rm -fR {} \\;", {". [. -name x below]"}},
      {"find . -name x -exec rm --recur {} +", {". [. -name x below]"}},
      {"find . -name x -execdir unlink {} \\;", {". [. -name x]"}},
      {"find . -name x -ok shred -n 3 -u {} \\;", {". [. -name x]"}},
      {"find . -name x -okdir shred -un 3 {} \\;", {". [. -name x]"}},
      {"find . -name x -exec truncate -s 0 {} +", {". [. -name x]"}},
      // where find starts is spelled as it is handed the start
      {"cd docs && find . -name x -delete", {"docs/. [. -name x]"}},
      {"find ./src/ -name x -delete", {"./src/ [./src/ -name x]"}},
  };
  for (const Row& row : narrowed) {
    SCOPED_TRACE(row.cmd);
    EXPECT_EQ(narrowed_paths(read(row.cmd)), row.targets);
  }
  const wl::Recognition home = wl::recognise_command(
      "find ~/p $HOME/q -name x -delete; find ~/r -name y -delete", std::string("/h"), session());
  EXPECT_EQ(narrowed_paths(home),
            (Strings{"/h/p [/h/p -name x]", "/h/q [/h/q -name x]", "/h/r [/h/r -name y]"}));
  EXPECT_EQ(narrowed_paths(read("find ~/p -name x -delete")), Strings{"~/p"});  // no home

  const char* const whole[] = {
      // other operators and tests
      "find . -name a -o -name b -delete",
      "find . -name a -or -name b -delete",
      "find . ! -name a -delete",
      "find . -not -name a -delete",
      "find . \\( -name a \\) -delete",
      "find . -name a , -delete",
      "find . -regex '.*a' -delete",
      "find . -print -delete",
      "find . -depth -delete",
      "find . -xdev -delete",
      "find . -follow -delete",
      "find . -name a -DELETE",
      // -type of other kinds, of several at once, or of none
      "find . -type s -delete",
      "find . -type f,d -delete",
      "find . -type f -type d -delete",
      // links followed
      "find -L . -name a -delete",
      "find -H . -name a -delete",
      // depth bounds that are no number
      "find . -maxdepth x -delete",
      "find . -mindepth +1 -delete",
      // patterns the shell changes
      "find . -name \"$X\" -delete",
      "find . -name \"$(cat f)\" -delete",
      "find . -name `cat f` -delete",
      "find . -path ~/x -delete",
      // a command that does more than remove "{}", or is no removal
      "find . -name a -exec rm -rf {} other \\;",
      "find . -name a -exec rm -rf {}/x \\;",
      "find . -name a -exec rm -- -x {} +",
      "find . -name a -exec rm -f {} x +",
      "find . -name a -exec sudo rm -rf {} +",
      "find . -name a -exec /*/rm {} +",
      "find . -name a -exec rm -$R {} +",
      "find . -name a -exec sh -c 'rm -rf \"$1\"' _ {} \\;",
      "find . -name a -exec echo {} \\; -delete",
      "find . -name a -exec rm -rf {}",
      // "+" ends the command only after "{}": here rm also removes "+" and
      // "-name"
      "find . -name a -exec rm -f {} -- + -name \\; -delete",
      // what the user's locale decides on names of ASCII too: case folding
      // of a pattern past ASCII, equivalence classes, collating symbols
      "find . -iname $'\\u212aelvin.py' -delete",
      "find . -ipath './EDİT2.PY' -delete",
      "find . -name '[[=a=]]pp.py' -delete",
      "find . -path '*[[.hyphen.]]x' -delete",
  };
  for (const char* cmd : whole) {
    SCOPED_TRACE(cmd);
    const wl::Recognition r = read(cmd);
    EXPECT_TRUE(r.destructive());
    EXPECT_EQ(narrowed_paths(r), Strings{"."});
    EXPECT_TRUE(r.narrowings.empty());
  }
  // a start the shell changes keeps all of itself, the others narrow
  EXPECT_EQ(narrowed_paths(read("find src/* \"$D\" $(pwd) lib -name x -delete")),
            (Strings{"src/*", "$D", ".", "lib [lib -name x]"}));
}

// A test that can only narrow a conjunction further (times, sizes, owners,
// modes, -prune) leaves its name, path and type tests to decide; one whose
// value the shell can split or expand to several words, or one of another
// kind, keeps the whole start path.
TEST(Commands, FindTestsThatOnlyNarrowLeaveTheNameTestsToDecide) {
  struct Row {
    const char* cmd;
    Strings targets;
  };
  const Row rows[] = {
      {"find . -name '*.log' -mtime +7 -delete", {". [. -name *.log]"}},
      {"find . -newer f -delete", {". [.]"}},
      {"find . -type f -size +1k -mmin -5 -delete", {". [. -type f]"}},
      {"find . -name node_modules -prune -exec rm -rf {} +", {". [. -name node_modules below]"}},
      {"find . -type d -empty -delete", {". [. -type d]"}},
      {"find . -perm 644 -user bob -group staff -name '*.o' -delete", {". [. -name *.o]"}},
      {"find . -nouser -nogroup -atime +1 -ctime 2 -amin 3 -cmin 4 -uid 0 -gid 0 -delete",
       {". [.]"}},
      {"find . -readable -writable -executable -name x -delete", {". [. -name x]"}},
      {"find . -name x -delete -mtime +1", {". [. -name x]"}},
      // a value the shell splits, or a glob that can match several names
      {"find . -name '*.log' -mtime $AGE -delete", {"."}},
      {"find . -name '*.log' -newer * -delete", {"."}},
      {"find . -name '*.log' -size \"$(cat f)\" -delete", {"."}},
      {"find . -name '*.log' -mtime", {}},
      {"find . -name '*.log' -mtime -delete", {}},
      {"find . -name '*.log' -follow -delete", {"."}},
      {"find . -name '*.log' -mtime +1 -o -delete", {"."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cmd);
    EXPECT_EQ(narrowed_paths(read(row.cmd)), row.targets);
  }
}

// A command that runs the guard's own recorder, wherever the reader reads
// commands.
TEST(Commands, RunsTheRecorder) {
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

// A word with an unquoted "*", "?" or bracket whose pattern does not match
// its own text ("[slug]" takes one of "s", "l", "u" or "g") is also that
// text, which the shell hands on where the pattern matches nothing:
// wherever a word is a target, its pattern ("p:") and its text ("t:"),
// each with what the target carries (find's narrowing, a copy's source).
// A word whose pattern matches its text ("*.py") reaches that text by
// its pattern already; one whose pattern matches an entry now is not its
// text, unless another command of the text may remove that entry first,
// or run it again, or change how the shell expands it, or the text is
// read again as commands.
TEST(Commands, AGlobWordIsAlsoItsText) {
  auto kind = [](const wl::Target& t) { return std::string(t.pattern ? "p:" : "t:"); };
  auto targets = [&](const wl::Recognition& r) {
    Strings out;
    for (const auto& t : r.targets)
      out.push_back(kind(t) + shown(t) + (t.narrowed_by != wl::NOT_NARROWED ? " narrowed" : ""));
    return out;
  };
  auto state = [&](const wl::Recognition& r) {
    Strings out = state_paths(r);
    for (std::size_t k = 0; k < out.size(); ++k) {
      const wl::Target& t = r.state_targets[k];
      out[k] = kind(t) + out[k];
      if (t.copied_from == wl::NO_SOURCE || r.copy_sources[t.copied_from].unknown) continue;
      out[k].insert(out[k].find(" from ") + 6, r.copy_sources[t.copied_from].pattern ? "p:" : "t:");
    }
    return out;
  };
  struct Row {
    const char* cmd;
    Strings targets;
    Strings state;
  } rows[] = {
      {"rm -rf site/[slug]", {"p:site/[slug]", "t:site/[slug]"}, {}},
      {"rm -rf 'a*'[x]", {"p:a\\*[x]", "t:a*[x]"}, {}},
      {"rm -f *.py a? .[!.]* \\[x\\]", {"p:*.py", "p:a?", "p:.[!.]*", "t:[x]"}, {}},
      {"rm -rf {x,[y]}", {"t:x", "p:[y]", "t:[y]"}, {}},
      {"echo > [y]", {"p:[y]", "t:[y]"}, {}},
      // the session's "x" is what its pattern matches: the shell hands that
      {"echo > [x]", {"p:[x]"}, {}},
      {"cd \"$X\" && rm -rf app/[s]", {"p:app/[s] ~ ?/app/[s]", "t:app/[s] ~ ?/app/[s]"}, {}},
      {"find [d] -name x -delete", {"p:[d]", "t:[d] narrowed"}, {}},
      {"rsync -a --delete e/ d/[x]/",
       {"p:d/[x]/ narrowed", "t:d/[x]/ narrowed"},
       {"p:d/[x]/* from t:e/ [entries, directories]",
        "p:d/[x]/.* from t:e/ [entries, directories]",
        "p:d/\\[x\\]/* from t:e/ [entries, directories]",
        "p:d/\\[x\\]/.* from t:e/ [entries, directories]"}},
      {"cp -r bk/. d/[x]/",
       {},
       {"p:d/[x]/* from t:bk/. [entries, directories]",
        "p:d/[x]/.* from t:bk/. [entries, directories]",
        "p:d/\\[x\\]/* from t:bk/. [entries, directories]",
        "p:d/\\[x\\]/.* from t:bk/. [entries, directories]"}},
      {"cp -r bk/[x] d/",
       {},
       {"p:d/[x] from p:bk/[x] [matched, directories]",
        "t:d/[x] from t:bk/[x] [named, directories]"}},
      {"cp -rT [s] d",
       {},
       {"t:d", "p:d/* from p:[s] [entries, directories]",
        "p:d/.* from p:[s] [entries, directories]", "p:d/* from t:[s] [entries, directories]",
        "p:d/.* from t:[s] [entries, directories]"}},
      {"rsync -aR bk/./[x] d/",
       {},
       {"p:d/* from ? [entries, directories]", "p:d/.* from ? [entries, directories]",
        "t:d/[x] from t:bk/./[x] [named, directories]"}},
      {"rsync -a --remove-source-files [s]/ d/",
       {},
       {"p:[s]/*", "p:[s]/.*", "p:\\[s\\]/*", "p:\\[s\\]/.*",
        "p:d/* from p:[s]/ [entries, directories]", "p:d/.* from p:[s]/ [entries, directories]",
        "p:d/* from t:[s]/ [entries, directories]",
        "p:d/.* from t:[s]/ [entries, directories]"}},
      {"mv a [y]", {}, {"t:a", "p:[y]", "t:[y]"}},
      {"mv a [x]", {}, {"t:a", "p:[x]"}},
      {"rm -rf [x] && cd lib && ls", {"p:[x]"}, {}},
      {"rm -rf lib; rm -rf [x]", {"t:lib", "p:[x]", "t:[x]"}, {}},
      {"rm -rf [x] | rm -rf lib", {"p:[x]", "t:[x]", "t:lib"}, {}},
      {"while :; do rm -rf [x]; done", {"p:[x]", "t:[x]"}, {}},
      {"GLOBIGNORE=x; rm -rf [x]", {"p:[x]", "t:[x]"}, {}},
      {"sh -c 'rm -rf [x]'", {"p:[x]", "t:[x]"}, {}},
      // past the words a brace expression may make, its front's pattern
      {"rm -rf [d]/x{1..9}{1..9}", {"p:[d]/x*", "p:\\[d\\]/x*"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cmd);
    const wl::Recognition r = read(row.cmd);
    EXPECT_EQ(targets(r), row.targets);
    EXPECT_EQ(state(r), row.state);
  }
}
