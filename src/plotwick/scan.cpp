#include "plotwick/scan.hpp"

#include "plotwick/keywords.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

const Scanner& plotwick_scanner() {
  static const Scanner scanner{
      .walk = plotwick_walk(),
      .analysis = {
          .summary = make_summary,
          .keywords = extract_keywords,
          .relations =
              [](const SourceFile& f) { return parse_relations(f.path, f.text, f.file_id); },
          .symbols =
              [](const SourceFile& f) {
                return extract_symbols_for_file(f.text, f.file_id, f.ext);
              },
      },
  };
  return scanner;
}

}  // namespace mv::plotwick
