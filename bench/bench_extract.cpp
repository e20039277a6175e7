// Extraction throughput per language family: every file of the family's
// extensions (at most 300,000 bytes, as the scan reads them) goes through the
// symbol extractor, and separately through the whole per-file analysis
// (summary, keywords, relations, symbols). Prints MB/s per family.
//
//   bench_extract <tree>    every file under the tree
//   bench_extract <list>    the files named in a list, one path a line (the
//                           files a scan read, as bench_extract.sh gives it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "plotwick/keywords.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/relations.hpp"
#include "plotwick/summary.hpp"
#include "plotwick/symbols.hpp"

namespace stdfs = std::filesystem;
using mv::plotwick::extract_symbols_for_file;

namespace {

// One group per extractor: the extensions that share it, as the language
// table lists them (".java .kt .kts .scala").
struct Family {
  std::string name;
  mv::plotwick::Extractor extract;
};

// Walks the language table once and skips extensions without an extractor. The first extension
// with a new extractor opens a family, and later extensions that share that extractor append "
// ext" to its name, so families keep the order in which extractors first appear.
std::vector<Family> families() {
  std::vector<Family> out;
  for (const auto& lang : mv::plotwick::languages()) {
    const mv::plotwick::Extractor extract = mv::plotwick::extractor_of(lang.ext);
    if (!extract) continue;
    auto it =
        std::find_if(out.begin(), out.end(), [&](const Family& f) { return f.extract == extract; });
    if (it == out.end())
      out.push_back({std::string(lang.ext), extract});
    else
      it->name += " " + std::string(lang.ext);
  }
  return out;
}

// The extension is stored lowercased, as used for the family lookup and passed to the analysis
// calls; text holds the decoded content.
struct File {
  std::string path, ext, text;
};

// Elapsed wall time on the steady clock, in seconds as a double.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_extract <tree or list of files>\n");
    return 2;
  }
  // by_ext keeps pointers into FAMILIES, so this vector must not change size after the map is
  // built.
  const std::vector<Family> FAMILIES = families();
  std::map<std::string, const Family*> by_ext;
  for (const auto& lang : mv::plotwick::languages())
    for (const auto& f : FAMILIES)
      if (f.extract == mv::plotwick::extractor_of(lang.ext)) by_ext[std::string(lang.ext)] = &f;

  // Keyed by family pointer, so this map's own order is arbitrary; the report walks FAMILIES
  // instead, which keeps table order.
  std::map<const Family*, std::vector<File>> files;
  // Files whose lowercased extension has no family, or that read_file does not return
  // successfully, are dropped without a message.
  auto add = [&](const stdfs::path& p) {
    const std::string ext = mv::text::lower(p.extension().string());
    auto fam = by_ext.find(ext);
    if (fam == by_ext.end()) return;
    auto rr = mv::fs::read_file(p.string(), 300000);
    if (!rr.ok()) return;
    files[fam->second].push_back({p.string(), ext, mv::text::decode_source(rr.data)});
  };
  std::error_code ec;
  // A path whose status cannot be read counts as not a directory and is opened as a list.
  if (stdfs::is_directory(argv[1], ec)) {
    for (auto it = stdfs::recursive_directory_iterator(
             argv[1], stdfs::directory_options::skip_permission_denied, ec);
         it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
      // An iteration error ends the walk instead of throwing; directories that deny permission are
      // skipped by the option above.
      if (ec) break;
      // Links are skipped even when they lead to regular files.
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      add(it->path());
    }
  } else {
    std::ifstream list(argv[1]);
    if (!list) {
      std::fprintf(stderr, "bench_extract: cannot read %s\n", argv[1]);
      return 1;
    }
    // Blank lines are ignored; every other line is used as a path exactly as written, with no
    // trimming.
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) add(line);
  }

  std::printf("%-24s %7s %9s %10s %12s %14s %12s\n", "family", "files", "MB", "symbols",
              "extract s", "extract MB/s", "analysis MB/s");
  double all_bytes = 0, all_extract = 0, all_analysis = 0;
  for (const auto& fam : FAMILIES) {
    auto it = files.find(&fam);
    if (it == files.end()) continue;
    double bytes = 0;
    std::size_t symbols = 0;
    // MB counts decoded text, not bytes on disk.
    for (const auto& f : it->second) bytes += static_cast<double>(f.text.size());
    // Extraction is timed alone first. The analysis pass below runs it again with the other three
    // steps, so analysis MB/s includes extraction.
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& f : it->second)
      symbols += extract_symbols_for_file(f.text, f.path, f.ext).size();
    const double t_extract = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    // sink collects result sizes so the calls' results are used. It enters the printed rate
    // multiplied by zero, so the value is unchanged.
    std::size_t sink = 0;
    for (const auto& f : it->second) {
      sink += mv::plotwick::make_summary(f.text, f.path, f.ext).size();
      sink += mv::plotwick::extract_keywords(f.text, f.ext).size();
      sink += mv::plotwick::parse_relations(f.path, f.text, f.path).size();
      sink += extract_symbols_for_file(f.text, f.path, f.ext).size();
    }
    const double t_analysis = seconds_since(t0);
    all_bytes += bytes;
    all_extract += t_extract;
    all_analysis += t_analysis;
    // MB is 1e6 bytes: 5,000,000 bytes extracted in 0.5 s prints 5.0 MB and 10.0 MB/s.
    std::printf("%-24s %7zu %9.1f %10zu %12.2f %14.1f %12.1f\n", fam.name.c_str(),
                it->second.size(), bytes / 1e6, symbols, t_extract, bytes / 1e6 / t_extract,
                bytes / 1e6 / t_analysis + 0 * static_cast<double>(sink));
  }
  // Total bytes over summed times, so the overall rate weights each family by its size and is not
  // a mean of the rows.
  std::printf("%-24s %7s %9.1f %10s %12.2f %14.1f %12.1f\n", "all", "", all_bytes / 1e6, "",
              all_extract, all_bytes / 1e6 / all_extract, all_bytes / 1e6 / all_analysis);
  return 0;
}
