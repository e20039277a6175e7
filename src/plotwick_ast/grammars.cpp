/*
 * Loads the compiled-in tree-sitter grammars once per process and decides which grammar, if any,
 * parses a language row's files. load_grammars makes two passes over GRAMMARS. Core rows go in
 * table order, stopping at the first failure and keeping its reason. Each Alone row is then loaded
 * independently. Results sit in Grammars::languages at each row's table index. grammars() builds
 * the shared state lazily on first call, set_grammars overwrites it, and tree_language refuses a
 * core grammar unless the whole core group loaded.
 */
#include "plotwick_ast/grammars.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/text.hpp"

namespace mv::plotwick_ast {

namespace {

bool listed(std::string_view absent, std::string_view name) {
  // Pieces are comma-separated and trimmed, so " go , python" lists "python".
  for (const auto& piece : text::split(absent, ","))
    if (text::strip(piece) == name) return true;
  return false;
}

// The row of a grammar name; null for none.
const Grammar* row_named(std::string_view name) {
  for (const Grammar& row : GRAMMARS)
    if (row.name == name) return &row;
  return nullptr;
}

// Pointer subtraction, valid only for a reference into GRAMMARS itself, as row_named and the range
// loops supply.
std::size_t index_of(const Grammar& row) { return static_cast<std::size_t>(&row - GRAMMARS); }

// The language of one grammar, or the reason it cannot serve.
const TSLanguage* load_one(const Grammar& row, std::string_view absent, std::string& why) {
  // A build without grammars (null entry) is reported exactly like a name listed as absent.
  if (!row.entry || listed(absent, row.name)) {
    why = "No module named '" + std::string(row.module) + "'";
    return nullptr;
  }
  const TSLanguage* lang = row.entry();
  const std::uint32_t abi = lang ? ts_language_version(lang) : 0;
  // The ABI must lie within the library's [minimum compatible, current] range. A null language
  // reports ABI 0 and fails here too.
  if (!lang || abi < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION ||
      abi > TREE_SITTER_LANGUAGE_VERSION) {
    why = "Incompatible Language version " + std::to_string(abi) + ". Must be between " +
          std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) + " and " +
          std::to_string(TREE_SITTER_LANGUAGE_VERSION);
    return nullptr;
  }
  return lang;
}

std::optional<Grammars>& state() {
  static std::optional<Grammars> g;
  return g;
}

}  // namespace

const TSLanguage* Grammars::loaded(std::string_view name) const {
  const Grammar* row = row_named(name);
  return row ? languages[index_of(*row)] : nullptr;
}

Grammars load_grammars(std::string_view absent) {
  Grammars g;
  // Listing "core" skips every grammar, Alone ones included, and leaves ast_available false.
  if (listed(absent, "core")) {
    g.failure = "No module named 'tree_sitter'";
    return g;
  }
  // The core group stops at its first failure.
  g.ast_available = true;
  for (const Grammar& row : GRAMMARS) {
    if (row.group != GrammarGroup::Core) continue;
    const TSLanguage* lang = load_one(row, absent, g.failure);
    g.languages[index_of(row)] = lang;
    if (!lang) {
      g.ast_available = false;
      break;
    }
  }
  for (const Grammar& row : GRAMMARS) {
    if (row.group != GrammarGroup::Alone) continue;
    std::string ignored;
    // Failure reasons of Alone grammars are discarded.
    g.languages[index_of(row)] = load_one(row, absent, ignored);
  }
  return g;
}

const TSLanguage* tree_language(const Grammars& g, const plotwick::Language& row) {
  const Grammar* grammar = row_named(row.tree.grammar);
  // A core grammar that loaded before another core grammar failed still yields null here.
  if (!grammar || (grammar->group == GrammarGroup::Core && !g.ast_available)) return nullptr;
  return g.languages[index_of(*grammar)];
}

std::string_view language_name(const TSLanguage* lang) {
  if (!lang) return {};
  for (const Grammar& row : GRAMMARS)
    if (row.entry && row.entry() == lang) return row.name;
  return {};
}

const TSLanguage* language_named(std::string_view name) {
  const Grammar* row = name.empty() ? nullptr : row_named(name);
  return row && row->entry ? row->entry() : nullptr;
}

const TreeLanguage* tree_language_of(plotwick::Family f) {
  for (const Grammar& row : GRAMMARS)
    if (row.tree->family == f) return row.tree;
  return nullptr;
}

std::string fallback_warning(const Grammars& g) {
  return "[warn] tree-sitter not available, falling back to regex: " + g.failure;
}

const Grammars& grammars() {
  auto& s = state();
  if (!s) {
    // The variable is read only on the first call, and later changes have no effect.
    const char* absent = std::getenv("MOSSVANE_AST_ABSENT_GRAMMARS");
    s = load_grammars(absent ? absent : "");
    if (!s->ast_available) {
      std::printf("%s\n", fallback_warning(*s).c_str());
      std::fflush(stdout);
    }
  }
  return *s;
}

void set_grammars(const Grammars& g) { state() = g; }

}  // namespace mv::plotwick_ast
