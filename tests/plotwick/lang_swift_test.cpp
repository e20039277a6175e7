/*
 * Tests extract_symbols_swift, which records column-0 type declarations (class, struct, enum,
 * protocol, actor, with some modifiers) as model and func declarations at any indentation as
 * use_case. A record is exported unless private, matched case-sensitively as plain text, lies
 * within thirty characters of its match start. Each record runs sixty lines past that start,
 * clipped to the last line. Types are recorded before functions, so a shared name keeps the type.
 * A local repeat helper builds the long inputs the window tests need.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/regex.hpp"
#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using Case = extract_test::LabelledCase;
using extract_test::filler;
using extract_test::src;
using mv::plotwick::extract_symbols_swift;

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

TEST(ExtractSwift, TypeTable) {
  // fileprivate and privateData count as private because the text search finds private inside
  // them, while PrivateData does not. @objc or indirect before the keyword on the same line gives
  // nothing, and extension is not a type here, while an attribute or modifier on its own line is
  // allowed. Outer runs to the last line, 2, and the indented Inner is not found.
  const std::vector<Case> cases = {
      {"public final class",
       "public final class Store {\n}\n",
       {{"Store", "model", 0, 1, "high", true}}},
      {"fileprivate struct",
       "fileprivate struct Cache {\n}\n",
       {{"Cache", "model", 0, 1, "high", false}}},
      {"private enum", "private enum Mode {\n}\n", {{"Mode", "model", 0, 1, "high", false}}},
      {"name holding private",
       "struct privateData {\n}\n",
       {{"privateData", "model", 0, 1, "high", false}}},
      {"case-sensitive privacy",
       "struct PrivateData {\n}\n",
       {{"PrivateData", "model", 0, 1, "high", true}}},
      {"protocol and actor",
       src({"protocol Shape {}", "internal actor Bank {}", "open class Base {}"}),
       {{"Shape", "model", 0, 2, "high", true},
        {"Bank", "model", 1, 2, "high", true},
        {"Base", "model", 2, 2, "high", true}}},
      {"generic type", "struct Box<T> {\n}\n", {{"Box", "model", 0, 1, "high", true}}},
      {"indented nested type",
       "enum Outer {}\n    struct Inner {\n    }\n",
       {{"Outer", "model", 0, 2, "high", true}}},
      {"attribute on the same line", "@objc class Legacy {\n}\n", {}},
      {"indirect enum", "indirect enum Tree {\n}\n", {}},
      {"extension", "extension Store {\n}\n", {}},
      {"attribute on its own line",
       "@objc\nclass Legacy {\n}\n",
       {{"Legacy", "model", 1, 2, "high", true}}},
      {"modifier on its own line",
       "public\nstruct Spread {\n}\n",
       {{"Spread", "model", 0, 2, "high", true}}},
      {"empty text", "", {}},
  };
  extract_test::run_labelled_cases(extract_symbols_swift, cases);
}

TEST(ExtractSwift, FunctionTable) {
  // Accepted before func here are override, public, static, class, mutating and a bare @objc.
  // final, fileprivate, nonisolated and @objc with arguments give nothing, and operators yield no
  // name. In the two-line a/b case, "func a() {}" and its line feed fill 12 characters, so the
  // private of b is inside a's window and a is not exported. Overloads keep the first add, and a
  // function named Store gives way to the class.
  const std::vector<Case> cases = {
      {"override public",
       "    override public func viewDidLoad() {\n",
       {{"viewDidLoad", "use_case", 0, 0, "high", true}}},
      {"public static",
       "    public static func make() -> Self {\n",
       {{"make", "use_case", 0, 0, "high", true}}},
      {"attribute", "    @objc func tap() {\n", {{"tap", "use_case", 0, 0, "high", true}}},
      {"attribute with arguments", "    @objc(tapWith:) func tap() {\n", {}},
      {"final", "    final func seal() {\n", {}},
      {"fileprivate", "    fileprivate func peek() {\n", {}},
      {"nonisolated", "    nonisolated func id() {\n", {}},
      {"operator", "    static func == (a: T, b: T) -> Bool {\n", {}},
      {"generic method",
       "    func map<T>(_ f: (Int) -> T) -> [T]\n",
       {{"map", "use_case", 0, 0, "high", true}}},
      {"class func", "    class func shared() {\n", {{"shared", "use_case", 0, 0, "high", true}}},
      {"mutating", "    mutating func reset() {\n", {{"reset", "use_case", 0, 0, "high", true}}},
      // The class's own window reaches the "private" of its first member.
      {"private method",
       "class A {\n    private func hide() {}\n}\n",
       {{"A", "model", 0, 2, "high", false}, {"hide", "use_case", 1, 2, "high", false}}},
      {"private member beyond the window",
       "class B {\n    let count = 0\n    private func hide() {}\n}\n",
       {{"B", "model", 0, 3, "high", true}, {"hide", "use_case", 2, 3, "high", false}}},
      {"attribute line above",
       src({"class V {", "    @MainActor", "    func load() {", "    }", "}"}),
       {{"V", "model", 0, 4, "high", true}, {"load", "use_case", 1, 4, "high", true}}},
      {"next line's private falls in the window",
       src({"func a() {}", "private func b() {}"}),
       {{"a", "use_case", 0, 1, "high", false}, {"b", "use_case", 1, 1, "high", false}}},
      {"overloads",
       src({"func add(_ x: Int) {}", "func add(_ x: Double) {}"}),
       {{"add", "use_case", 0, 1, "high", true}}},
      {"function named like a type",
       src({"func Store() {}", "class Store {}"}),
       {{"Store", "model", 1, 1, "high", true}}},
  };
  // In B, "class B {" and "    let count = 0" with their line feeds fill 28 characters and four
  // spaces follow, so private starts at 33, past the window, and B stays exported.
  extract_test::run_labelled_cases(extract_symbols_swift, cases);
}

TEST(ExtractSwift, BlankLinesAboveAFunctionBelongToItsMatch) {
  // The match starts at the first blank line after "}", and only 7 characters
  // (three line breaks and four spaces) stand before "private".
  const std::string s = src({"}", "", "", "", "    private func tidy() {", "    }"});
  extract_test::expect_records(extract_symbols_swift(s, "f"),
                               {{"tidy", "use_case", 1, 5, "high", false}}, "f", s);
}

TEST(ExtractSwift, PrivacyWindowIsThirtyCharacters) {
  // "private" starting 23 characters after the match start still fits in the
  // window; at 24 it does not.
  for (int gap : {22, 23, 24, 25}) {
    SCOPED_TRACE(gap);
    // Before private stand three line feeds and gap - 3 spaces, gap characters in all, so private
    // fills gap + 1 to gap + 7. For 23 that ends at 30, inside the window; for 24 it ends at 31,
    // outside.
    const std::string s = "}\n\n\n\n" + std::string(gap - 3, ' ') + "private func tidy() {}\n";
    const auto got = extract_symbols_swift(s, "f");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line_start, 1);
    EXPECT_EQ(got[0].exported, gap >= 24);
  }
  // The window counts characters, not bytes: U+3000 is white space of three bytes.
  for (int gap : {23, 24}) {
    SCOPED_TRACE(gap);
    const std::string s = "}\n" + repeat("\u3000", gap) + "private func wide() {}\n";
    const auto got = extract_symbols_swift(s, "f");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].exported, gap >= 24);
  }
}

TEST(ExtractSwift, WindowOfSixtyLines) {
  const std::string s =
      filler(0, 10) + "struct Early {}\n" + filler(11, 139) + "func late() {}\n" + filler(151, 49);
  extract_test::expect_records(
      extract_symbols_swift(s, "f"),
      {{"Early", "model", 10, 70, "high", true}, {"late", "use_case", 150, 199, "high", true}}, "f",
      s);
}

TEST(ExtractSwift, LineBreakStyleDoesNotMatter) {
  extract_test::expect_same_under_crlf(extract_symbols_swift,
                                       src({"import UIKit", "", "final class VC {", "", "    @objc",
                                            "    func tap() {", "    }", "}"}));
}

TEST(ExtractSwift, LongBlankRunsFinish) {
  // The leading white space of the function pattern rescans a blank run from
  // every line start in it; a large file of blank lines must still finish.
  const std::string s = "class Head {}\nfunc first() {}\n" + std::string(300000, '\n') +
                        "let x = 1\n" + std::string(300, '\n') + "func last() {}\n";
  const auto got = extract_symbols_swift(s, "big.swift");
  ASSERT_FALSE(got.empty());
  // Head is expected first because types are recorded before functions.
  EXPECT_EQ(got[0].name, "Head");
}

}  // namespace
