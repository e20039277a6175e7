// libFuzzer target over the hook's payload reader, the command recognition
// and the attention scoring. The input is used three ways: as the payload on
// standard input, as a Bash command, and as an attention log.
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
#include "wardlet/attention.hpp"
#include "wardlet/hook.hpp"
#include "wardlet/recognise.hpp"

namespace {

constexpr std::int64_t NOW = 1700000000;
std::string g_root;

void check(bool ok) {
  if (!ok) __builtin_trap();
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
  ::mkdir(".tandrel", 0755);
  std::string log = R"({"actions": [)";
  for (const char* f : {"a/b", "a/c", "x", "a b", "-rf"})
    for (int i = 0; i < 2; ++i)
      log += std::string(R"({"kind": "register_edit", "ts": )") + std::to_string(NOW - 60) +
             R"(, "payload": {"file": ")" + f + R"("}},)";
  log += R"({"kind": "read", "ts": 1, "payload": {"file": "a"}}]})";
  FILE* f = std::fopen(".tandrel/chat_action_graph.json", "w");
  check(f != nullptr);
  std::fwrite(log.data(), 1, log.size(), f);
  std::fclose(f);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  namespace wl = mv::wardlet;

  // The payload as Claude Code hands it over.
  wl::HookSettings settings{g_root + "/.tandrel", [] { return NOW; }};
  wl::Verdict v = wl::evaluate(in, settings);
  check(v.status >= 0 && v.status <= 2);
  check((v.status == 0) == v.message.empty());

  // The same bytes as a command: the targets are words of the text, and a
  // command with targets is read again to the same result.
  wl::Recognition r = wl::recognise_command(in);
  for (const auto& t : r.targets) check(t.size() <= size);
  wl::Recognition again = wl::recognise_command(in);
  check(again.hard == r.hard && again.soft == r.soft && again.targets == r.targets);
  mv::json::Value input = mv::json::Value::object();
  input["path"] = "a";
  check(wl::target_paths(input, &r).size() == r.targets.size() + 1);

  // The bytes as an attention log: the fast reader of log files counts
  // exactly what the general reader counts.
  static const std::string scratch = g_root + "/scratch";
  ::mkdir(scratch.c_str(), 0755);
  if (FILE* f = std::fopen((scratch + "/chat_action_graph.json").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    auto fast = wl::read_attention_log(scratch);
    std::optional<wl::ActionLog> exact;
    try {
      if (!in.starts_with("\xEF\xBB\xBF"))
        exact = wl::extract_actions(mv::json::parse_allow_nan(in));
    } catch (const mv::json::ParseError&) {}
    check(fast.has_value() == exact.has_value());
    if (fast) {
      check(fast->size() == exact->size());
      for (std::size_t i = 0; i < fast->size(); ++i)
        check((*fast)[i].file == (*exact)[i].file && (*fast)[i].ts == (*exact)[i].ts &&
              (*fast)[i].weight == (*exact)[i].weight && (*fast)[i].read == (*exact)[i].read);
    }
  }
  try {
    auto att = wl::score_attention(wl::extract_actions(mv::json::parse_allow_nan(in)), NOW);
    const std::vector<std::string> targets = {g_root, "a/b", "a", "a/b"};
    auto all = wl::find_at_risk(att, g_root, targets);
    wl::PathResolver resolver;
    auto ranked = wl::rank_at_risk(att, g_root, targets, 4, resolver);
    check(ranked.count == all.size());
    check(ranked.top.size() == std::min<std::size_t>(4, all.size()));
    for (const auto& a : att) check(a.rec.reads + a.rec.edits > 0 && a.rec.score >= 0);
  } catch (const mv::json::ParseError&) {}
  return 0;
}
