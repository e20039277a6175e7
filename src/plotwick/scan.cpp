#include "plotwick/scan.hpp"

#include "common/fs.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

namespace {

const LanguageRules* file_rules(const SourceFile& f) {
  return f.language ? f.language->rules : nullptr;
}

std::string summary(const SourceFile& f) { return make_summary(f.text, f.file_id, file_rules(f)); }

std::vector<std::string> keywords(const SourceFile& f) {
  return extract_keywords(f.text, file_rules(f));
}

// The row of the file's lower-cased suffix gives its extractor; its
// language's own import forms are read only when the suffix is written in
// lower case (an "A.PY" has Python symbols but no Python import forms).
FileFindings analyse(const SourceFile& f) {
  const LanguageRules* rules = file_rules(f);
  FileFindings out;
  out.edges = parse_relations(f.text, f.file_id, fs::suffix(f.path) == f.ext ? rules : nullptr);
  if (rules && rules->extract) out.symbols = rules->extract(f.text, f.file_id);
  return out;
}

}  // namespace

const Scanner& plotwick_scanner() {
  static const Scanner scanner{
      .walk = plotwick_walk(),
      .analysis = {.summary = summary, .keywords = keywords, .analyse = analyse},
  };
  return scanner;
}

}  // namespace mv::plotwick
