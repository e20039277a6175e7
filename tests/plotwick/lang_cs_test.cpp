/*
 * Checks the C# symbol extractor against expected records for types and methods. In these cases a
 * type or method without an access word gives no record. The final flag depends on whether the
 * text public, matched case-sensitively, falls inside a short window counted in characters from
 * the match. The cases fix which modifiers, return types and orders are accepted, that types are
 * recorded before methods so a name already used by a type is not recorded again, and that
 * overloads keep the first record.
 */
#include <gtest/gtest.h>

#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using namespace extract_test;
using mv::plotwick::extract_symbols_cs;

namespace {

// Tidy and Name get a false flag because private and internal hold no public; every record ends at
// 7, the last line of the text.
TEST(ExtractCs, NamespaceExample) {
  run_cases(extract_symbols_cs,
            {
                {lines({"namespace N {", "    public class Foo {",
                        "        public async Task<int> GetAsync(int id) {", "        }",
                        "        private void Tidy() {}",
                        "        internal static string Name() {}", "    }", "}"}),
                 {{"Foo", "model", 1, 7, "high", true},
                  {"GetAsync", "use_case", 2, 7, "high", true},
                  {"Tidy", "use_case", 4, 7, "high", false},
                  {"Name", "use_case", 5, 7, "high", false}}},
            });
}

// readonly before struct stops the type pattern, while static unsafe, sealed partial and a record
// with a parameter list are accepted. protected internal Bar gets false since neither word holds
// public.
TEST(ExtractCs, Types) {
  run_cases(extract_symbols_cs,
            {
                {"class Plain {}", {}},
                // The window ends inside the name, and the test is case-sensitive.
                {"internal class PublicApi {}", {{"PublicApi", "model", 0, 0, "high", false}}},
                {"internal class publicApi {}", {{"publicApi", "model", 0, 0, "high", false}}},
                {"private class publicX {}", {{"publicX", "model", 0, 0, "high", true}}},
                {"protected internal class Bar {}", {{"Bar", "model", 0, 0, "high", false}}},
                {"public sealed partial class Baz {}", {{"Baz", "model", 0, 0, "high", true}}},
                {"public readonly struct P {}", {}},
                {"public static unsafe struct Q {}\npublic record R(int A);\npublic interface IFoo "
                 "{}\npublic enum E {}",
                 {{"Q", "model", 0, 3, "high", true},
                  {"R", "model", 1, 3, "high", true},
                  {"IFoo", "model", 2, 3, "high", true},
                  {"E", "model", 3, 3, "high", true}}},
            });
}

// Methods need a body, so Run, which ends in a semicolon, gives nothing. new as a whole word, a
// constructor without a return type, async before static and a generic type with a comma and blank
// also give no record, while override, nullable and array return types pass.
TEST(ExtractCs, Methods) {
  run_cases(
      extract_symbols_cs,
      {
          {"public new void Hide() {}", {}},
          {"public abstract void Run();", {}},
          {"public Foo(int x) {}", {}},
          {"public async static Task F() {}", {}},
          {"public Dictionary<string, int> Map() {}", {}},
          {"public override string ToString() {}", {{"ToString", "use_case", 0, 0, "high", true}}},
          {"public static async Task G() {}", {{"G", "use_case", 0, 0, "high", true}}},
          {"public int? Find(string k) {}", {{"Find", "use_case", 0, 0, "high", true}}},
          {"public string[] Names() {}", {{"Names", "use_case", 0, 0, "high", true}}},
          {"private void publicize() {}", {{"publicize", "use_case", 0, 0, "high", true}}},
          // Only the whole words are refused as return types.
          {"private newline Make() {}\nprivate classic Old() {}",
           {{"Make", "use_case", 0, 1, "high", false}, {"Old", "use_case", 1, 1, "high", false}}},
          {"public Foo Foo() {}\npublic class Foo {}", {{"Foo", "model", 1, 1, "high", true}}},
          {"public void Add(int a) {}\npublic void Add(long a) {}",
           {{"Add", "use_case", 0, 1, "high", true}}},
          {"", {}},
      });
}

TEST(ExtractCs, WindowCountsCharactersNotBytes) {
  // "public" ends at character 29 of the window, though at byte 44.
  const std::string fits = "private " + repeat("\u00e9", 15) + "public Do() {}";
  // Each é is one character but two bytes: with 15 of them public ends at character 8 + 15 + 6 =
  // 29, inside the window, while with 17 it ends at 31, outside, so only the flag changes.
  const std::string past = "private " + repeat("\u00e9", 17) + "public Do() {}";
  run_cases(extract_symbols_cs, {
                                    {fits, {{"Do", "use_case", 0, 0, "high", true}}},
                                    {past, {{"Do", "use_case", 0, 0, "high", false}}},
                                });
}

TEST(ExtractCs, PathologicalInputsFinish) {
  const std::string head = "public class First {}\n";
  // Each tail stresses a different long repeat, namely nested generics, access words, white space
  // and a plain identifier, and the class in the head must still be the first record.
  const std::vector<std::string> tails = {
      "public " + repeat("List<", 60000) + "x",        // deep generics
      repeat("public ", 40000) + "x",                  // long access-word run
      "public static " + repeat(" \n", 150000) + "x",  // long white-space run
      repeat("public\n", 40000),
      repeat("x", 300000),
  };
  for (const auto& tail : tails) {
    const auto got = extract_symbols_cs(head + tail, "P.cs");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].name, "First");
  }
}

}  // namespace
