// The languages the scanner knows: one row per file extension. Everything that
// depends on a file's language (which files the walk reads, which extractor
// finds its symbols, how the summary, keywords and relation edges read it, how
// td ranks it and how a context pack fences it) looks the extension up here.
//
// Adding a language is one row in languages.cpp and, when its files get
// symbols, one extractor file beside the others (extract_<lang>.cpp, declared
// in symbols.hpp). The analyses that name a family in a switch (summary,
// keywords, relations) simply skip a family they do not know.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "plotwick/graph.hpp"

namespace mv::plotwick {

// Extensions that the content analyses treat alike.
enum class Family {
  TsJs,
  Python,
  Rust,
  Java,
  Kotlin,
  KotlinScript,
  Scala,
  CSharp,
  Ruby,
  Php,
  CCpp,
  Dart,
  Swift,
  Go,
  Json,
  Yaml,
  Markdown,
  Xaml,
};

// Java, Kotlin (files and scripts) and Scala: one import form, one extractor.
inline bool is_jvm(Family f) {
  return f == Family::Java || f == Family::Kotlin || f == Family::KotlinScript ||
         f == Family::Scala;
}

using Extractor = std::vector<SymbolRecord> (*)(std::string_view content, std::string_view file_id);

// What the syntax-tree scanner does with a language's files.
struct TreeRules {
  bool walked = false;       // its walk lists them
  std::string_view grammar;  // the compiled-in grammar that parses them; empty: none
  bool symbols = false;      // they get symbol nodes (from their tree)
  // Without their grammar, the row's `extract` gives their symbols; else
  // they get none.
  bool regex_symbols = false;
};

struct Language {
  std::string_view ext;  // lower case, with its leading dot
  Family family;
  Extractor extract;  // null: files of this language get no symbol nodes
  std::string_view
      fence;  // code-fence language of a context pack; empty: the extension without its dot
  int retrieval_bonus;  // added by td to the score of a file of this language
  TreeRules tree;
};

// Every scannable extension, one row each.
const std::vector<Language>& languages();

// The row of an extension, compared exactly (callers lower-case first where
// their rule does); null for an extension the scanner does not read.
const Language* language_of(std::string_view ext);

// The family of an extension (exact comparison); none when unknown.
std::optional<Family> family_of(std::string_view ext);

// Is the extension one whose files get symbol nodes (an extractor exists)?
bool is_symbol_ext(std::string_view ext);

// The code-fence language for a file extension given without its dot.
std::string_view fence_language_of(std::string_view ext_without_dot);

}  // namespace mv::plotwick
