// Identifier splitting, name keywords and the keyword list of a file.
#include "plotwick/keywords.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/regex.hpp"
#include "common/text.hpp"

using namespace mv::plotwick;
using V = std::vector<std::string>;

namespace {

// ---- identifier splitting ---------------------------------------------------------

TEST(SplitCamel, Table) {
  // Each row pairs an identifier with the exact words split_camel must return, in order; in
  // "a1Value" the piece "a1" has only two characters, so it is dropped and only "value" is kept.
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
  // Worked row "ABCdEFgh": the lower-to-upper split gives "ABCd EFgh", the acronym split then
  // gives "AB Cd E Fgh", and only "Fgh" is longer than two characters, so the result is {"fgh"}.
  for (const auto& c : cases) EXPECT_EQ(split_camel(c.name), c.want) << c.name;
}

TEST(SplitCamel, SameWordsAsTheTwoSubstitutions) {
  // Every name of up to six pieces from a small alphabet that holds each
  // kind of character the rule looks at.
  namespace re = mv::re;
  const re::Regex lower_upper(R"(([a-z0-9])([A-Z]))");
  const re::Regex acronym(R"(([A-Z]+)([A-Z][a-z]))");
  // The reference model applies the lower-to-upper substitution first and the acronym one to its
  // result, splits on white space, and keeps words longer than two code points, lower-cased only
  // after they are measured.
  const auto reference = [&](const std::string& name) {
    std::string parts = re::sub(acronym, R"(\1 \2)", re::sub(lower_upper, R"(\1 \2)", name));
    V out;
    for (auto& w : mv::text::split_ws(parts))
      if (mv::text::cp_len(w) > 2) out.push_back(mv::text::lower(w));
    return out;
  };
  // Seven pieces cover a lower-case letter, two upper-case letters (so capital runs form), a
  // digit, an underscore, one non-ASCII piece and a space.
  const std::vector<std::string> pieces = {"a", "Z", "7", "_", "\xC3\x89", " ", "B"};
  // Odometer over piece indexes in base seven; digits[0] is the lowest place, so every name of
  // each length is built exactly once.
  std::vector<std::size_t> digits;
  std::size_t checked = 0;
  for (std::size_t len = 0; len <= 6; ++len) {
    digits.assign(len, 0);
    for (;;) {
      std::string name;
      for (std::size_t d : digits) name += pieces[d];
      // ASSERT stops at the first differing name, so the failure output names one counterexample
      // instead of thousands.
      ASSERT_EQ(split_camel(name), reference(name)) << name;
      ++checked;
      // Carry step: with len 2 and digits {6, 0}, digits[0] wraps to 0 and k becomes 1, digits[1]
      // becomes 1 and the loop stops; k < len, so the next name uses {0, 1}.
      std::size_t k = 0;
      while (k < len && ++digits[k] == pieces.size()) digits[k++] = 0;
      // k reaches len only when every place wrapped, i.e. all 7^len names are done; for len 0 this
      // happens at once, after the empty name.
      if (k == len) break;
    }
  }
  // Lengths 0 to 6 give 1 + 7 + 49 + 343 + 2401 + 16807 + 117649 = 137257 names, above this bound.
  EXPECT_GT(checked, 100000u);
  // Bytes that are not UTF-8 are left alone, as by the patterns.
  EXPECT_EQ(split_camel("abcDef\xFF"), reference("abcDef\xFF"));
}

// Expected lists start with the whole name lower-cased, then the words of its pieces; names of two
// characters give nothing.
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
  for (const auto& c : cases) EXPECT_EQ(name_keywords(c.name), c.want) << c.name;
}

TEST(NameKeywords, CutAtTenAfterAllSteps) {
  V words = {"alpha", "bravo", "charlie", "delta",  "echo", "foxtrot",
             "golf",  "hotel", "india",   "juliet", "kilo", "lima"};
  // Twelve words joined by "_" make one long name.
  std::string name = mv::text::join(words, "_");
  V want = {name};
  // The whole name plus the first nine words makes ten entries: the cap counts the whole name and
  // applies to the final list, so "juliet" to "lima" fall off.
  want.insert(want.end(), words.begin(), words.begin() + 9);
  EXPECT_EQ(name_keywords(name), want);
}

// Worked through the inputs: "__Foo__" and "FOO" both become "foo" and are kept once, "_a_" and
// "ab" are too short, "___" strips to nothing, and the repeated "  ab" is kept once.
TEST(NameKeywords, TokenRule) {
  KeywordList kw;
  for (const char* w :
       {"__Foo__", "FOO", "_a_", "a_b", "ab", "  ab", "  ab", "Çéà_", "x\u0130y", "___"})
    kw.add(w);
  // Only "_" is stripped; white space stays; length counts characters.
  EXPECT_EQ(kw.tokens, (V{"foo", "a_b", "  ab", "çéà", "xi\u0307y"}));
  // seen holds one entry per kept token, so a duplicate add changes neither list.
  EXPECT_EQ(kw.seen.size(), kw.tokens.size());
}

// ---- file keywords ----------------------------------------------------------------

struct KwCase {
  std::string content;
  // Passed as is; the ".TS" row below shows that matching is case-sensitive.
  std::string ext;
  V want;
};

void run_keyword_cases(const std::vector<KwCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(extract_keywords(c.content, c.ext), c.want) << "ext " << c.ext << "\n" << c.content;
}

// Path segments become words; ":userId" loses its colon, "<int:item_id>" its brackets, "eu" is too
// short, and "/" alone leaves only the method.
TEST(Keywords, Routes) {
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

// Underscore-prefixed and indented definitions give no names, ".kts" and ".TS" give none at all,
// and docstring words follow the names.
TEST(Keywords, DeclaredNames) {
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
      // Statements read like definitions to the pattern; their words are no names.
      {"int run(int k) {\n    switch (k) {\n    }\n    catch (const Error& e) {\n    }\n}\n",
       ".cpp",
       {"run"}},
      {"    switch (k) {\n    catch (e) {\n", ".c", {}},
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

// The expectations count the 200 from after the opening quotes: 194 spaces leave "abcdef" inside,
// 197 spaces leave only "abc", which yields nothing.
TEST(Keywords, LeadingDocText) {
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

// Expected order is route, class name, doc words, then fetch path, while the text has them as doc,
// fetch, class, route.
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
  // The empty extension is included as well.
  for (const char* ext :
       {".ts", ".tsx",  ".js", ".jsx", ".py", ".dart", ".go", ".swift", ".rs", ".java", ".kt",
        ".cs", ".xaml", ".rb", ".php", ".c",  ".cpp",  ".h",  ".hpp",   ".md", ""})
    EXPECT_TRUE(extract_keywords("", ext).empty()) << ext;
}

TEST(Keywords, CapAtEightyInFileOrder) {
  std::string content;
  V names;
  for (int i = 0; i < 100; ++i) {
    // Index i gives letters i/26 and i%26 plus "xyz": 0 gives "aaxyz", 27 gives "bbxyz", 99 gives
    // "dvxyz"; all hundred are distinct and have no camel parts, so each adds exactly one keyword.
    std::string n = {char('a' + i / 26 % 26), char('a' + i % 26), 'x', 'y', 'z'};
    names.push_back(n);
    content += "export function " + n + "() {}\n";
  }
  // A later source must not push anything past the cap either.
  content += "fetch('/zzzzlast')\n";
  auto got = extract_keywords(content, ".ts");
  // The cap keeps the first 80 names in file order; the fetch path, being a later source, never
  // gets in.
  EXPECT_EQ(got, V(names.begin(), names.begin() + 80));
}

}  // namespace
