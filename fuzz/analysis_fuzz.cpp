// The per-file analysis of a scan: decoding, symbol extraction, keywords,
// summary and relation edges. The first input byte picks the file's
// extension, the rest is the file's content.
#include <cstddef>
#include <cstdint>

#include "common/text.hpp"
#include "fuzz_support.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

using namespace mv;

namespace {

// Every extension the walk scans, and one it does not.
constexpr std::string_view kExts[] = {".go",    ".py",   ".js",  ".jsx",  ".ts",  ".tsx",  ".swift",
                                      ".rs",    ".java", ".cs",  ".rb",   ".php", ".kt",   ".kts",
                                      ".scala", ".c",    ".cpp", ".h",    ".hpp", ".dart", ".json",
                                      ".yaml",  ".yml",  ".md",  ".xaml", ".txt"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view ext = kExts[data[0] % std::size(kExts)];
  std::string text = text::decode_source(mvfuzz::bytes(data + 1, size - 1));
  std::string file_id = "src/mod/file" + std::string(ext);

  std::vector<plotwick::SymbolRecord> syms = plotwick::extract_symbols_for_file(text, file_id, ext);
  std::vector<plotwick::Node> nodes;
  std::vector<plotwick::Edge> edges;
  plotwick::append_symbol_nodes(nodes, edges, syms, file_id, ext);

  if (plotwick::extract_keywords(text, ext).size() > 80) std::abort();
  if (text::cp_len(plotwick::make_summary(text, file_id, ext)) > 250) std::abort();
  (void)plotwick::parse_relations("/project/" + file_id, text, file_id);
  return 0;
}
