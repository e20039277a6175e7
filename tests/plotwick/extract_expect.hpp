// Shared expectations for the symbol extractor suites: expected records in a
// compact form, tables of cases, and the invariants every record keeps.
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
// The same with a label naming the case in failure output.
struct LabelledCase {
  std::string label;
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

// Lines joined with "\n", with a final "\n".
inline std::string src(std::initializer_list<std::string_view> ls) {
  std::string s;
  for (auto l : ls) {
    s.append(l);
    s.push_back('\n');
  }
  return s;
}

// `n` numbered filler lines ("// filler 0", ...) that match no pattern.
inline std::string filler(int from, int n) {
  std::string s;
  for (int i = from; i < from + n; ++i) s += "// filler " + std::to_string(i) + "\n";
  return s;
}

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The text with every "\n" turned into "\r\n".
inline std::string crlf(std::string_view s) {
  std::string out;
  for (char ch : s) {
    if (ch == '\n') out.push_back('\r');
    out.push_back(ch);
  }
  return out;
}

using Extractor = std::vector<mv::plotwick::SymbolRecord> (*)(std::string_view, std::string_view);

// Checks the records in order, their ids built from `file_id`, and the
// invariants every record keeps (a line range inside the file, an 8-digit hash).
inline void expect_records(const std::vector<mv::plotwick::SymbolRecord>& got,
                           const std::vector<Want>& want, std::string_view file_id,
                           std::string_view source) {
  EXPECT_EQ(summarize(got), want) << "source:\n" << source.substr(0, 400);
  const mv::plotwick::LineIndex li(source);
  for (const auto& r : got) {
    EXPECT_EQ(r.id, std::string(file_id) + "::" + r.name);
    EXPECT_LE(0, r.line_start);
    EXPECT_LE(r.line_start, r.line_end);
    EXPECT_LT(r.line_end, li.count());
    EXPECT_EQ(r.body_hash.size(), 8u);
  }
}

inline void run_cases(Extractor fn, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("source: " + c.source.substr(0, 200));
    expect_records(fn(c.source, "dir/f.x"), c.want, "dir/f.x", c.source);
  }
}

inline void run_labelled_cases(Extractor fn, const std::vector<LabelledCase>& cases) {
  for (const LabelledCase& c : cases) {
    SCOPED_TRACE(c.label);
    expect_records(fn(c.source, "dir/f.x"), c.want, "dir/f.x", c.source);
  }
}

// Line numbers, line ends and body hashes do not depend on the line-break style.
inline void expect_same_under_crlf(Extractor fn, const std::string& source) {
  const auto lf = fn(source, "f");
  const auto cr = fn(crlf(source), "f");
  ASSERT_FALSE(lf.empty());
  ASSERT_EQ(lf.size(), cr.size());
  for (std::size_t i = 0; i < lf.size(); ++i) {
    EXPECT_EQ(lf[i].name, cr[i].name);
    EXPECT_EQ(lf[i].line_start, cr[i].line_start) << lf[i].name;
    EXPECT_EQ(lf[i].line_end, cr[i].line_end) << lf[i].name;
    EXPECT_EQ(lf[i].body_hash, cr[i].body_hash) << lf[i].name;
    EXPECT_EQ(lf[i].exported, cr[i].exported) << lf[i].name;
  }
}

}  // namespace extract_test
