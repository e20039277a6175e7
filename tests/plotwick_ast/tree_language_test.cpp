// The tree languages' rules against the grammars that parse their files.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "plotwick/languages.hpp"
#include "plotwick_ast/grammars.hpp"
#include "plotwick_ast/tree_language.hpp"

using namespace mv::plotwick_ast;
using mv::plotwick::Family;

namespace {

// Each family's grammars, by the language rows that name one.
std::map<Family, std::vector<const TSLanguage*>> grammars_by_family() {
  std::map<Family, std::vector<const TSLanguage*>> out;
  for (const auto& row : mv::plotwick::languages()) {
    if (row.tree.grammar.empty()) continue;
    const TSLanguage* lang = language_named(row.tree.grammar);
    EXPECT_NE(lang, nullptr) << row.ext;
    if (lang) out[row.family].push_back(lang);
  }
  return out;
}

TEST(TreeLanguages, EveryParsedFamilyHasRules) {
  const auto families = grammars_by_family();
  ASSERT_FALSE(families.empty());
  for (const auto& [family, langs] : families) {
    const TreeLanguage* rules = tree_language_of(family);
    ASSERT_NE(rules, nullptr) << static_cast<int>(family);
    EXPECT_EQ(rules->family, family);
    EXPECT_FALSE(rules->rules.empty());
  }
  EXPECT_EQ(tree_language_of(Family::Rust), nullptr);
}

// The grammar table and the language table agree: every grammar a language
// row names has a row whose tree language is of that row's family, every
// grammar row is named by some language row, and no name is listed twice.
TEST(TreeLanguages, GrammarRowsMatchTheLanguageRows) {
  std::set<std::string_view> named, listed;
  for (const auto& row : mv::plotwick::languages()) {
    if (row.tree.grammar.empty()) continue;
    SCOPED_TRACE(std::string(row.ext));
    named.insert(row.tree.grammar);
    const Grammar* grammar = nullptr;
    for (const Grammar& g : GRAMMARS)
      if (g.name == row.tree.grammar) grammar = &g;
    ASSERT_NE(grammar, nullptr);
    ASSERT_NE(grammar->tree, nullptr);
    EXPECT_EQ(grammar->tree->family, row.family);
  }
  for (const Grammar& g : GRAMMARS) {
    EXPECT_TRUE(listed.insert(g.name).second) << g.name << " listed twice";
    EXPECT_TRUE(named.count(g.name)) << g.name << " serves no language row";
    EXPECT_EQ(language_name(language_named(g.name)), g.name);
  }
}

// A rule whose type no grammar of its family has would never run: the walk
// hands a rule the nodes of its type only.
TEST(TreeLanguages, EachRuleTypeIsANodeTypeOfItsGrammars) {
  for (const auto& [family, langs] : grammars_by_family()) {
    const TreeLanguage& rules = *tree_language_of(family);
    std::set<std::string_view> seen;
    for (const NodeRule& rule : rules.rules) {
      SCOPED_TRACE(std::string(rule.type));
      EXPECT_TRUE(seen.insert(rule.type).second) << "listed twice";
      EXPECT_TRUE(rule.imports || rule.symbols);
      bool named = false;
      for (const TSLanguage* lang : langs)
        named = named || ts_language_symbol_for_name(lang, rule.type.data(),
                                                     static_cast<std::uint32_t>(rule.type.size()),
                                                     true) != 0;
      EXPECT_TRUE(named);
    }
  }
}

}  // namespace
