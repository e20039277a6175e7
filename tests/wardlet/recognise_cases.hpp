// What the shell reader's tests share: a session's directory with a few
// directories in it, and a table of commands with what each destroys.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "wardlet/recognise.hpp"

namespace wardlet_cases {

namespace wl = mv::wardlet;
using Strings = std::vector<std::string>;

struct Case {
  const char* cmd;
  bool hard;
  bool soft;
  Strings targets;
};

// The session's directory: a cd moves only into a directory that exists.
inline const std::string& session() {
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
inline std::string at(std::string text) {
  for (std::size_t k; (k = text.find('@')) != std::string::npos;) text.replace(k, 1, session());
  return text;
}

// A target's path; one that can lie anywhere with " ~ ?/" and its tail, or
// " ~ ?" when it reaches every file.
inline std::string shown(const wl::Target& t) {
  switch (t.reach) {
    case wl::Target::Reach::Placed: return t.path;
    case wl::Target::Reach::Tail: return t.path + " ~ ?/" + t.tail;
    case wl::Target::Reach::Anywhere: return t.path + " ~ ?";
  }
  return t.path;
}

inline Strings paths(const wl::Recognition& r) {
  Strings out;
  for (const auto& t : r.targets) out.push_back(shown(t));
  return out;
}

inline void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    wl::Recognition r = wl::recognise_command(c.cmd, std::nullopt, session());
    EXPECT_EQ(r.hard, c.hard);
    EXPECT_EQ(r.soft, c.soft);
    EXPECT_EQ(paths(r), c.targets);
  }
}

}  // namespace wardlet_cases
