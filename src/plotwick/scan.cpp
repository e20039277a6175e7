#include "plotwick/scan.hpp"

#include "common/fs.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

namespace {

// The row of the file's lower-cased suffix gives its extractor; its
// language's own import forms are read only when the suffix is written in
// lower case (an "A.PY" has Python symbols but no Python import forms).
FileFindings analyse(const SourceFile& f) {
  const Language* row = language_of(f.ext);
  const LanguageRules* rules = row ? row->rules : nullptr;
  FileFindings out;
  out.edges = parse_relations(f.text, f.file_id, fs::suffix(f.path) == f.ext ? rules : nullptr);
  if (rules && rules->extract) out.symbols = rules->extract(f.text, f.file_id);
  return out;
}

}  // namespace

const Scanner& plotwick_scanner() {
  static const Scanner scanner{
      .walk = plotwick_walk(),
      .analysis = {.summary = make_summary, .keywords = extract_keywords, .analyse = analyse},
  };
  return scanner;
}

}  // namespace mv::plotwick
