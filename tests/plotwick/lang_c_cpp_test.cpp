/*
 * Checks the C and C++ symbol extractor by feeding it short source texts and comparing the records
 * it returns with expected tuples of name, kind, start line, end line, confidence and a flag.
 * Types, reflection-macro declarations and namespaces come out as model or utility records, and
 * function definitions come out as use_case records. The cases pin down which shapes the patterns
 * accept, that a name is recorded only once at its first record, and that records follow pattern
 * order rather than text order. Each record ends fifty lines after its start, or at the last line
 * if that comes sooner, and long degenerate tails must not hide the first record.
 */
#include <gtest/gtest.h>

#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using namespace extract_test;
using mv::plotwick::extract_symbols_c_cpp;

namespace {

TEST(ExtractCCpp, ReflectionMacros) {
  run_cases(
      extract_symbols_c_cpp,
      {
          {"UCLASS(Blueprintable)\nclass MYGAME_API AMyActor : public AActor\n{\n};\n",
           {{"AMyActor", "model", 0, 3, "high", true}}},
          // A parenthesis inside the arguments stops the macro pattern; the class
          // pattern then records the class at its own line.
          {"UCLASS(meta=(BlueprintSpawnableComponent))\nclass UMyComp : public "
           "UActorComponent\n{\n};\n",
           {{"UMyComp", "model", 1, 3, "high", true}}},
          {"UENUM(BlueprintType)\nenum class EMode : uint8\n{\n};\n",
           {{"EMode", "model", 0, 3, "high", true}}},
          {"USTRUCT()\n\n  struct FRow\n{\n};\n", {{"FRow", "model", 0, 4, "high", true}}},
          {"    UFUNCTION(BlueprintCallable)\n    void Fire();\n",
           {{"Fire", "use_case", 0, 1, "high", true}}},
          {"x;\n\n  \n    UFUNCTION(BlueprintCallable)\n    void Fire();\n",
           {{"Fire", "use_case", 1, 4, "high", true}}},
          {"    UFUNCTION(BlueprintCallable)\n    UObject* Spawn();\n",
           {{"Spawn", "use_case", 0, 1, "high", true}}},
          {"    UFUNCTION(BlueprintCallable)\n    virtual FORCEINLINE const FString& Label() "
           "const;\n",
           {{"Label", "use_case", 0, 1, "high", true}}},
          {"    UFUNCTION(BlueprintCallable)\n    UObject *Spawn();\n", {}},
          {"    UFUNCTION(BlueprintCallable)\n    TMap<FName, int32> GetMap();\n", {}},
          {"    UFUNCTION(BlueprintCallable, meta=(AdvancedDisplay=2))\n    void Fire();\n", {}},
      });
}

TEST(ExtractCCpp, TypesAndNamespaces) {
  run_cases(
      extract_symbols_c_cpp,
      {
          {"namespace util {\n}\nint util() {\n}\n", {{"util", "utility", 0, 3, "high", true}}},
          {"namespace {\n}\n", {}},
          {"namespace a::b {\n}\n", {{"a", "utility", 0, 1, "high", true}}},
          {"class Foo;\n\n\n\n\nclass Foo {\n};\n", {{"Foo", "model", 0, 6, "high", true}}},
          {"struct timeval tv;\n", {{"timeval", "model", 0, 0, "high", true}}},
          {"#include <vector>\n\nclass Bar {\n};\n", {{"Bar", "model", 1, 3, "high", true}}},
          {"enum class Color : int {\n};\nenum Mode { A };\n",
           {{"Color", "model", 0, 2, "high", true}, {"Mode", "model", 2, 2, "high", true}}},
          {"typedef enum { X } Y;\ntypedef struct {\n} Z;\n", {}},
          {"union U { int a; };\nclass ENGINE_API Thing {};\n",
           {{"U", "model", 0, 1, "high", true}, {"Thing", "model", 1, 1, "high", true}}},
      });
}

// A definition needs an opening brace after its parameter list, which is why the prototype int
// foo(int); is skipped and foo starts at its definition. Qualified names, constructors, operators,
// destructors, a star against the name and a template return type with a comma give no record, nor
// do if, while, switch and catch lines. Calls inside a body can pass for definitions, as run and
// GENERATED_BODY show. Only the first definition on a line is found, and overloads share one
// record at the first.
TEST(ExtractCCpp, FunctionDefinitions) {
  run_cases(
      extract_symbols_c_cpp,
      {
          {"int main(int argc, char** argv) {\n  return 0;\n}\n",
           {{"main", "use_case", 0, 2, "high", true}}},
          {"static int\nparse(int x)\n{\n}\n", {{"parse", "use_case", 0, 3, "high", true}}},
          {"int sum(int a,\n        int b)\n{\n}\n", {{"sum", "use_case", 0, 3, "high", true}}},
          {"int foo(int);\nint foo(int x) {\n}\n", {{"foo", "use_case", 1, 2, "high", true}}},
          // A blank line directly above belongs to the match.
          {"int foo(int);\n\nint foo(int x) {\n}\n", {{"foo", "use_case", 1, 3, "high", true}}},
          {"void Foo::bar() {\n}\n", {}},
          {"Foo::Foo(int x) : a(x) {\n}\n", {}},
          {"char *dup(const char *s) {\n}\n", {}},
          {"bool operator==(const A& o) const {\n}\n", {}},
          {"    ~Foo() {\n}\n", {}},
          {"std::map<int, int> build() {\n}\n", {}},
          {"char * dup(const char *s) {\n}\n", {{"dup", "use_case", 0, 1, "high", true}}},
          {"    if (x) {\n    while (y) {\n    else if (x) {\n    switch (k) {\n", {}},
          {"    try {\n    }\n    catch (const Error& e) {\n    }\n", {}},
          {"x;\n}\n\nvoid b() {\n}\n", {{"b", "use_case", 2, 4, "high", true}}},
          {"class A {\npublic:\n    int get() const {\n    }\n};\n",
           {{"A", "model", 0, 4, "high", true}, {"get", "use_case", 1, 4, "high", true}}},
          {"template <typename T>\nT maxv(T a, T b) {\n}\n",
           {{"maxv", "use_case", 0, 2, "high", true}}},
          {"void f() {\n    run(x, [&] {\n    });\n}\n",
           {{"f", "use_case", 0, 3, "high", true}, {"run", "use_case", 1, 3, "high", true}}},
          {"    GENERATED_BODY()\n    void Tick(float DeltaTime) {\n    }\n",
           {{"GENERATED_BODY", "use_case", 0, 2, "high", true}}},
          {"void a() {} void b() {}\n", {{"a", "use_case", 0, 0, "high", true}}},
          {"int f(int a) {\n}\nint f(double a) {\n}\n", {{"f", "use_case", 0, 3, "high", true}}},
          {"static void hidden() {\n}\n", {{"hidden", "use_case", 0, 1, "high", true}}},
          {"", {}},
      });
}

TEST(ExtractCCpp, WindowOfFiftyLines) {
  std::string text = repeat("x;\n", 10) + "int ten() {\n" + repeat("x;\n", 169) + "int last() {\n" +
                     repeat("x;\n", 19);
  run_cases(extract_symbols_c_cpp, {
                                       {text,
                                        {{"ten", "use_case", 10, 60, "high", true},
                                         {"last", "use_case", 180, 199, "high", true}}},
                                   });
}

TEST(ExtractCCpp, RecordsComeInStepOrder) {
  run_cases(extract_symbols_c_cpp,
            {
                {lines({"int helper() {", "}", "namespace ns {", "UENUM()", "enum Kind {};",
                        "UCLASS()", "class AThing {", "};", "}"}),
                 {{"AThing", "model", 5, 8, "high", true},
                  {"Kind", "model", 3, 8, "high", true},
                  {"ns", "utility", 2, 8, "high", true},
                  {"helper", "use_case", 0, 8, "high", true}}},
            });
}

TEST(ExtractCCpp, PathologicalInputsFinish) {
  const std::string head = "int first() {\n}\n";
  // Each tail follows a head holding one small function; sizes of up to 300000 characters or lines
  // make any pattern that backtracks badly on these shapes run for a very long time.
  const std::vector<std::string> tails = {
      repeat("\n", 300000),                                   // many blank lines
      repeat("   \n", 75000),                                 // white-space-only lines
      repeat(" * some words of a long doc comment\n", 8000),  // word-only lines
      repeat("#define X a \\\n", 20000),                      // macro continuations
      repeat("a", 300000) + "(",                              // one very long line
      "x(" + repeat(" ", 300000),                             // unclosed parameter list
      repeat("UFUNCTION()\n", 25000),                         // macros without declarations
  };
  for (const auto& tail : tails) {
    const auto got = extract_symbols_c_cpp(head + tail, "p.cpp");
    // ASSERT ends this iteration on an empty result before got[0] is read, and the head's record
    // must still come first whatever the tail holds.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].name, "first");
  }
}

}  // namespace
