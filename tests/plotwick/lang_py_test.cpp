/*
 * Tests extract_symbols_py, which records column-0 def and class blocks of Python text as use_case
 * and model records, and as api_route for functions whose names a route decorator marks. run_cases
 * compares the records for each input. The tests fix which names are passed over: a leading
 * underscore on a function, a test_ prefix, and anything indented. They also fix that the first
 * record of a name is kept and how far a block reaches. Finally they check that CRLF input gives
 * the same records and body hashes, and that inputs built to be slow still return the first
 * function.
 */
#include <gtest/gtest.h>

#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using namespace extract_test;
using mv::plotwick::extract_symbols_py;

namespace {

TEST(ExtractPy, RouteDecorators) {
  run_cases(
      extract_symbols_py,
      {
          {"@app.get(ITEMS)\ndef list_items():\n    pass\n",
           {{"list_items", "api_route", 1, 2, "high", true}}},
          {"@router.post(CREATE)\n@auth\nasync def create():\n    pass\n",
           {{"create", "api_route", 2, 3, "high", true}}},
          {"@APP.GET(ITEMS)\ndef handler():\n    pass\n",
           {{"handler", "api_route", 1, 2, "high", true}}},
          // Each of these keeps the name out of the route set.
          {"@router.post(CREATE)\n@auth\n@log\nasync def create():\n    pass\n",
           {{"create", "use_case", 3, 4, "high", true}}},
          {"@router.post(CREATE)\n\nasync def create():\n    pass\n",
           {{"create", "use_case", 2, 3, "high", true}}},
          {"@router.post(CREATE)  # c\nasync def create():\n    pass\n",
           {{"create", "use_case", 1, 2, "high", true}}},
          {"@router.post(CREATE, dependencies=[Depends(auth)])\nasync def create():\n    pass\n",
           {{"create", "use_case", 1, 2, "high", true}}},
          {"@app.route(ITEMS)\ndef a():\n    pass\n", {{"a", "use_case", 1, 2, "high", true}}},
          {"@bp.get(ITEMS)\ndef b():\n    pass\n", {{"b", "use_case", 1, 2, "high", true}}},
          // The route pass needs a line feed right after ")".
          {"@app.get(X)\r\ndef c():\r\n    pass\r\n", {{"c", "use_case", 1, 2, "high", true}}},
          // A decorated method names a later top-level function.
          {lines({"class C:", "    @app.get(X)", "    def items(self):", "        pass", "",
                  "def items():", "    pass"}),
           {{"items", "api_route", 5, 6, "high", true}, {"C", "model", 0, 3, "high", true}}},
      });
}

TEST(ExtractPy, NamesPassedOverAndKept) {
  run_cases(
      extract_symbols_py,
      {
          {"def _cache():\n    pass\ndef test_login():\n    pass\n    def method(self):\n        "
           "pass\n",
           {}},
          {"def tests_setup():\n    pass\ndef Test_case():\n    pass\n",
           {{"tests_setup", "use_case", 0, 1, "high", true},
            {"Test_case", "use_case", 2, 3, "high", true}}},
          {"class _Base:\n    pass\n", {{"_Base", "model", 0, 1, "high", false}}},
          {"class Foo(Base):\n    pass\n", {{"Foo", "model", 0, 1, "high", true}}},
          {"def Config():\n    pass\nclass Config:\n    pass\n",
           {{"Config", "use_case", 0, 1, "high", true}}},
          {"def twice():\n    pass\ndef twice():\n    return 2\n",
           {{"twice", "use_case", 0, 1, "high", true}}},
          {"async  def  fetch (url):\n    pass\n", {{"fetch", "use_case", 0, 1, "high", true}}},
          {"def first[T](items):\n    pass\n", {}},
          {"class Box[T]:\n    pass\n", {{"Box", "model", 0, 1, "high", true}}},
          {"", {}},
          {"    def indented():\n        pass\n    class K:\n        pass\n", {}},
      });
}

TEST(ExtractPy, IndentationEnds) {
  run_cases(extract_symbols_py,
            {
                {"def a():\n    x = 1\n\n\ndef b():\n    pass\n",
                 {{"a", "use_case", 0, 1, "high", true}, {"b", "use_case", 4, 5, "high", true}}},
                {"def main():\n    run()\n\nmain()\nprint(1)\n",
                 {{"main", "use_case", 0, 4, "high", true}}},
                {"class A:\n    x = 1\n# note\n@dataclass\nclass B:\n    y: int\n",
                 {{"A", "model", 0, 2, "high", true}, {"B", "model", 4, 5, "high", true}}},
                {"x = 1\ndef last():", {{"last", "use_case", 1, 1, "high", true}}},
                {"def f():\n\n   \n", {{"f", "use_case", 0, 0, "high", true}}},
                // A column-0 word that merely begins like a keyword does not end the block.
                {"def f():\n    pass\nclassify = 1\ndefault = 2\nclass G:\n    pass\n",
                 {{"f", "use_case", 0, 3, "high", true}, {"G", "model", 4, 5, "high", true}}},
                {"def f():\n    pass\nasync def g():\n    pass\n",
                 {{"f", "use_case", 0, 1, "high", true}, {"g", "use_case", 2, 3, "high", true}}},
            });
}

TEST(ExtractPy, LineEndingsDoNotChangeRecords) {
  const std::string lf = "import os\n\ndef a():\n    return 1\n\nclass B:\n    pass\n";
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const auto x = extract_symbols_py(lf, "m.py");
  const auto y = extract_symbols_py(crlf, "m.py");
  ASSERT_EQ(summarize(x), summarize(y));
  ASSERT_EQ(x.size(), 2u);
  // Only the line breaks differ between the two texts, and each body hash must match, so the
  // hashed text cannot hold the carriage returns.
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i].body_hash, y[i].body_hash);
}

TEST(ExtractPy, PathologicalInputsFinish) {
  const std::string head = "def first():\n    pass\n";
  const std::vector<std::string> tails = {
      "@app.get(" + repeat("x", 300000),        // unclosed decorator call
      repeat("@app.get(a)\n", 25000),           // decorators without functions
      repeat(" ", 300000) + "\n",               // one long blank line
      "async" + repeat(" \n", 150000) + "def",  // white-space run after async
      repeat("    x = 1\n", 30000),             // long block body
  };
  for (const auto& tail : tails) {
    // Every tail is appended after a complete function; the call must return and still give first
    // as the first record.
    const auto got = extract_symbols_py(head + tail, "p.py");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].name, "first");
  }
}

}  // namespace
