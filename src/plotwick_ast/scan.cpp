#include "plotwick_ast/scan.hpp"

#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "plotwick/languages.hpp"
#include "plotwick_ast/analysis.hpp"
#include "plotwick_ast/extract.hpp"

namespace mv::plotwick_ast {

namespace {

// The language rows whose tree rules walk the suffix, compared in lower case.
bool scannable_name(std::string_view name) {
  const std::string suf = fs::suffix(name);
  if (suf.empty()) return false;
  const plotwick::Language* row = plotwick::language_of(text::lower(suf));
  return row && row->tree.walked;
}

std::string summary(const plotwick::SourceFile& f) {
  return ast_summary(f.text, f.file_id, f.language);
}

std::vector<std::string> keywords(const plotwick::SourceFile& f) {
  return ast_keywords(f.text, f.language);
}

// Both analyses of a file with one parse; symbols only for the rows whose
// tree rules give them.
plotwick::FileFindings analyse(const plotwick::SourceFile& f) {
  const plotwick::Language* row = f.language;
  return analyse_text(f.text, f.file_id, row, row && row->tree.symbols);
}

// The walk: the suffixes (any case) whose language rows have this scanner
// walk them, the common directory names and every "build" directory skipped
// at every depth, no per-directory cap.
const plotwick::WalkSettings& walk_settings() {
  // Inside the root, "venv" and ".venv" directories are never entered, so a
  // listed path (relative to the root) cannot hold them: the suffix decides.
  static const plotwick::WalkSettings w{
      .skip_dirs = plotwick::skip_dirs_and({"build"}),
      .conditional_skip = {},
      .dir_density_cap = 0,
      .scannable = [](std::string_view, std::string_view name) { return scannable_name(name); },
  };
  return w;
}

}  // namespace

const plotwick::Scanner& ast_scanner() {
  static const plotwick::Scanner s{
      .walk = walk_settings(),
      .max_file_bytes = plotwick::MAX_FILE_BYTES,
      .max_content_chars = plotwick::MAX_CONTENT_CHARS,
      .analysis = {.summary = summary, .keywords = keywords, .analyse = analyse},
      .after_files = structural_peer_edges,
      .ast_mode = [] { return grammars().ast_available; },
      .prior_needs_written_types = true,
      .large_files_first = true,
  };
  return s;
}

}  // namespace mv::plotwick_ast
