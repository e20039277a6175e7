// Shared expectations for the symbol extractor suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "plotwick/symbols.hpp"

namespace extract_test {

// What a table row expects of one record.
struct Want {
  std::string name;
  std::string type;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string conf;
  bool exported = false;
  bool operator==(const Want&) const = default;
};

inline void PrintTo(const Want& w, std::ostream* os) {
  *os << "{" << w.name << ", " << w.type << ", " << w.start << ".." << w.end << ", " << w.conf
      << ", " << (w.exported ? "exported" : "local") << "}";
}

inline std::vector<Want> summarize(const std::vector<mv::plotwick::SymbolRecord>& got) {
  std::vector<Want> out;
  for (const auto& r : got)
    out.push_back({r.name, r.symbol_type, r.line_start, r.line_end, r.confidence, r.exported});
  return out;
}

// One source text and the records it must give, in order.
struct Case {
  std::string source;
  std::vector<Want> want;
};

// Lines joined with "\n" (no final line break).
inline std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  bool first = true;
  for (std::string_view l : ls) {
    if (!first) out += "\n";
    out += l;
    first = false;
  }
  return out;
}

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

using Extractor = std::vector<mv::plotwick::SymbolRecord> (*)(std::string_view, std::string_view);

// Runs every case and checks records, ids and the invariants every record keeps.
inline void run_cases(Extractor fn, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("source: " + c.source.substr(0, 200));
    const auto got = fn(c.source, "dir/f.x");
    EXPECT_EQ(summarize(got), c.want);
    const mv::plotwick::LineIndex li(c.source);
    for (const auto& r : got) {
      EXPECT_EQ(r.id, "dir/f.x::" + r.name);
      EXPECT_LE(0, r.line_start);
      EXPECT_LE(r.line_start, r.line_end);
      EXPECT_LT(r.line_end, li.count());
      EXPECT_EQ(r.body_hash.size(), 8u);
    }
  }
}

}  // namespace extract_test
