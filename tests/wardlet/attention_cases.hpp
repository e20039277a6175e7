// What the tests of the attention lookups and of the attention log share:
// logs written as text, read and scored as the hook reads them, and the
// lookups run with a resolver of their own.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "support/test_support.hpp"
#include "wardlet/attention.hpp"

namespace attention_cases {

namespace wl = mv::wardlet;
using Strings = std::vector<std::string>;

inline constexpr std::int64_t NOW = 1700000000;

struct ChangeDir {
  explicit ChangeDir(const std::string& d) : old(mv::fs::cwd()) {
    EXPECT_EQ(::chdir(d.c_str()), 0);
  }
  ~ChangeDir() { (void)!::chdir(old.c_str()); }
  std::string old;
};

inline std::string action(const std::string& kind, const std::string& file, const std::string& ts) {
  return R"({"kind": ")" + kind + R"(", "ts": )" + ts + R"(, "payload": {"file": ")" + file +
         "\"}}";
}

inline std::string log_of(const std::vector<std::string>& actions) {
  std::string s = "{\"actions\": [";
  for (std::size_t i = 0; i < actions.size(); ++i) s += (i ? ", " : "") + actions[i];
  return s + "]}";
}

inline std::string ts(std::int64_t age) { return std::to_string(NOW - age); }

// A log text read as the hook reads it, from a data directory.
inline std::optional<wl::LogView> read_log(const std::string& text) {
  mvtest::TempDir dir;
  mvtest::write_file(dir / std::string(wl::ATTENTION_FILE), text);
  return wl::read_attention_log_view(dir.path);
}

inline wl::LogView parsed(const std::string& log) {
  auto view = read_log(log);
  EXPECT_TRUE(view) << log;
  return view ? std::move(*view) : wl::LogView{};
}

// A log's records, with the log they point into.
struct Scored {
  wl::LogView log;
  std::vector<wl::AttentionRef> att;
};

inline Scored scored(const std::string& text) {
  wl::LogView log = parsed(text);
  std::vector<wl::AttentionRef> att = wl::score_attention(log.actions, NOW);
  return {std::move(log), std::move(att)};
}

// Paths as a tool's path fields name them.
inline std::vector<wl::Target> fields(const Strings& paths) {
  std::vector<wl::Target> out;
  for (const auto& p : paths) out.push_back({p, false, false});
  return out;
}

inline std::vector<wl::Attention> at_risk(const Scored& graph, const std::string& root,
                                          const std::vector<wl::Target>& targets) {
  wl::PathResolver resolver;
  return wl::find_at_risk(graph.att, {root}, targets, resolver);
}

inline Strings data_dirs(const Strings& targets, const std::string& own = "") {
  wl::PathResolver resolver;
  return wl::find_data_dirs(fields(targets), own, resolver);
}

}  // namespace attention_cases
