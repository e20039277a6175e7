// libFuzzer target over the guard's payload reader, the command recognition
// (here-documents, comments, -c strings, texts fed to a shell, eval,
// substitutions, arithmetic, brace expansion, globs, cd and its scopes), the
// attention log reader and the recorder. The input is used four ways: as the
// guard's payload, as a Bash command, as an attention log, and as the
// recorder's payload (then recorded into a copy of the input as log).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "wardlet/action_log.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/hook.hpp"
#include "wardlet/recognise.hpp"
#include "wardlet/tools.hpp"

namespace {

constexpr std::int64_t NOW = 1700000000;
std::string g_root;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void write(const std::string& path, std::string_view data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A project with a log in which a few files are hot, so that verdicts are
  // reached; fuzzed paths resolve inside it.
  char tmpl[] = "/tmp/wardlet-fuzz-XXXXXX";
  check(::mkdtemp(tmpl) != nullptr);
  g_root = tmpl;
  check(::chdir(g_root.c_str()) == 0);
  ::mkdir("a", 0755);
  ::mkdir("src", 0755);
  ::mkdir(".tandrel", 0755);
  ::mkdir("empty", 0755);
  ::symlink("src", "a/link");
  std::string log = R"({"actions": [)";
  for (const char* f : {"a/b", "a/c", "x", "a b", "-rf", "src/m.py", "src/.h"})
    for (int i = 0; i < 2; ++i)
      log += std::string(R"({"kind": "register_edit", "ts": )") + std::to_string(NOW - 60) +
             R"(, "payload": {"file": ")" + f + R"("}},)";
  log += R"({"kind": "read", "ts": 1, "payload": {"file": "a"}}]})";
  write(".tandrel/chat_action_graph.json", log);
  // A log of one hot record, for matching the recognised targets.
  ::mkdir("one", 0755);
  write("one/chat_action_graph.json",
        R"({"actions": [{"kind": "register_edit", "ts": 1, "payload": {"file": "a/b"}}]})");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  namespace wl = mv::wardlet;

  // The payload as Claude Code hands it over; the answer is one of three.
  wl::HookSettings settings;
  settings.td_data_dir = g_root + "/.tandrel";
  settings.clock = [] { return NOW; };
  settings.home = "/home/fuzz";
  wl::Verdict v = wl::evaluate(in, settings);
  using wl::Status;
  check(v.status == Status::Allow || v.status == Status::Warn || v.status == Status::Block);
  check((v.status == Status::Allow) == v.message.empty());
  wl::HookAnswer a = wl::answer(v);
  check(a.status == (v.status == Status::Block && !v.goes_ahead ? 2 : 0));
  if (v.goes_ahead)
    check(v.status != Status::Allow && mv::json::parse(a.out)["systemMessage"] == v.message);
  else if (v.status == Status::Warn)
    check(mv::json::parse(a.out)["hookSpecificOutput"].size() == 3);

  // The same bytes as a command: read twice to the same result, against the
  // session's directory given or taken from the process. Every byte is read
  // a bounded number of times, so the targets are bounded by the length (a
  // word makes at most 64 by brace expansion).
  wl::Recognition r = wl::recognise_command(in, settings.home, g_root);
  wl::Recognition again = wl::recognise_command(in, settings.home);
  check(again.hard == r.hard && again.soft == r.soft && again.targets == r.targets);
  for (const auto& t : r.targets) check(t.from_command);
  check(r.targets.size() <= 64 * size);
  mv::json::Value input = mv::json::Value::object();
  input["path"] = "a";
  check(wl::target_paths(input, &r).size() == r.targets.size() + 1);
  // Recognition's targets resolve and match without throwing, patterns too.
  {
    static const wl::LogView log = *wl::read_attention_log_view(g_root + "/one");
    static const std::vector<wl::AttentionRef> att = wl::score_attention(log.actions, 1);
    std::vector<wl::Target> targets(r.targets.begin(),
                                    r.targets.begin() + std::min<std::size_t>(8, r.targets.size()));
    wl::PathResolver resolver(g_root);
    auto all = wl::find_at_risk(att, {g_root}, targets, resolver);
    auto ranked = wl::rank_at_risk(att, {g_root}, targets, 4, resolver);
    check(ranked.count == all.size());
  }

  // The recorder: the bytes as its payload, then as the log it appends to.
  static const std::string scratch = g_root + "/scratch";
  ::mkdir(scratch.c_str(), 0755);
  ::unlink((scratch + "/chat_action_graph.json").c_str());
  wl::HookSettings rec;
  rec.td_data_dir = scratch;
  rec.clock = [] { return NOW; };
  wl::record(in, rec);

  // The bytes as an attention log: the reader never throws, and what it
  // counts is well-formed.
  write(scratch + "/chat_action_graph.json", in);
  if (auto log = wl::read_attention_log_view(scratch)) {
    for (const auto& act : log->actions) {
      check(!act.file.empty() && act.file.find('\0') == std::string::npos);
      check(act.weight == 1 || act.weight == 2 || act.weight == 5 || act.weight == 8);
    }
    auto att = wl::score_attention(log->actions, NOW);
    for (const auto& e : att) check(e.rec.reads + e.rec.edits > 0 && e.rec.score >= 0);
    // A file found alone (looked up by directory and name) is found as it
    // is after a directory target (among every record's resolved path).
    const wl::Target dir{g_root + "/empty", false, false};
    for (std::size_t i = 0; i < att.size() && i < 4; ++i) {
      const std::string named(att[i].path);
      for (const std::string& path : {named, g_root + "/a/link/" + named}) {
        const wl::Target file{path, false, false};
        wl::PathResolver r1(g_root), r2(g_root), r3(g_root);
        auto alone = wl::find_at_risk(att, {g_root}, {file}, r1);
        auto after = wl::find_at_risk(att, {g_root}, {dir, file}, r2);
        auto first = wl::find_at_risk(att, {g_root}, {dir}, r3);
        check(after.size() == first.size() + alone.size());
        for (std::size_t k = 0; k < alone.size(); ++k)
          check(after[first.size() + k].path == alone[k].path);
      }
    }
  }

  // Appending to that log always leaves one that reads back with the new
  // action last.
  wl::record_action(scratch, "read", "fuzz/last", NOW);
  auto back = wl::read_attention_log_view(scratch);
  check(back.has_value() && !back->actions.empty());
  check(back->actions.back().file == "fuzz/last" && back->actions.back().ts == NOW);
  check(back->actions.size() <= wl::KEEP_ACTIONS);
  return 0;
}
