// The languages the scanner knows: one row per file extension. Everything that
// depends on a file's language (which files the walk reads, which extractor
// finds its symbols, how the summary, keywords and relation edges read it, how
// td ranks it and how a context pack fences it) looks the extension up here.
//
// Adding a language is its value in Family below and one row per extension in
// languages.cpp; when its files are read for more than their words and paths,
// also one file beside the others (lang_<name>.cpp) that holds all its rules
// and exports them as one LanguageRules, declared beside the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plotwick/file_ids.hpp"

namespace mv::plotwick {

// Extensions whose files are read alike: one family's rows share their rules
// (Java, Kotlin, Kotlin scripts and Scala differ), and the syntax-tree
// scanner chooses its tree rules by family.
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

struct FileKeywords;
struct SummaryNames;
struct EdgeSink;

using Extractor = std::vector<SymbolRecord> (*)(std::string_view content, std::string_view file_id);

// What a language adds to the analyses every file gets; a null member adds
// nothing. Each hook runs at a fixed point of its analysis, so the order of
// keywords, names and edges does not depend on how the rules are laid out.
struct LanguageRules {
  Extractor extract = nullptr;  // its symbols
  // Its declared names, read into the file's keywords after the route words.
  void (*keywords)(FileKeywords& kw, std::string_view content) = nullptr;
  // The names sentence of its summary (at most five names).
  void (*summary_names)(SummaryNames& names, std::string_view content) = nullptr;
  // The doc text that opens a file, white space collapsed; empty when there
  // is none (the summary then takes the first meaningful line).
  std::string (*lead)(std::string_view content) = nullptr;
  // Its own import forms, after the import edges every file gets.
  void (*imports)(EdgeSink& out) = nullptr;
};

// What the syntax-tree scanner does with a language's files.
struct TreeRules {
  bool walked = false;       // its walk lists them
  std::string_view grammar;  // the compiled-in grammar that parses them; empty: none
  bool symbols = false;      // they get symbol nodes (from their tree)
  // Without their grammar, the row's extractor gives their symbols; else
  // they get none.
  bool regex_symbols = false;
};

struct Language {
  std::string_view ext;  // lower case, with its leading dot
  Family family;
  const LanguageRules* rules;  // null: nothing beyond what every file gets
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

// The rules of an extension's language (exact comparison); null when the
// extension is unknown or its files get nothing beyond what every file gets.
const LanguageRules* rules_of(std::string_view ext);
// The extractor of an extension's language (exact comparison); null when its
// files get no symbol nodes.
Extractor extractor_of(std::string_view ext);

// The code-fence language for a file extension given without its dot.
std::string_view fence_language_of(std::string_view ext_without_dot);

}  // namespace mv::plotwick
