// bundlet's context pack. The input is the structured summaries, a NUL byte,
// then td's graph; the retrieval over that graph and the source files of a
// small project (for the excerpts) feed the pack.
#include <cstddef>
#include <cstdint>

#include "bundlet/bundlet.hpp"
#include "fuzz_support.hpp"

using namespace mv;

namespace {

const std::string& project_root() {
  static const std::string root = [] {
    mvfuzz::put_file("proj/src/app.py",
                     "import os\n\n\ndef login(user):\n    return user\n\n\nclass Api:\n"
                     "    def route(self):\n        pass\n");
    mvfuzz::put_file("proj/src/ui.ts", "export function render() {\n  return 1;\n}\n");
    return mvfuzz::scratch_dir() + "/proj";
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& root = project_root();
  std::string_view raw = mvfuzz::bytes(data, size);
  std::size_t cut = raw.find('\0');
  if (cut == std::string_view::npos) return 0;
  mvfuzz::put_file("proj/.tandrel/structured_summaries.json", raw.substr(0, cut));
  std::string graph_path = mvfuzz::put_file("info_graph.json", raw.substr(cut + 1));
  try {
    json::Value summaries = bundlet::load_summaries(root);
    td::Graph graph = td::load_graph_file(graph_path);
    td::RetrieveResult rr = td::retrieve_with_index(graph, "login api route", 8, 40, "");
    (void)bundlet::pack(rr, summaries, graph, root, 400);
  } catch (const std::exception&) {
    // Malformed inputs and values of the wrong kind are reported errors.
  }
  return 0;
}
