/*
 * Tests extract_symbols_rs, which records Rust pub functions as use_case and struct, enum and
 * trait declarations as model, each starting at column 0. A record runs fifty lines past its match
 * start, clipped to the last line. Every function is recorded before any type, so a shared name
 * keeps the function. The tests also fix which modifiers and scopes are accepted and that comments
 * and raw strings are scanned like code. They further pin the record id, keywords and body hash,
 * and show how form feeds and U+2028 break lines.
 */
#include <gtest/gtest.h>

#include <string>

#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using Case = extract_test::LabelledCase;
using extract_test::filler;
using extract_test::src;
using mv::plotwick::extract_symbols_rs;

namespace {

TEST(ExtractRust, DeclarationTable) {
  // A function needs pub, optionally scoped with any path and blanks, then optionally async, then
  // fn. const, unsafe or extern in between give nothing, as do private fns and indented methods. A
  // type is found with a plain pub or with none, the latter not exported, while a scoped pub,
  // union and unsafe trait give nothing. The name must start with an ASCII character, so größe is
  // kept and 名前 is not.
  const std::vector<Case> cases = {
      {"plain pub fn", "pub fn foo() {}\n", {{"foo", "use_case", 0, 0, "high", true}}},
      {"scoped visibility", "pub(crate) fn bar() {}\n", {{"bar", "use_case", 0, 0, "high", true}}},
      {"async", "pub async fn baz() {}\n", {{"baz", "use_case", 0, 0, "high", true}}},
      {"scoped async", "pub(crate) async fn qux() {}\n", {{"qux", "use_case", 0, 0, "high", true}}},
      {"in-path scope",
       "pub(in crate::a) fn scoped() {}\n",
       {{"scoped", "use_case", 0, 0, "high", true}}},
      {"blank before scope",
       "pub  (super)  fn up() {}\n",
       {{"up", "use_case", 0, 0, "high", true}}},
      {"private fn", "fn private() {}\n", {}},
      {"method in impl", src({"impl S {", "    pub fn method(&self) {}", "}"}), {}},
      {"const fn", "pub const fn c() {}\n", {}},
      {"unsafe fn", "pub unsafe fn u() {}\n", {}},
      {"extern fn", "pub extern \"C\" fn e() {}\n", {}},
      {"pub struct", "pub struct S;\n", {{"S", "model", 0, 0, "high", true}}},
      {"pub enum", src({"pub enum E {", "    A,", "}"}), {{"E", "model", 0, 2, "high", true}}},
      {"private struct", "struct T {\n}\n", {{"T", "model", 0, 1, "high", false}}},
      {"private trait", "trait Tr {\n}\n", {{"Tr", "model", 0, 1, "high", false}}},
      {"pub trait", "pub trait Tr2 {\n}\n", {{"Tr2", "model", 0, 1, "high", true}}},
      {"scoped struct", "pub(crate) struct U;\n", {}},
      {"union", "pub union Un {\n}\n", {}},
      {"unsafe trait", "pub unsafe trait Ut {\n}\n", {}},
      {"indented struct", "mod m {\n    pub struct Inner;\n}\n", {}},
      {"type alias, const, mod, macro",
       src({"pub type Id = u64;", "pub const N: u32 = 1;", "pub mod inner;",
            "macro_rules! m { () => {} }", "pub static S: u8 = 0;"}),
       {}},
      {"name after keyword is ASCII start, then Unicode word chars",
       "pub fn größe() {}\npub fn 名前() {}\n",
       {{"größe", "use_case", 0, 1, "high", true}}},
      {"empty text", "", {}},
  };
  extract_test::run_labelled_cases(extract_symbols_rs, cases);
}

TEST(ExtractRust, FunctionsComeFirstAndKeepTheirName) {
  // The struct stands first in the text, but every function is recorded
  // before any type, so the later function keeps the shared name.
  const std::string s = src({"pub struct Config;", "", "", "pub fn Config() {}", "struct Later;"});
  extract_test::expect_records(
      extract_symbols_rs(s, "lib.rs"),
      {{"Config", "use_case", 3, 4, "high", true}, {"Later", "model", 4, 4, "high", false}},
      "lib.rs", s);
}

TEST(ExtractRust, DeclarationSplitOverLines) {
  // "pub" alone on line 4, the rest on line 5: the record starts at the match start.
  const std::string s = filler(0, 4) + "pub\nfn split() {}\n" + "pub\n  struct\n  Spread;\n";
  extract_test::expect_records(
      extract_symbols_rs(s, "f"),
      {{"split", "use_case", 4, 8, "high", true}, {"Spread", "model", 6, 8, "high", true}}, "f", s);
}

TEST(ExtractRust, WindowOfFiftyLines) {
  std::string s = filler(0, 10) + "pub fn early() {}\n" + filler(11, 169) + "pub fn late() {}\n" +
                  filler(181, 19);
  ASSERT_EQ(mv::plotwick::LineIndex(s).count(), 200);
  extract_test::expect_records(
      extract_symbols_rs(s, "f"),
      {{"early", "use_case", 10, 60, "high", true}, {"late", "use_case", 180, 199, "high", true}},
      "f", s);
  // A declaration on the last line, without a final line break.
  const std::string last = "// x\npub fn tail() {}";
  extract_test::expect_records(extract_symbols_rs(last, "f"),
                               {{"tail", "use_case", 1, 1, "high", true}}, "f", last);
}

TEST(ExtractRust, CommentsAndStringsAreNotSkipped) {
  const std::string s =
      src({"/*", "pub fn hidden() {}", "*/", "const R: &str = r#\"", "struct InRaw;", "\"#;"});
  extract_test::expect_records(
      extract_symbols_rs(s, "f"),
      {{"hidden", "use_case", 1, 5, "high", true}, {"InRaw", "model", 4, 5, "high", false}}, "f",
      s);
}

TEST(ExtractRust, RecordFields) {
  const std::string s = src({"pub struct HttpServer {", "    port: u16,", "}"});
  const auto got = extract_symbols_rs(s, "src/net/server.rs");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, "src/net/server.rs::HttpServer");
  // md5("pub struct HttpServer {\n    port: u16,\n}")[:8]
  EXPECT_EQ(got[0].body_hash, "4026a91b");
  // The id joins the path and the name with ::. The keywords hold the lower-cased name followed by
  // its camel-case parts, also lower-cased.
  EXPECT_EQ(got[0].keywords, (std::vector<std::string>{"httpserver", "http", "server"}));
}

TEST(ExtractRust, LineBreakStyleDoesNotMatter) {
  extract_test::expect_same_under_crlf(
      extract_symbols_rs,
      src({"use std::io;", "", "pub struct A {", "}", "pub fn b() {", "    1", "}", "enum C {}"}));
  // A form feed or U+2028 ends a line as "\n" does; "^" still needs a "\n",
  // so a declaration right after a form feed is not at a line start.
  const std::string s =
      "// a\f// b\npub fn after_ff() {}\n// c\u2028// d\npub struct AfterLs;\n// e\fpub fn no() "
      "{}\n";
  const auto got = extract_symbols_rs(s, "f");
  extract_test::expect_records(
      got, {{"after_ff", "use_case", 2, 7, "high", true}, {"AfterLs", "model", 5, 7, "high", true}},
      "f", s);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body_hash, "1dce0ae4");
  EXPECT_EQ(got[1].body_hash, "008a435a");
}

}  // namespace
