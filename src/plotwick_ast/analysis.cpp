#include "plotwick_ast/analysis.hpp"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "common/fs.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/summary.hpp"
#include "plotwick_ast/grammars.hpp"

namespace mv::plotwick_ast {

namespace {

// The tree language of a language row; null for none.
const TreeLanguage* tree_language_of_row(const plotwick::Language* row) {
  return row ? tree_language_of(row->family) : nullptr;
}

// The conventional pairs of stems, tried in order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> PEER_PAIRS = {{
    {"^routes?$", "^middlewares?$"},   {"^route$", "^middlewares?$"},
    {"^router$", "^middlewares?$"},    {"^routes?$", "^guards?$"},
    {"^routes?$", "^interceptors?$"},  {"^controllers?$", "^services?$"},
    {"^handlers?$", "^middlewares?$"}, {"^handlers?$", "^validators?$"},
    {"^views?$", "^serializers?$"},    {"^views?$", "^schemas?$"},
    {"^resolvers?$", "^guards?$"},     {"^resolvers?$", "^interceptors?$"},
    {"^models?$", "^schemas?$"},       {"^models?$", "^migrations?$"},
    {"^auth$", "^guards?$"},           {"^auth$", "^permissions?$"},
    {"^auth$", "^policies$"},          {"^auth$", "^middlewares?$"},
    {"^handlers?$", "^routers?$"},     {"^services?$", "^repositor(?:y|ies)$"},
    {"^services?$", "^repos?$"},       {"^routes?$", "^dep(endencies)?s?$"},
}};

// Which of the 44 patterns (row i: bits 2i and 2i+1) accept a stem.
std::uint64_t peer_mask(std::string_view stem) {
  static const std::vector<re::Regex> patterns = [] {
    std::vector<re::Regex> v;
    for (const auto& [x, y] : PEER_PAIRS) {
      v.emplace_back(x, re::I);
      v.emplace_back(y, re::I);
    }
    return v;
  }();
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i)
    if (re::search(patterns[i], stem)) mask |= std::uint64_t{1} << i;
  return mask;
}

bool peers(std::uint64_t a, std::uint64_t b) {
  for (std::size_t row = 0; row < PEER_PAIRS.size(); ++row) {
    const std::uint64_t x = std::uint64_t{1} << (2 * row), y = x << 1;
    if (((a & x) && (b & y)) || ((a & y) && (b & x))) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> ast_keywords(std::string_view content, const plotwick::Language* row) {
  plotwick::FileKeywords kw;
  plotwick::route_call_keywords(kw, content);
  // Declarations are read for the tree languages only.
  const TreeLanguage* tree = tree_language_of_row(row);
  if (tree && tree->keywords) tree->keywords(kw, content);
  // A name's camel-case words may carry the list past the cap.
  auto& tokens = kw.list.tokens;
  if (tokens.size() > plotwick::FileKeywords::MAX) tokens.resize(plotwick::FileKeywords::MAX);
  return std::move(tokens);
}

std::string ast_summary(std::string_view content, std::string_view path,
                        const plotwick::Language* row) {
  // Doc texts and names are read for the tree languages that ask for them;
  // plotwick's names of other languages are not part of this summary.
  const TreeLanguage* tree = tree_language_of_row(row);
  const bool read = tree && tree->summary_reads_names;
  return plotwick::make_summary(content, path, read ? row->rules : nullptr);
}

std::vector<plotwick::Edge> structural_peer_edges(const std::vector<std::string>& file_ids) {
  struct Entry {
    const std::string* id;
    std::uint64_t mask;
  };
  // Directories in order of first appearance; only files whose stem some
  // pattern accepts can pair.
  std::vector<std::vector<Entry>> by_dir;
  std::unordered_map<std::string, std::size_t> dir_index;
  std::unordered_map<std::string, std::uint64_t> mask_of_stem;
  for (const auto& id : file_ids) {
    std::string norm = fs::normalize(id);
    std::string dir = fs::parent(norm);
    auto [it, fresh] = dir_index.try_emplace(dir, by_dir.size());
    if (fresh) by_dir.emplace_back();
    std::string name = fs::basename(norm);
    std::string stem = text::lower(name.substr(0, name.size() - fs::suffix(name).size()));
    auto [m, new_stem] = mask_of_stem.try_emplace(stem, 0);
    if (new_stem) m->second = peer_mask(stem);
    if (m->second) by_dir[it->second].push_back({&id, m->second});
  }
  std::vector<plotwick::Edge> edges;
  for (const auto& entries : by_dir) {
    for (std::size_t a = 0; a < entries.size(); ++a)
      for (std::size_t b = a + 1; b < entries.size(); ++b) {
        if (!peers(entries[a].mask, entries[b].mask)) continue;
        edges.push_back({*entries[a].id, *entries[b].id, "structural_peer"});
        edges.push_back({*entries[b].id, *entries[a].id, "structural_peer"});
      }
  }
  return edges;
}

}  // namespace mv::plotwick_ast
