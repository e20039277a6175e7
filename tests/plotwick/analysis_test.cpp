// Identifier splitting, file keywords, file summaries and relation edges.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"

using namespace mv::plotwick;
using V = std::vector<std::string>;

namespace {

// ---- identifier splitting ---------------------------------------------------------

TEST(SplitCamel, Table) {
  struct Case {
    std::string name;
    V want;
  } cases[] = {
      {"a1Value", {"value"}},
      {"isJSONObject", {"json", "object"}},
      {"OAuth2Client", {"auth2", "client"}},
      {"iPhone", {"phone"}},
      {"ABCdEFgh", {"fgh"}},
      {"ABC", {"abc"}},
      {"snake_case", {"snake_case"}},
      {"__init__", {"__init__"}},
      {"loadXMLFile", {"load", "xml", "file"}},
      {"base64Encode", {"base64", "encode"}},
      {"MD5Hash", {"md5", "hash"}},
      {"HTTPServerError", {"http", "server", "error"}},
      {"", {}},
      // Non-ASCII letters are never boundaries; lengths count characters and
      // are taken before lower-casing; any white space separates words.
      {"ÉtéValue", {"étévalue"}},
      {"getÉtat", {"getétat"}},
      {"a\u2003bcdEfg", {"bcd", "efg"}},
      {"ΣΑΣ", {"σας"}},
      {"İstanbulCity", {"i\u0307stanbul", "city"}},
      {"éé", {}},
  };
  // Each case runs two substitutions in order. "ABCdEFgh" first becomes "ABCd EFgh" at the d-E
  // boundary. It then becomes "AB Cd E Fgh" where capitals precede a capital plus a lower-case
  // letter. Only "fgh" is longer than two characters. "OAuth2Client" likewise loses its lone "O".
  for (const auto& c : cases) EXPECT_EQ(split_camel(c.name), c.want) << c.name;
}

TEST(SplitCamel, SameWordsAsTheTwoSubstitutions) {
  // Every name of up to six pieces from a small alphabet that holds each
  // kind of character the rule looks at.
  namespace re = mv::re;
  const re::Regex lower_upper(R"(([a-z0-9])([A-Z]))");
  const re::Regex acronym(R"(([A-Z]+)([A-Z][a-z]))");
  // The reference first splits a lower-case letter or digit from a following capital. It then
  // splits a run of capitals from a capital that starts a lower-case word. Finally it splits on
  // white space and keeps the lower-cased words of more than two code points.
  const auto reference = [&](const std::string& name) {
    std::string parts = re::sub(acronym, R"(\1 \2)", re::sub(lower_upper, R"(\1 \2)", name));
    V out;
    for (auto& w : mv::text::split_ws(parts))
      if (mv::text::cp_len(w) > 2) out.push_back(mv::text::lower(w));
    return out;
  };
  // The seven pieces cover lower case, upper case, a digit, an underscore, a non-ASCII letter,
  // white space and a second capital. Lengths 0 to 6 give 1 + 7 + … + 7^6 = 137257 names.
  const std::vector<std::string> pieces = {"a", "Z", "7", "_", "\xC3\x89", " ", "B"};
  std::vector<std::size_t> digits;
  std::size_t checked = 0;
  for (std::size_t len = 0; len <= 6; ++len) {
    digits.assign(len, 0);
    for (;;) {
      std::string name;
      for (std::size_t d : digits) name += pieces[d];
      ASSERT_EQ(split_camel(name), reference(name)) << name;
      ++checked;
      // digits counts in base 7 with its lowest digit first. Each digit that wraps to 0 carries
      // into the next, and a carry off the end (k == len) means every name of this length has been
      // seen. For len 0 the empty name is checked once and the loop stops at once.
      std::size_t k = 0;
      while (k < len && ++digits[k] == pieces.size()) digits[k++] = 0;
      if (k == len) break;
    }
  }
  EXPECT_GT(checked, 100000u);
  // Bytes that are not UTF-8 are left alone, as by the patterns.
  EXPECT_EQ(split_camel("abcDef\xFF"), reference("abcDef\xFF"));
}

TEST(NameKeywords, Table) {
  struct Case {
    std::string name;
    V want;
  } cases[] = {
      {"getUserName", {"getusername", "get", "user", "name"}},
      {"getJSONResponseCode", {"getjsonresponsecode", "get", "json", "response", "code"}},
      {"XMLDocumentReader", {"xmldocumentreader", "xml", "document", "reader"}},
      {"IOError", {"ioerror", "error"}},
      {"__init__", {"init"}},
      {"MAX_FILE_BYTES", {"max_file_bytes", "max", "file", "bytes"}},
      {"my_varName", {"my_varname", "my_var", "name", "varname"}},
      {"_privateName", {"privatename", "private", "name"}},
      {"x86_64Target", {"x86_64target", "x86_64", "target", "x86", "64target"}},
      {"", {}},
      {"ab", {}},
      {"Go", {}},
  };
  // Each list starts with the lower-cased whole name, then split_camel's words, then the pieces
  // between underscores, dropping repeats and words under three characters. "my_varName" gives
  // "my_varname", then "my_var" and "name", then "varname", since "my" is too short. "IOError"
  // splits as "IO Error", so "io" goes.
  for (const auto& c : cases) EXPECT_EQ(name_keywords(c.name), c.want) << c.name;
}

TEST(NameKeywords, CutAtTenAfterAllSteps) {
  V words = {"alpha", "bravo", "charlie", "delta",  "echo", "foxtrot",
             "golf",  "hotel", "india",   "juliet", "kilo", "lima"};
  // Twelve lower-case words joined by "_" make a name that split_camel returns whole, which is a
  // repeat. Of the twelve underscore pieces only nine fit after the name under the cap of ten.
  std::string name = mv::text::join(words, "_");
  V want = {name};
  want.insert(want.end(), words.begin(), words.begin() + 9);
  EXPECT_EQ(name_keywords(name), want);
}

TEST(NameKeywords, TokenRule) {
  KeywordList kw;
  for (const char* w :
       {"__Foo__", "FOO", "_a_", "a_b", "ab", "  ab", "  ab", "Çéà_", "x\u0130y", "___"})
    kw.add(w);
  // Only "_" is stripped; white space stays; length counts characters.
  EXPECT_EQ(kw.tokens, (V{"foo", "a_b", "  ab", "çéà", "xi\u0307y"}));
  EXPECT_EQ(kw.seen.size(), kw.tokens.size());
}

// ---- file keywords ----------------------------------------------------------------

struct KwCase {
  std::string content;
  std::string ext;
  V want;
};

// Compares extract_keywords for each content and extension, printing both on failure.
void run_keyword_cases(const std::vector<KwCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(extract_keywords(c.content, c.ext), c.want) << "ext " << c.ext << "\n" << c.content;
}

TEST(Keywords, Routes) {
  // Route paths split at "/". The ":" and braces around a parameter are dropped ("userId" becomes
  // "userid"), and segments under three characters such as "eu" go. "/" alone leaves just the
  // method, and the same call in a .md file still counts. "route" is not taken as a method, so
  // "@app.route('/x')" gives nothing. Blanks around "." and "(" and an unquoted path are accepted.
  run_keyword_cases({
      {"app.get('/api/users/:userId', h)\nrouter.POST('/orders/{orderId}/items')\n",
       ".js",
       {"get", "api", "users", "userid", "post", "orders", "orderid", "items"}},
      {"user.get('name')", ".md", {"get", "name"}},
      {"app.get('/', h)", ".js", {"get"}},
      {"router.get('/api/eu/items/<int:item_id>', h)",
       ".py",
       {"get", "api", "items", "intitem_id"}},
      {"mux.HandleFunc('/metrics', h)", ".go", {"handlefunc", "metrics"}},
      {"@router.post('/items/{item_id}')", ".py", {"post", "items", "item_id"}},
      {"@app.route('/x')", ".py", {}},
      {"app.get('/guide/intro')", ".md", {"get", "guide", "intro"}},
      // Case-insensitive by Unicode folding; the method goes through full
      // upper-casing before the token rule lower-cases it again.
      {"app.poſt('/x')  API.GET(\"/Items/{Id}\")", ".js", {"post", "get", "items"}},
      {"app . get ( /users)", ".js", {"get", "users"}},
  });
}

TEST(Keywords, DeclaredNames) {
  // The extension chooses the patterns, so ".kts" and ".TS" give nothing while ".kt" and ".ts" do.
  // Names starting with "_" add nothing, nor do indented Python methods, and the docstring's words
  // come after the names. In C only the unindented "main" is found. The lower-case Go function
  // "compute" adds nothing, while "HandleLogin" and "NewServer" do.
  run_keyword_cases({
      {"\"\"\"Billing service for invoices and refunds\"\"\"\n"
       "async def create_invoice():\n    pass\n"
       "def _cache():\n    pass\n"
       "class InvoiceStore:\n    def method_name(self):\n        pass\n",
       ".py",
       {"create_invoice", "create", "invoice", "invoicestore", "store", "billing", "service",
        "invoices", "refunds"}},
      {"def get_user_by_id(uid):\nclass _Private:\ndef __init__(self):\n",
       ".py",
       {"get_user_by_id", "get", "user"}},
      {"export default async function fetchUserProfile() {}\n"
       "export { alpha as beta, gammaDelta }\n"
       "export const MAX_RETRY = 3\n",
       ".ts",
       {"fetchuserprofile", "fetch", "user", "profile", "max_retry", "alpha", "beta", "gammadelta",
        "gamma", "delta"}},
      {"export { default as UserCard, type Props }",
       ".tsx",
       {"default", "usercard", "user", "card", "type", "props"}},
      {"func (s *Server) HandleLogin(w http.ResponseWriter) {}\nfunc compute() {}\n"
       "func NewServer() *Server {}\n",
       ".go",
       {"handlelogin", "handle", "login", "newserver", "new", "server"}},
      {"<Window x:Class=\"App.Views.MainWindow\">\n  <Grid>\n    <Grid.RowDefinitions/>\n"
       "    <Button x:Name=\"SubmitButton\"/>\n    <TextBlock Text=\"hi\"/>\n  "
       "</Grid>\n</Window>\n",
       ".xaml",
       {"mainwindow", "main", "window", "submitbutton", "submit", "button", "grid", "textblock"}},
      {"class Foo\nfun barBaz() {}\n", ".kts", {}},
      {"class Foo\nfun barBaz() {}\n", ".kt", {"barbaz", "bar", "baz", "foo"}},
      {"export function loadData() {}", ".ts", {"loaddata", "load", "data"}},
      {"export function loadData() {}", ".TS", {}},
      {"int main(int argc, char** argv) {\n  static void parse_header(char* buf)\n  return 0\n}\n",
       ".c",
       {"main"}},
      {"    if (ready) {\n", ".c", {}},
      {"    else if (ready) {\n", ".dart", {}},
      {"    Future<void> loadItems() async {\n", ".dart", {"loaditems", "load", "items"}},
      {"  def self.call\n", ".rb", {"self"}},
      {"<?php\nclass UserRepo {\n  function findAll() {}\n}\n",
       ".php",
       {"userrepo", "user", "repo", "findall", "find", "all"}},
      {"pub(crate) fn build_all() {}\nimpl Display for Config {}\n",
       ".rs",
       {"build_all", "config"}},
  });
}

TEST(Keywords, LeadingDocText) {
  // The doc comment's words follow the names, skipping repeats and words under four letters such
  // as "and". A doc comment spread over several lines, a shebang before the docstring, and "Tiny
  // one" all give nothing. In the cut cases the 200 characters are counted after the opening
  // quotes: 194 spaces leave "abcdef", and 197 leave "abc", which is too short.
  run_keyword_cases({
      {"/** Handles user login and profile updates */\nexport function loginUser() {}\n",
       ".ts",
       {"loginuser", "login", "user", "handles", "profile", "updates"}},
      {"/**\n * Handles user login\n */\n", ".ts", {}},
      {"/* Handles* login */", ".ts", {}},
      {"#!/usr/bin/env python\n\"\"\"Parses billing records\"\"\"\n", ".py", {}},
      {"\n\n  \"\"\"Parses billing records\"\"\"\n", ".py", {"parses", "billing", "records"}},
      {"\"\"\"Tiny one\"\"\"", ".py", {}},
      // Only the first 200 characters count; a word cut there keeps its head
      // when that still has 4 letters.
      {"\"\"\"" + std::string(194, ' ') + "abcdefgh rest\"\"\"", ".py", {"abcdef"}},
      {"\"\"\"" + std::string(197, ' ') + "abcdefgh\"\"\"", ".py", {}},
  });
}

TEST(Keywords, HttpCalls) {
  run_keyword_cases({
      {"fetch('http://localhost:8080/api/items')", ".js", {"localhost:8080", "api", "items"}},
      {"requests.get('/reports/daily.json')", ".py", {"reports", "daily"}},
      {"axios.post('/api/orders/${orderId}/pay')", ".ts", {"api", "orders", "$orderid", "pay"}},
      {"fetch('https://gateway/users?id=1')", ".js", {"gateway", "usersid1"}},
      {"fetch('HTTP://localhost/x/items')", ".js", {"http:", "localhost", "items"}},
      {"fetch('http://localhost:8080/api/http://x')", ".js", {"localhost:8080", "api"}},
      {"fetch(`/api/v1/items`)", ".js", {"api", "items"}},
      {"fetch('relative/path')", ".js", {}},
  });
}

TEST(Keywords, SourcesInOrder) {
  // Route, declared names, doc words, then HTTP calls, whatever the text order.
  run_keyword_cases({
      {"/** Checkout flow helpers */\nfetch('/cart/items')\nexport class CheckoutPage {}\n"
       "app.post('/orders')\n",
       ".ts",
       {"post", "orders", "checkoutpage", "checkout", "page", "flow", "helpers", "cart", "items"}},
  });
}

TEST(Keywords, EmptyContentForEveryExtension) {
  // Every listed extension, and none at all, gives no keywords for empty content.
  for (const char* ext :
       {".ts", ".tsx",  ".js", ".jsx", ".py", ".dart", ".go", ".swift", ".rs", ".java", ".kt",
        ".cs", ".xaml", ".rb", ".php", ".c",  ".cpp",  ".h",  ".hpp",   ".md", ""})
    EXPECT_TRUE(extract_keywords("", ext).empty()) << ext;
}

TEST(Keywords, CapAtEightyInFileOrder) {
  std::string content;
  V names;
  for (int i = 0; i < 100; ++i) {
    // Names run "aaxyz", "abxyz", …, "azxyz", "baxyz", up to "dvxyz" for i = 99. Each is five
    // lower-case letters and gives exactly one keyword, so 100 keywords come from declared names
    // alone.
    std::string n = {char('a' + i / 26 % 26), char('a' + i % 26), 'x', 'y', 'z'};
    names.push_back(n);
    content += "export function " + n + "() {}\n";
  }
  // A later source must not push anything past the cap either.
  content += "fetch('/zzzzlast')\n";
  auto got = extract_keywords(content, ".ts");
  // Only the first 80 names are kept, in file order, and "zzzzlast" from the later HTTP source is
  // dropped.
  EXPECT_EQ(got, V(names.begin(), names.begin() + 80));
}

// ---- file summary -----------------------------------------------------------------

struct SumCase {
  std::string content, path, ext, want;
};

void run_summary_cases(const std::vector<SumCase>& cases) {
  // Compares make_summary for each case, printing the path, extension and content on failure.
  for (const auto& c : cases)
    EXPECT_EQ(make_summary(c.content, c.path, c.ext), c.want)
        << "path " << c.path << " ext " << c.ext << "\n"
        << c.content;
}

TEST(Summary, DomainFromPath) {
  // The domain is the file name without its extension plus the directory above it, with "-" and
  // "_" turned into spaces, so "a/b/c/d.e.py" gives "c d.e". Directories named "src" or "lib" in
  // any case, and "." parts, are passed over, so "SRC/Lib/Util.py" gives "Util"; a lone "src"
  // stays. Backslashes separate parts too. When nothing is left, as for "." or "src/.py", the
  // summary is empty.
  run_summary_cases({
      {"", "src/index.ts", ".ts", "Handles index."},
      {"", "", "", ""},
      {"", "mypkg/__init__.py", ".py", "Handles mypkg   init."},
      {"", "packages/ui-kit/src/Button_Group.tsx", ".tsx", "Handles ui kit Button Group."},
      {"", "SRC/Lib/Util.py", ".py", "Handles Util."},
      {"", "lib/MAIN", "", "Handles MAIN."},
      {"", "guide/v1.2/README.md", ".md", "Handles v1.2 README."},
      {"", "a/b/c/d.e.py", ".py", "Handles c d.e."},
      {"", "pkg\\core\\user_store.py", ".py", "Handles core user store."},
      {"", "./src/./x-y.go", ".go", "Handles x y."},
      {"", "src", "", "Handles src."},
      {"", ".", "", ""},
      {"", "src/.py", ".py", ""},
  });
}

TEST(Summary, Lead) {
  std::string seventy_a;
  for (int i = 0; i < 70; ++i) seventy_a += i ? " a" : "a";
  run_summary_cases({
      {"\"\"\"Utility helpers for dates.\"\"\"\n\ndef parse_date(s):\n    pass\n\n"
       "def _hidden():\n    pass\n\nclass DateRange:\n    def span(self):\n        pass\n",
       "util/dates.py", ".py",
       "Utility helpers for dates. Contains 2 functions/classes: parse_date, DateRange."},
      {"\"\"\"Reads the config...\"\"\"\n", "c.py", ".py", "Reads the config."},
      {"'''Mixed quote kinds\"\"\"\n", "c.py", ".py", "Mixed quote kinds."},
      {"\"\"\"Don't do this here\"\"\"\n", "c.py", ".py", "\"\"\"Don't do this here\"\"\"."},
      {"\"\"\"Short\"\"\"\n", "c.py", ".py", "\"\"\"Short\"\"\"."},
      {"\"\"\"Exactly8\"\"\"\n", "c.py", ".py", "Exactly8."},
      {"\"\"\"          \"\"\"\n", "c.py", ".py", "\"\"\"          \"\"\"."},
      {"#!/usr/bin/env python3\n\"\"\"A doc string here.\"\"\"\n", "c.py", ".py",
       "!/usr/bin/env python3."},
      {"import os\nimport sys\n", "c.py", ".py", "import sys."},
      {"import React from 'react';\n", "c.ts", ".ts", "import React from 'react';."},
      {"/**\n * Renders the user card.\n * Shows the avatar and the name.\n */\n"
       "export default function UserCard() {}\nexport class Store {}\n",
       "ui/card.ts", ".ts",
       "Renders the user card. Shows the avatar and the name. Contains 2 functions/classes: "
       "UserCard, Store."},
      {"// a\n/* header */\n", "x.ts", ".ts", "* header */."},
      {"/**/\n", "a.js", ".js", "Handles a."},
      {"package main\n\nfunc Foo() {}\n", "cmd/x.go", ".go", "package main."},
      {"import UIKit\nfunc foo() {}\nclass Bar {}\n", "x.swift", ".swift", "import UIKit."},
      {"..........\n", "x.txt", ".txt", "."},
      {"\"\"\"" + seventy_a + "\"\"\"", "x.py", ".py", seventy_a.substr(0, 120) + "."},
      // Only the first five lines are tried; "#" and "/" prefixes go.
      {"a\nb\nc\nd\ne\nlong enough line\n", "m/x.txt", ".txt", "Handles m x."},
      {"a\nb\nc\nd\n### // long enough line\n", "x.txt", ".txt", "// long enough line."},
      // Lines break at every splitlines boundary, not only "\n".
      {"short\u2028long enough line", "x.txt", ".txt", "long enough line."},
      {"\xc2\x85 abc\x0c  0123456789", "x.txt", ".txt", "0123456789."},
  });
}

TEST(Summary, LeadAndSummaryCutsCountCharacters) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += "é";
  // 300 copies of "é" are cut to 120 characters plus ".", so the count is 121 characters whatever
  // the byte length.
  auto s = make_summary(line + "\n", "x.txt", ".txt");
  EXPECT_EQ(mv::text::cp_len(s), 121u);
  EXPECT_EQ(s, std::string(mv::text::cp_prefix(line, 120)) + ".");

  // Lead plus names beyond 250 characters: cut exactly at 250, no final period.
  std::string content = line + "\n";
  // The lead takes 121 characters and " Contains 5 functions/classes: " takes 31 more. The first
  // 40-letter name and its ", " therefore end at 194, and the text runs past 250, where it is cut.
  for (char c : std::string("abcde")) content += "class " + std::string(40, c) + " {}\n";
  s = make_summary(content, "X.java", ".java");
  EXPECT_EQ(mv::text::cp_len(s), 250u);
  EXPECT_NE(s.back(), '.');
  EXPECT_EQ(s.substr(0, s.find(" Contains")), std::string(mv::text::cp_prefix(line, 120)) + ".");
  EXPECT_NE(s.find(" Contains 5 functions/classes: " + std::string(40, 'a') + ", "),
            std::string::npos);
}

TEST(Summary, Names) {
  std::string six, five;
  for (char c : std::string("abcdef")) six += "\nfunction " + std::string(1, c) + "() {}";
  for (char c : std::string("abcde")) five += "\nfunction " + std::string(1, c) + "() {}";
  // Contents start with five blank lines so that no lead is found.
  const std::string P = "\n\n\n\n\n";
  // The count stops at five and at most four names are listed, then ", ...", so six functions and
  // five both read "Contains 5 … a, b, c, d, ...". A single name reads "1 function" even for a
  // class. Names follow the patterns' order rather than the text's: in C "Point" comes before
  // "add". Ruby's "def self.build" yields "self". In Rust, "pub async fn" and the indented "fn
  // inner" do not count.
  run_summary_cases({
      {P + six, "a/b.js", ".js", "Handles a b. Contains 5 functions/classes: a, b, c, d, ...."},
      {P + five, "a/b.js", ".js", "Handles a b. Contains 5 functions/classes: a, b, c, d, ...."},
      {P + "function only() {}", "a/b.js", ".js", "Handles a b. Contains 1 function: only."},
      {P + "class Only {}", "a/b.js", ".js", "Handles a b. Contains 1 function: Only."},
      {P + "function a(){}\nfunction b(){}\nfunction c(){}\nfunction d(){}", "a/b.js", ".js",
       "Handles a b. Contains 4 functions/classes: a, b, c, d."},
      {P + "class A\n  def self.build\n  end\n  def run\n  end\nend\n", "a/b.rb", ".rb",
       "Handles a b. Contains 3 functions/classes: A, self, run."},
      {P + "pub(crate) fn build() {}\npub async fn go() {}\nimpl X {\n    fn inner() {}\n}\n"
           "pub struct Config;\nenum Mode {}\n",
       "a/b.rs", ".rs", "Handles a b. Contains 3 functions/classes: build, Config, Mode."},
      {P + "<Window x:Class=\"My.App.MainWindow\">\n<Button x:Name=\"OkButton\"/>\n"
           "<Grid x:Name=\"MainWindow\"/>\n",
       "a/b.xaml", ".xaml", "Handles a b. Contains 2 functions/classes: MainWindow, OkButton."},
      // Names repeat only once; an indented Python method does not count.
      {P + "def run():\n  def inner():\n    pass\ndef run():\n  pass\n", "a/b.py", ".py",
       "Handles a b. Contains 1 function: run."},
      // Patterns without "^" match inside words and comments.
      {P + "// subclass Bar of things\n", "a/B.java", ".java",
       "Handles a B. Contains 1 function: Bar."},
      {P + "int add(int a, int b) {\n  if (a) {\n  }\n}\nstruct Point {};\n", "a/b.c", ".c",
       "Handles a b. Contains 2 functions/classes: Point, add."},
      {P + "class Home extends StatelessWidget {\n  Widget build(BuildContext c) {\n"
           "    if (x) {}\n  }\n}\n",
       "a/b.dart", ".dart", "Handles a b. Contains 2 functions/classes: Home, build."},
      {P + "function a(){}\nclass B {}\ninterface C {}\ntrait D {}\n", "a/b.php", ".php",
       "Handles a b. Contains 4 functions/classes: a, B, C, D."},
      {P + "public record Point(int X);\ninternal struct S {}\n", "a/b.cs", ".cs",
       "Handles a b. Contains 2 functions/classes: Point, S."},
  });
}

// ---- relation edges ---------------------------------------------------------------

struct RelCase {
  std::string path, text;
  std::vector<std::pair<std::string, std::string>> want;  // (rel, to)
};

void run_relation_cases(const std::vector<RelCase>& cases) {
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    // Every edge must carry the given file id as its source; only rel and to are compared, in
    // order.
    for (const auto& e : parse_relations(c.path, c.text, "the/id")) {
      EXPECT_EQ(e.from, "the/id");
      got.emplace_back(e.rel, e.to);
    }
    EXPECT_EQ(got, c.want) << c.path << "\n" << c.text;
  }
}

TEST(Relations, AlwaysOnPatterns) {
  // A path candidate starts after any "." before a "/" and stops at the first listed extension
  // that fits, so "./styles/app.css" yields "/styles/app.cs". An import-from needs white space on
  // both sides of the stretch, so "import  from 'q'" matches with an empty stretch and "import
  // from 'q'" does not; both give "from" as a default-import name. "reimport" still counts, an
  // empty '' target gives nothing, and the two quotes need not match.
  run_relation_cases({
      {"src/App.tsx",
       "import React from 'react';\nimport { useState } from 'react';\n"
       "import './styles/app.css';\nconst x = require('./util');\n",
       {{"imports", "react"},
        {"imports", "react"},
        {"requires", "./util"},
        {"imports", "React"},
        {"references", "/styles/app.cs"}}},
      {"src/App.tsx",
       "import React from 'react';\nimport \"./styles/app.css\";\n",
       {{"imports", "./styles/app.css"},
        {"imports", "react"},
        {"imports", "React"},
        {"references", "/styles/app.cs"}}},
      {"main.go",
       "package main\n\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n\nfunc main() {}\n\nimport \"strings\"\n",
       {{"imports", "fmt"}, {"imports", "strings"}}},
      {"m.py",
       "from .base import Model\nimport os, sys\nfrom __future__ import annotations\n",
       {{"imports", "os"}, {"imports", ".base"}, {"imports", "__future__"}}},
      {"a.ts",
       "import type { Props } from './types';",
       {{"imports", "./types"}, {"imports", "type"}}},
      {"a.ts", "import {\n  a,\n} from './x';\n", {}},
      {"a.ts", "import x\nfrom 'y';\n", {{"imports", "y"}, {"imports", "x"}}},
      {"a.js", "const m = prerequire('z');", {{"requires", "z"}}},
      {"a.js", "", {}},
      {"a.js", "nothing to see here", {}},
      // The white space around the stretch may cross lines; the stretch may not.
      {"a.ts", "import\n\n  {a}  \n  from\n'm'", {{"imports", "m"}}},
      {"a.ts", "import  from 'q'", {{"imports", "q"}, {"imports", "from"}}},
      {"a.ts", "import from 'q'", {{"imports", "from"}}},
      {"a.ts", "import a from \"b' c", {{"imports", "b"}, {"imports", "a"}}},
      {"a.ts", "reimport x from 'y'; import z from ''", {{"imports", "y"}}},
  });
}

TEST(Relations, LanguageGroups) {
  // Java, .kts and .scala files yield each import twice. Extensions are compared as written, so
  // "Main.CS" gives nothing. In C only quoted includes at the line start count. Here a path
  // becomes a reference only when it holds a "/": "util/str.h" does, while "a.h" and "x.h" do not.
  // The extension comes from the last path part only, so "dir.rs/x" and ".rs" give no Rust edges.
  run_relation_cases({
      {"T.java",
       "import static org.junit.Assert.assertEquals;\nimport java.util.List;\n",
       {{"imports", "static"},
        {"imports", "java.util.List"},
        {"imports", "static"},
        {"imports", "java.util.List"}}},
      {"A.swift",
       "import UIKit\nimport Foundation.NSString\n",
       {{"imports", "UIKit"},
        {"imports", "Foundation.NSString"},
        {"imports", "UIKit"},
        {"imports", "Foundation"}}},
      {"Main.CS", "using System.Text;\n", {}},
      {"Main.cs", "using System.Text;\n", {{"imports", "System.Text"}}},
      {"a.dart",
       "import 'package:flutter/material.dart';\nexport 'src/b.dart';\npart 'a.g.dart';\n",
       {{"imports", "package:flutter/material.dart"},
        {"exports", "src/b.dart"},
        {"imports", "a.g.dart"},
        {"references", "flutter/material.dart"},
        {"references", "src/b.dart"}}},
      {"lib.rs",
       "use std::collections::HashMap;\nuse crate::{a, b};\nmod parser;\npub mod lexer;\n",
       {{"imports", "std::collections::HashMap"}, {"imports", "crate::"}, {"imports", "parser"}}},
      {"x.rb",
       "require 'json'\nrequire_relative './lib/x'\n",
       {{"requires", "json"}, {"requires", "./lib/x"}}},
      {"x.php",
       "use App\\Models\\User;\nrequire('vendor/autoload.php');\n",
       {{"requires", "vendor/autoload.php"},
        {"imports", "App\\Models\\User"},
        {"references", "vendor/autoload.php"}}},
      {"x.c",
       "#include <stdio.h>\n#include \"util/str.h\"\n  #include \"x.h\"\n",
       {{"includes", "util/str.h"}, {"references", "util/str.h"}}},
      {"x.hpp", "#include \"a.h\"\n", {{"includes", "a.h"}}},
      {"w.xaml",
       "<Window x:Class=\"A.First\">\n<Page x:Class=\"B.Second\"/>\n",
       {{"references", "A.First"}}},
      {"b.kts", "import a.b\n", {{"imports", "a.b"}, {"imports", "a.b"}}},
      {"b.scala", "import a.b\n", {{"imports", "a.b"}, {"imports", "a.b"}}},
      {"dir.rs/x", "use a;\n", {}},
      {".rs", "use a;\n", {}},
  });
}

TEST(Relations, PathLikeReferences) {
  // Candidates are runs of letters, digits, "_", "-" and "/" ending in a listed extension.
  // "guide/v1.2/intro.md" yields "2/intro.md", because "." is not in the run. "x/Y.JS" gives
  // nothing, as the extensions are lower case, and "a/b.tsxa" yields "a/b.tsx". The bare
  // "README.md" gives no reference.
  run_relation_cases({
      {"README.md",
       "See guide/setup.md, ./src/app.tsx, lib/util.cpp, styles/main.css, guide/v1.2/intro.md, "
       "README.md and config/app.json.",
       {{"references", "guide/setup.md"},
        {"references", "/src/app.tsx"},
        {"references", "lib/util.cpp"},
        {"references", "styles/main.cs"},
        {"references", "2/intro.md"},
        {"references", "config/app.json"}}},
      {"n.md",
       "a/b.tsxa/c.pyé/d.h x/Y.JS",
       {{"references", "a/b.tsx"}, {"references", "a/c.py"}, {"references", "/d.h"}}},
  });
}

TEST(Relations, FileIdFromRoot) {
  const std::string path = "/proj/root/src/a.py";
  // rel turns the absolute path into "src/a.py", relative to the root, which becomes each edge's
  // source.
  auto edges = parse_relations(path, "import os\n", rel(path, "/proj/root"));
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0], (Edge{"src/a.py", "os", "imports"}));
}

// ---- the linear scanners against their pattern forms -------------------------------

std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces, int max_len) {
  // Concatenates between 0 and max_len pieces chosen uniformly; each test's fixed seed makes the
  // inputs repeatable.
  std::uniform_int_distribution<int> len(0, max_len);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string s;
  for (int n = len(rng); n > 0; --n) s += pieces[pick(rng)];
  return s;
}

TEST(RelationsScanner, PathCandidatesEqualPatternForm) {
  // path_candidates must match this pattern span for span on every generated input.
  static const mv::re::Regex reference(
      R"(([A-Za-z0-9_\-/]+)\.(swift|scala|dart|java|json|yaml|tsx|jsx|kts|php|cpp|hpp|yml|go|py|ts|js|rs|cs|rb|kt|md|c|h))");
  std::vector<std::string> pieces;
  // The pieces are single letters and symbols, including "/", ".", "_", "-" and upper-case "JS",
  // plus whole extensions, a non-ASCII letter and blanks, so random text often forms candidates
  // and often breaks them.
  for (char c : std::string("ab/._-jstsxon.cpphdmyJS")) pieces.emplace_back(1, c);
  for (const char* p : {"é", " ", "\n", ".json", ".c", ".yaml", ".kts", "swift", "scala", "rb"})
    pieces.emplace_back(p);
  std::mt19937 rng(12345);
  std::size_t found = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string s = random_text(rng, pieces, 30);
    std::vector<TextSpan> want;
    for (const auto& m : mv::re::finditer(reference, s)) want.push_back({m.start(), m.end()});
    ASSERT_EQ(path_candidates(s), want) << s;
    found += want.size();
  }
  EXPECT_GT(found, 20000u);  // the inputs do exercise the matching paths
}

TEST(RelationsScanner, ImportFromEqualsPatternForm) {
  // The lazy ".*?" takes the shortest stretch up to white space and "from"; "." does not cross a
  // line break.
  static const mv::re::Regex reference(R"(import\s+.*?\s+from\s+[\'"]([^\'"]+)[\'"])");
  // Pieces weighted towards the shapes that decide a match: blank runs on
  // either side of the stretch, line breaks, quotes and empty targets.
  std::vector<std::string> pieces = {
      "import", "import ", "from",   " from ", " from '",    "from \"", "'a'", "\"\"", " ",
      " ",      "  ",      "\n",     "\t",     "'",          "\"",      "x",   "yz",   "\u00a0",
      "\u2028", "\x1c",    "\u180e", "é",      "importfrom", "{",       "\r"};
  std::mt19937 rng(777);
  std::size_t found = 0;
  for (int i = 0; i < 40000; ++i) {
    std::string s = random_text(rng, pieces, 24);
    std::vector<ImportFromMatch> want;
    for (const auto& m : mv::re::finditer(reference, s))
      want.push_back({{m.start(), m.end()}, {m.start(1), m.end(1)}});
    auto got = import_from_matches(s);
    ASSERT_EQ(got.size(), want.size()) << s;
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], want[k]) << s;
    found += want.size();
  }
  EXPECT_GT(found, 1000u);  // the inputs do exercise the matching paths
}

TEST(RelationsScanner, LongLinesWithoutFromOrDot) {
  // Shapes on which the pattern forms backtrack heavily; the scanners must
  // still give the full result.
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "import a ";
  words += "from 'last'";
  // The lazy stretch reaches across all 20000 "import a " repeats to the single "from", so there
  // is one match starting at 0, with "last" as its target.
  auto m = import_from_matches(words);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].match.start, 0u);
  EXPECT_EQ(words.substr(m[0].target.start, m[0].target.end - m[0].target.start), "last");

  const std::string head = "data:image/png;base64,";
  std::string uri = head + std::string(200000, 'A') + "/x.md";
  // ":", ";" and "," are not candidate characters and "image/png" has no dot. The one candidate
  // therefore starts right after "base64," and runs through the 200000 letters to "/x.md" at the
  // end.
  auto c = path_candidates(uri);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].start, head.size());
  EXPECT_EQ(c[0].end, uri.size());
}

}  // namespace
