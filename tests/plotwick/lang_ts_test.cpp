/*
 * Tests extract_symbols_ts, which records TypeScript declarations with a kind and a confidence.
 * Upper-case route handlers such as GET and POST become api_route, and functions named use plus an
 * upper-case letter become hook. Other exported functions become use_case, unexported ones utility
 * with medium confidence, and interfaces, type aliases, classes and z schema constants model.
 * Blocks end by brace counting, capped at a hundred lines past the start. The steps run in a fixed
 * order and a name keeps the record of the step that finds it first, which the shared-name cases
 * pin down.
 */
#include <gtest/gtest.h>

#include "common/regex.hpp"
#include "extract_expect.hpp"
#include "plotwick/symbols.hpp"

using namespace extract_test;
using mv::plotwick::extract_symbols_ts;

namespace {

std::string route_file() {
  // POST on line 10, body closing on line 25.
  std::string s = repeat("// preamble\n", 10);
  s += "export async function POST(req) {\n";
  s += repeat("  work();\n", 14);
  s += "}\n";
  s += "const after = 1;\n";
  return s;
}

TEST(ExtractTs, RouteHandlers) {
  // A route handler must be exported by export alone, as a function or an arrow const, and export
  // may sit on the line above. An unexported or default GET gives no record at all rather than a
  // utility one, and lower-case get is a plain use_case.
  run_cases(
      extract_symbols_ts,
      {
          {route_file(), {{"POST", "api_route", 10, 25, "high", true}}},
          {"export function GET<T>(x) {\n}\n", {{"GET", "api_route", 0, 1, "high", true}}},
          // The declaration may start on the line above the function keyword.
          {"export\nfunction GET(req) {\n}\n", {{"GET", "api_route", 0, 2, "high", true}}},
          {"function GET() {\n}\n", {}},
          {"export default function GET() {\n}\n", {}},
          {"export const GET = async (req) => {\n}\n", {{"GET", "api_route", 0, 1, "high", true}}},
          {"export function get() {}\n", {{"get", "use_case", 0, 0, "high", true}}},
      });
}

TEST(ExtractTs, FunctionsAreGradedByClassification) {
  // The fourth character must be upper case by its Unicode property, so use and user are utility
  // while useX and useÉtat are hooks, and U+2160 counts as upper case too. Hooks are high whether
  // exported or not. Exported formatDate and the arrow y are high, while the default Page and the
  // function-expression X are medium.
  run_cases(
      extract_symbols_ts,
      {
          {"export const useAuth = () => {\n  return 1;\n}\n",
           {{"useAuth", "hook", 0, 2, "high", true}}},
          {"function useData() {\n}\n", {{"useData", "hook", 0, 1, "high", false}}},
          {"function user() {}\n", {{"user", "utility", 0, 0, "medium", false}}},
          {"function use() {}\nfunction useX() {}\n",
           {{"use", "utility", 0, 0, "medium", false}, {"useX", "hook", 1, 1, "high", false}}},
          {"export function formatDate(d) {}\n", {{"formatDate", "use_case", 0, 0, "high", true}}},
          {"export default function Page() {}\n", {{"Page", "use_case", 0, 0, "medium", true}}},
          {"export const X = function () {}\n", {{"X", "use_case", 0, 0, "medium", true}}},
          {"async function load() {}\n", {{"load", "utility", 0, 0, "medium", false}}},
          {"export let y = x => x\n", {{"y", "use_case", 0, 0, "high", true}}},
          // The fourth character decides by its Unicode case, beyond ASCII too.
          {"function use\u00c9tat() {}\nfunction use\u00e9clat() {}\nfunction use\u2160() {}\n",
           {{"use\u00c9tat", "hook", 0, 0, "high", false},
            {"use\u00e9clat", "utility", 1, 1, "medium", false},
            {"use\u2160", "hook", 2, 2, "high", false}}},
      });
}

TEST(ExtractTs, DeclarationsThatAreNotFound) {
  // A type annotation on an arrow const, a generator star, declare, indentation, extends after an
  // interface name and abstract before class each keep the declaration from matching. Plain consts
  // without a schema call give nothing.
  run_cases(extract_symbols_ts,
            {
                {"export const handler: Handler = async () => {\n}\n", {}},
                {"export const load = async (id: string): Promise<User> => {\n}\n", {}},
                {"function* gen() {\n}\n", {}},
                {"export declare function f(): void;\n", {}},
                {"  export function inner() {}\n", {}},
                {"interface Props extends Base {\n}\n", {}},
                {"export abstract class Repo {\n}\n", {}},
                {"", {}},
                {"const a = 1;\nlet b = 2;\n", {}},
            });
}

TEST(ExtractTs, TypesClassesAndSchemas) {
  // A schema const is found by its z call and is exported even without export, while the same
  // shape on y gives nothing.
  run_cases(
      extract_symbols_ts,
      {
          {"export interface Props {\n  a: string;\n}\n", {{"Props", "model", 0, 2, "high", true}}},
          {"type Id = string;\n", {{"Id", "model", 0, 0, "high", false}}},
          {"export type Maybe<T> = T | null;\n", {{"Maybe", "model", 0, 0, "high", true}}},
          {"export default class App extends Component {\n}\n",
           {{"App", "model", 0, 1, "high", true}}},
          {"class Local {\n}\n", {{"Local", "model", 0, 1, "high", false}}},
          // Schema constants are exported with or without "export".
          {"export const UserSchema = z.object({\n  id: z.string(),\n})\n",
           {{"UserSchema", "model", 0, 2, "high", true}}},
          {"const userSchema = z.string()\n", {{"userSchema", "model", 0, 0, "high", true}}},
          {"const userSchema = y.string()\n", {}},
      });
}

TEST(ExtractTs, StepOrderDecidesSharedNames) {
  run_cases(
      extract_symbols_ts,
      {
          {"export function Foo() {}\nexport interface Foo {}\nexport class Foo {}\n",
           {{"Foo", "use_case", 0, 0, "medium", true}}},
          {"export class Item {}\nexport interface Item {}\n",
           {{"Item", "model", 1, 1, "high", true}}},
          // Overloads: the first signature keeps the name and its block runs to the body's end.
          {lines({"export function f(a: string): void;", "export function f(a: number): void;",
                  "export function f(a: any) {", "  return a;", "}"}),
           {{"f", "use_case", 0, 4, "high", true}}},
          // A brace-less declaration runs to the end of the next block; step order
          // puts the function first.
          {lines({"// c", "type Id = string;", "function next() {", "}"}),
           {{"next", "utility", 2, 3, "medium", false}, {"Id", "model", 1, 3, "high", false}}},
      });
}

TEST(ExtractTs, BraceCountingEnds) {
  std::string unclosed = "function u() {\n" + repeat("x\n", 499);
  std::string late_close = "function v() {\n" + repeat("x\n", 450) + "}\n";
  run_cases(
      extract_symbols_ts,
      {
          {"export function one() { return 1; }\nfoo\n", {{"one", "use_case", 0, 0, "high", true}}},
          // A brace inside a string opens a level the counter cannot tell apart.
          {lines({"function a() {", "  const s = \"{\";", "}", "function b() {", "}"}),
           {{"a", "utility", 0, 4, "medium", false}, {"b", "utility", 3, 4, "medium", false}}},
          // An escaped brace counts for nothing.
          {lines({"function r() {", "  const re = /\\{/;", "}", "x"}),
           {{"r", "utility", 0, 2, "medium", false}}},
          {unclosed, {{"u", "utility", 0, 100, "medium", false}}},
          {late_close, {{"v", "utility", 0, 100, "medium", false}}},
          {"foo\ntype T = X;", {{"T", "model", 1, 1, "high", false}}},
          {"type T = X;\nfoo\n", {{"T", "model", 0, 1, "high", false}}},
      });
}

TEST(ExtractTs, LineBoundariesBeyondLineFeed) {
  run_cases(extract_symbols_ts,
            {
                // A form feed and U+2028 end lines too, though "^" only follows "\n".
                {"\x0c\nfunction a() {\n}", {{"a", "utility", 2, 3, "medium", false}}},
                {"x\u2028\nfunction a() {\n}", {{"a", "utility", 2, 3, "medium", false}}},
                {"x\x0c"
                 "function a() {\n}",
                 {}},
            });
}

TEST(ExtractTs, BodyHashCoversTheBlock) {
  const auto got = extract_symbols_ts("function a() {\n  return 1;\n}\nx\n", "f.ts");
  ASSERT_EQ(got.size(), 1u);
  // md5("function a() {\n  return 1;\n}")[:8]
  EXPECT_EQ(got[0].body_hash, "111496b8");
  EXPECT_EQ(got[0].id, "f.ts::a");
}

TEST(ExtractTs, PathologicalInputsFinish) {
  const std::string head = "export function first() {}\n";
  const std::vector<std::string> tails = {
      "export const x = (" + repeat("a, ", 100000),        // unclosed parameter list
      repeat(" ", 300000) + "\n",                          // long blank line
      repeat("\n", 300000),                                // many empty lines
      "export\n" + repeat("   \n", 75000) + "function g",  // long white-space run after export
      repeat("{", 300000) + "\n",                          // one very long line of braces
  };
  for (const auto& tail : tails) {
    const auto got = extract_symbols_ts(head + tail, "p.ts");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].name, "first");
  }
}

}  // namespace
