// Content analysis: identifier splitting, keywords, summaries, relation edges.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "plotwick/graph.hpp"

namespace mv::plotwick {

// The keyword token rule: lower-case, strip "_" at both ends, keep when at
// least 3 characters and not seen yet.
struct KeywordList {
  std::vector<std::string> tokens;
  std::unordered_set<std::string> seen;
  void add(std::string_view w);
  std::size_t size() const { return tokens.size(); }
};

std::vector<std::string> _split_camel(std::string_view name);
std::vector<std::string> _name_keywords(std::string_view name);
// At most 80 keywords of a file's text.
std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext);
// One-line summary, at most 250 characters.
std::string _make_summary(std::string_view content, std::string_view path, std::string_view ext);
// Relation edges of one file; `file_id` is rel(path, root), computed by the caller.
std::vector<Edge> parse_relations_for_id(std::string_view path, std::string_view text,
                                         std::string_view file_id);
std::vector<Edge> parse_relations(std::string_view path, std::string_view text,
                                  std::string_view root);

// ---- linear scanners behind parse_relations (exposed for tests) --------------
// Byte spans [start, end) of the path-like candidates of `text`, left to right
// without overlap: a run of ASCII letters, digits, "_", "-" and "/" directly
// followed by "." and the longest known source extension that fits.
struct TextSpan {
  std::size_t start = 0, end = 0;
  bool operator==(const TextSpan&) const = default;
};
std::vector<TextSpan> _path_candidates(std::string_view text);
// The matches of the "import ... from 'target'" relation form, left to right
// without overlap: the whole match and the target. `text` must be valid UTF-8.
struct ImportFromMatch {
  TextSpan match, target;
  bool operator==(const ImportFromMatch&) const = default;
};
std::vector<ImportFromMatch> _import_from_matches(std::string_view text);

}  // namespace mv::plotwick
