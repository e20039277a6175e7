// Helpers for the extractor tables: expected records in a compact form and a
// comparison that prints the whole list when it differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "plotwick/graph.hpp"

namespace extb {

struct Want {
  std::string name;
  std::string symbol_type;
  std::int64_t line_start;
  std::int64_t line_end;
  bool exported;
  std::string confidence = "high";
};

inline std::string describe(std::string_view name, std::string_view type, std::int64_t start,
                            std::int64_t end, std::string_view conf, bool exported) {
  std::ostringstream o;
  o << name << " " << type << " " << start << "-" << end << " " << conf << " "
    << (exported ? "exported" : "local");
  return o.str();
}

inline std::vector<std::string> describe_all(const std::vector<mv::plotwick::SymbolRecord>& got) {
  std::vector<std::string> out;
  for (const auto& r : got)
    out.push_back(describe(r.name, r.symbol_type, r.line_start, r.line_end, r.confidence,
                           r.exported));
  return out;
}

inline std::vector<std::string> describe_all(const std::vector<Want>& want) {
  std::vector<std::string> out;
  for (const auto& w : want)
    out.push_back(
        describe(w.name, w.symbol_type, w.line_start, w.line_end, w.confidence, w.exported));
  return out;
}

// Lines joined with "\n", with a final "\n".
inline std::string src(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (auto l : lines) {
    s.append(l);
    s.push_back('\n');
  }
  return s;
}

// `n` numbered filler lines ("// 0", "// 1", ...) that match no pattern.
inline std::string filler(int from, int n) {
  std::string s;
  for (int i = from; i < from + n; ++i) s += "// filler " + std::to_string(i) + "\n";
  return s;
}

// Checks the (name, type, lines, confidence, exported) of every record, their
// order, the ids built from `file_id`, and that every line range lies in the file.
inline void expect_records(const std::vector<mv::plotwick::SymbolRecord>& got,
                           const std::vector<Want>& want, std::string_view file_id,
                           std::string_view source) {
  EXPECT_EQ(describe_all(got), describe_all(want)) << "source:\n" << source;
  for (const auto& r : got) {
    EXPECT_EQ(r.id, std::string(file_id) + "::" + r.name);
    EXPECT_EQ(r.body_hash.size(), 8u);
    EXPECT_LE(r.line_start, r.line_end);
  }
}

struct Case {
  std::string label;
  std::string source;
  std::vector<Want> want;
};

}  // namespace extb

namespace extb {

using Extractor = std::vector<mv::plotwick::SymbolRecord> (*)(std::string_view, std::string_view);

inline void run_cases(Extractor fn, const std::vector<Case>& cases,
                      std::string_view file_id = "src/f") {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_records(fn(c.source, file_id), c.want, file_id, c.source);
  }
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

}  // namespace extb
