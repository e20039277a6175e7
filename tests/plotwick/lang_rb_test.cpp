/*
 * Tests extract_symbols_rb, which turns Ruby def lines into use_case records and class and module
 * lines into model records, all exported in these cases. A record does not end at its matching
 * end. Instead it runs forty lines past its match start, clipped to the last line, so short inputs
 * end on their last line. The tests also fix how names are cut, that the first record of a name
 * wins, that CRLF input changes nothing, and that a long run of blank lines still finishes.
 */
#include <gtest/gtest.h>

#include <string>

#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using Case = extract_test::LabelledCase;
using extract_test::filler;
using extract_test::src;
using mv::plotwick::extract_symbols_rb;

namespace {

TEST(ExtractRuby, DeclarationTable) {
  // Names stop at the first character that cannot be part of a name: valid?, save! and name= give
  // valid, save and name, and self.create and self.build both give self, kept once. def must open
  // its line after indentation, so # def and undef miss, and operator methods yield no name.
  // Underscore defs are passed over, and a def wins a name over an earlier module. Heredoc and
  // =begin text is matched like code.
  const std::vector<Case> cases = {
      {"names stop at punctuation",
       src({"def valid?", "end", "def save!", "end", "def name=(value)", "end"}),
       {{"valid", "use_case", 0, 5, "high", true},
        {"save", "use_case", 2, 5, "high", true},
        {"name", "use_case", 4, 5, "high", true}}},
      {"singleton methods all become self",
       src({"class Maker", "  def self.create(attrs)", "  end", "  def self.build", "  end",
            "end"}),
       {{"self", "use_case", 1, 5, "high", true}, {"Maker", "model", 0, 5, "high", true}}},
      {"operators, comments and look-alikes",
       src({"def ==(other)", "def [](i)", "def <=>(other)", "# def old", "undef foo",
            "define_method(:x)", "default = 1"}),
       {}},
      {"underscore names", src({"def _cache_key", "end", "def __send_hook", "end"}), {}},
      {"classes and modules",
       src({"class Admin::User < Base", "  class << self", "  end", "  class Inner", "  end", "end",
            "module Billing", "end"}),
       {{"Admin", "model", 0, 7, "high", true},
        {"Inner", "model", 3, 7, "high", true},
        {"Billing", "model", 6, 7, "high", true}}},
      {"repeated initialize",
       src({"class A", "  def initialize", "  end", "end", "class B", "  def initialize", "  end",
            "end"}),
       {{"initialize", "use_case", 1, 7, "high", true},
        {"A", "model", 0, 7, "high", true},
        {"B", "model", 4, 7, "high", true}}},
      {"method name wins over a later module",
       src({"module Helpers", "end", "def Helpers", "end"}),
       {{"Helpers", "use_case", 2, 3, "high", true}}},
      {"underscore method does not hide a class",
       src({"def _Box", "end", "class _Box", "end", "class Box", "end"}),
       {{"Box", "model", 4, 5, "high", true}}},
      {"heredoc and =begin blocks are not skipped",
       src({"DOC = <<~TXT", "  def in_heredoc", "TXT", "=begin", "def in_comment", "=end"}),
       {{"in_heredoc", "use_case", 1, 5, "high", true},
        {"in_comment", "use_case", 4, 5, "high", true}}},
      {"empty text", "", {}},
  };
  extract_test::run_labelled_cases(extract_symbols_rb, cases);
}

TEST(ExtractRuby, BlankLinesAboveADeclarationBelongToItsMatch) {
  std::string s = src({"class A", "", "  def b", "  end", "end"}) + filler(5, 40);
  extract_test::expect_records(
      extract_symbols_rb(s, "app/a.rb"),
      {{"b", "use_case", 1, 41, "high", true}, {"A", "model", 0, 40, "high", true}}, "app/a.rb", s);
}

TEST(ExtractRuby, WindowOfFortyLines) {
  const std::string s = "# c\n" + filler(1, 179) + "def late\n" + filler(181, 19);
  extract_test::expect_records(extract_symbols_rb(s, "f"),
                               {{"late", "use_case", 180, 199, "high", true}}, "f", s);
}

TEST(ExtractRuby, LineBreakStyleDoesNotMatter) {
  extract_test::expect_same_under_crlf(
      extract_symbols_rb, src({"# frozen", "", "module M", "", "  class K", "", "    def go",
                               "    end", "  end", "end"}));
}

TEST(ExtractRuby, LongBlankRunsFinish) {
  const std::string s = "module Head\n  def first\n  end\n" + std::string(300000, '\n') + "end\n" +
                        std::string(300, '\n') + "def last\nend\n";
  // The 300000 blank lines sit inside Head; the call must finish and still give first as the first
  // record.
  const auto got = extract_symbols_rb(s, "big.rb");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].name, "first");
}

}  // namespace
