// Relation edges of one file: imports, requires, exports, includes and
// path-like references.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/regex.hpp"
#include "plotwick/file_ids.hpp"

namespace mv::plotwick {

struct LanguageRules;

// Where one file's relation edges go: each from the file, in order.
struct EdgeSink {
  std::vector<Edge>& edges;
  std::string_view from;  // the file id
  std::string_view text;  // the file's text

  void push(std::string_view to, const char* rel) {
    edges.push_back(Edge{std::string(from), std::string(to), rel});
  }
  // One edge per match of `pattern` in the text, to its group 1.
  void all(const re::Regex& pattern, const char* rel) {
    re::for_each_match(pattern, text, [&](const re::Match& m) {
      push(m.group(1), rel);
      return true;
    });
  }
};

// The import and require edges that every file gets, whatever its language:
// double-quoted import paths, import ... from 'x', require('x'), import
// lines and from ... import lines, each scan's edges in turn.
std::vector<Edge> parse_import_relations(std::string_view file_id, std::string_view text);
// Relation edges of one file: the import edges above, its language's own
// forms, then path-like references. `file_id` is the file's id, computed by
// the caller; the language is the suffix of `path`, compared exactly.
std::vector<Edge> parse_relations(std::string_view path, std::string_view text,
                                  std::string_view file_id);
// The same with the language's rules already found (null: none).
std::vector<Edge> parse_relations(std::string_view text, std::string_view file_id,
                                  const LanguageRules* rules);

// ---- linear scanners behind parse_relations (exposed for tests) --------------
// Byte spans [start, end) of the path-like candidates of `text`, left to right
// without overlap: a run of ASCII letters, digits, "_", "-" and "/" directly
// followed by "." and the longest known source extension that fits.
struct TextSpan {
  std::size_t start = 0, end = 0;
  bool operator==(const TextSpan&) const = default;
};
std::vector<TextSpan> path_candidates(std::string_view text);
// The matches of the "import ... from 'target'" relation form, left to right
// without overlap: the whole match and the target. `text` must be valid UTF-8.
struct ImportFromMatch {
  TextSpan match, target;
  bool operator==(const ImportFromMatch&) const = default;
};
std::vector<ImportFromMatch> import_from_matches(std::string_view text);

}  // namespace mv::plotwick
