#include "plotwick/road.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "common/command.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/md5.hpp"
#include "common/parallel.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"
#include "graph/prior.hpp"
#include "graph/store.hpp"
#include "graph/symbol_index.hpp"
#include "plotwick/languages.hpp"
#include "plotwick/symbols.hpp"

namespace mv::plotwick {

std::optional<FileOutcome> analyse_file(const Scanner& scanner, const std::string& path,
                                        FileIdResolver& ids, const PriorMap& prior) {
  // Only regular files within the size limit are read; anything else
  // (vanished, unreadable, oversized, a FIFO planted in the tree) is left out.
  fs::ReadResult rr = fs::read_file(path, scanner.max_file_bytes);
  if (!rr.ok()) return std::nullopt;
  const auto size = static_cast<std::int64_t>(rr.data.size());
  std::string text = text::decode_source_from(std::move(rr.data));
  rr.data.clear();
  rr.data.shrink_to_fit();

  re::SubjectLabel label(path);
  re::Utf8Scope utf8(text);  // checked once for all the patterns run over it
  std::string file_id = ids.file_id(path);
  std::string ext = text::lower(fs::suffix(path));
  std::string file_hash = short_hash(text);
  const SourceFile f{path, file_id, ext, language_of(ext), text};

  const PriorRecord* old = nullptr;
  if (auto it = prior.find(file_id); it != prior.end() && it->second.file_hash &&
                                     *it->second.file_hash == file_hash &&
                                     !(scanner.prior_needs_written_types && it->second.mistyped))
    old = &it->second;

  FileOutcome out;
  Node node;
  if (old) {
    node.id = old->id;
    node.kind = old->kind.value_or("file");
    node.path = old->path.value_or(file_id);
    node.ext = old->ext.value_or(ext);
    node.size = old->size.value_or(size);
    node.keywords = old->keywords.value_or(std::vector<std::string>{});
    node.content = old->content ? *old->content
                                : std::string(text::cp_prefix(text, scanner.max_content_chars));
    node.summary = old->summary.value_or("");
  } else {
    node.id = file_id;
    node.kind = "file";
    node.path = file_id;
    node.ext = ext;
    node.size = size;
    node.summary = scanner.analysis.summary(f);
    node.keywords = scanner.analysis.keywords(f);
    node.content = std::string(text::cp_prefix(text, scanner.max_content_chars));
  }
  node.file_hash = file_hash;
  out.nodes.push_back(std::move(node));

  FileFindings found = scanner.analysis.analyse(f);
  out.edges = std::move(found.edges);
  out.symbols = static_cast<std::int64_t>(found.symbols.size());
  append_symbol_nodes(out.nodes, out.edges, std::move(found.symbols), file_id, ext);
  return out;
}

namespace {

// The files to hand out first on a pool of threads: those that alone make a
// good share of one thread's part of the bytes to read, largest first. Taken
// in walk order, a large file that comes late keeps one thread busy after
// the others have run out of work. Files over the size limit are not read
// and count for nothing.
std::vector<std::size_t> large_files_first(const std::vector<std::string>& files,
                                           std::size_t max_file_bytes, unsigned threads) {
  std::vector<std::pair<std::size_t, std::size_t>> sized;  // (bytes, index)
  sized.reserve(files.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    struct stat st;
    if (::stat(files[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto bytes = static_cast<std::size_t>(st.st_size);
    if (bytes > max_file_bytes) continue;
    sized.emplace_back(bytes, i);
    total += bytes;
  }
  const std::size_t share = total / (32 * static_cast<std::size_t>(threads));
  std::erase_if(sized, [&](const auto& f) { return f.first == 0 || f.first < share; });
  // Largest first; equal sizes in walk order.
  std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  // Each is held from its end to its turn: a few per thread at most.
  sized.resize(std::min<std::size_t>(sized.size(), 4 * static_cast<std::size_t>(threads)));
  std::vector<std::size_t> first;
  first.reserve(sized.size());
  for (const auto& f : sized) first.push_back(f.second);
  return first;
}

}  // namespace

void for_each_file_outcome(const Scanner& scanner, const std::vector<std::string>& files,
                           const std::string& root_resolved, const PriorMap& prior,
                           unsigned threads, const std::function<void(FileOutcome&)>& take) {
  // Each worker (one thread: the calling one) resolves file ids with its own
  // cache of directories.
  threads = static_cast<unsigned>(std::clamp<std::size_t>(files.size(), 1, std::max(1u, threads)));
  std::vector<FileIdResolver> ids(threads, FileIdResolver{root_resolved, {}, {}});
  struct Analysed {
    std::optional<FileOutcome> outcome;
    std::string warnings;      // regex warnings, printed in file order
    std::exception_ptr error;  // after the warnings that led to it
  };
  const std::vector<std::size_t> first =
      scanner.large_files_first && threads > 1
          ? large_files_first(files, scanner.max_file_bytes, threads)
          : std::vector<std::size_t>{};
  parallel::ordered_map<Analysed>(
      files.size(), threads, 64 * static_cast<std::size_t>(threads), first,
      [&](unsigned w, std::size_t i, Analysed& a) {
        re::WarningCapture capture(a.warnings);
        try {
          a.outcome = analyse_file(scanner, files[i], ids[w], prior);
        } catch (...) {
          a.error = std::current_exception();
        }
      },
      [&](std::size_t, Analysed& a) {
        if (!a.warnings.empty()) std::fputs(a.warnings.c_str(), stderr);
        if (a.error) std::rethrow_exception(a.error);
        if (a.outcome) take(*a.outcome);
      });
}

ProjectRoot project_root(const std::string& root, RootText text) {
  ProjectRoot r;
  if (text == RootText::Resolved) {
    r.resolved = fs::resolve(root);
    r.text = r.resolved;
  } else {
    r.text = root;
  }
  struct stat st;
  if (::stat(r.text.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      throw std::runtime_error("project root does not exist: " + r.text);
    throw std::runtime_error("cannot read project root " + r.text + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("project root is not a directory: " + r.text);
  // A root that cannot be listed or entered would be walked as empty, and
  // its empty graph would replace a good one.
  if (::access(r.text.c_str(), R_OK | X_OK) != 0)
    throw std::runtime_error("cannot read project root " + r.text + ": " + std::strerror(errno));
  if (text == RootText::AsGiven) r.resolved = fs::resolve(root);
  return r;
}

InfoGraph scan_with(const Scanner& scanner, const ProjectRoot& root, const PriorMap* existing_nodes,
                    const std::vector<std::string>* walked, const ScanBounds* bounds) {
  static const PriorMap EMPTY;
  const PriorMap& prior = existing_nodes ? *existing_nodes : EMPTY;
  std::vector<std::string> own_walk;
  if (!walked) own_walk = walk_files(root.text, root.resolved, scanner.walk, bounds);
  const std::vector<std::string>& files = walked ? *walked : own_walk;

  // The outcomes are kept per file and joined once at the end: one
  // allocation of the right size instead of a node list that keeps
  // doubling (and moving every node) on the thread that receives them.
  std::vector<FileOutcome> outcomes;
  outcomes.reserve(files.size());
  check_bounds(bounds, files.size());
  for_each_file_outcome(scanner, files, root.resolved, prior, parallel::thread_count(),
                        [&](FileOutcome& f) {
                          outcomes.push_back(std::move(f));
                          check_bounds(bounds, 0);  // the time only: the count is known
                        });
  std::size_t node_total = 0, edge_total = 0;
  for (const auto& f : outcomes) {
    node_total += f.nodes.size();
    edge_total += f.edges.size();
  }
  InfoGraph g;
  g.root = root.text;
  g.nodes.reserve(node_total);
  std::vector<Edge> edges;
  edges.reserve(edge_total);
  for (auto& f : outcomes) {
    std::move(f.nodes.begin(), f.nodes.end(), std::back_inserter(g.nodes));
    std::move(f.edges.begin(), f.edges.end(), std::back_inserter(edges));
    f = FileOutcome{};
  }
  outcomes = {};
  if (scanner.after_files) {
    std::vector<std::string> file_ids;
    for (const auto& n : g.nodes)
      if (n.kind == "file") file_ids.push_back(n.id);
    for (auto& e : scanner.after_files(file_ids)) edges.push_back(std::move(e));
  }
  g.edges = dedupe_edges(std::move(edges));
  g.node_count = static_cast<std::int64_t>(g.nodes.size());
  g.edge_count = static_cast<std::int64_t>(g.edges.size());
  std::int64_t symbol_nodes = 0;
  for (const auto& n : g.nodes)
    if (n.kind == "symbol") ++symbol_nodes;
  g.symbol_count = symbol_nodes;
  g.file_count = g.node_count - g.symbol_count;
  if (scanner.ast_mode) g.ast_mode = scanner.ast_mode();
  return g;
}

InfoGraph scan_with(const Scanner& scanner, const std::string& root,
                    const PriorMap* existing_nodes) {
  return scan_with(scanner, project_root(root, RootText::AsGiven), existing_nodes);
}

graph::StoreStub scan_to_sqlite_with(const Scanner& scanner, const ProjectRoot& root,
                                     const std::string& db_path, const PriorMap* existing_nodes,
                                     const std::vector<std::string>* walked) {
  static const PriorMap EMPTY;
  const PriorMap& prior = existing_nodes ? *existing_nodes : EMPTY;
  graph::StoreStub r;
  r.root = root.text;
  r.db_path = db_path;

  graph::StoreWriter store(db_path);
  std::vector<std::string> own_walk;
  if (!walked) own_walk = walk_files(root.text, root.resolved, scanner.walk);
  const std::vector<std::string>& files = walked ? *walked : own_walk;
  // Workers analyse files while this thread writes them: the queue between
  // them is bounded, so memory stays that of a few batches.
  for_each_file_outcome(scanner, files, root.resolved, prior, parallel::thread_count(),
                        [&](FileOutcome& f) {
                          store.add(f.nodes, f.edges);
                          r.symbol_count += f.symbols;
                          r.node_count += 1 + f.symbols;
                          r.file_count += 1;
                        });
  r.edge_count = store.finish(root.text, r.file_count, r.symbol_count);
  return r;
}

std::string beside_output(const std::string& parent, const char* name) {
  return parent == "." ? std::string(name) : fs::join(parent, name);
}

int run_scan_frame(const char* prog, const ScanOptions& opts,
                   const std::vector<const char*>& beside,
                   const std::function<void(const ScanTarget&)>& body) {
  return run_main(prog, [&] {
    // Neither the root nor the output is ever placed under "/" instead.
    mv::fs::need_working_dir(opts.root, "--root");
    mv::fs::need_working_dir(opts.out, "--out");
    ScanTarget target{.root = project_root(opts.root, RootText::Resolved),
                      .out_path = fs::normalize(opts.out),
                      .parent = {}};
    target.parent = fs::parent(target.out_path);
    fs::make_dirs(target.parent);
    // Where the graph and the files beside it cannot go is known before the
    // scan is paid for; the error is the one the write would end with.
    fs::check_write_place(target.out_path);
    for (const char* name : beside) fs::check_write_place(beside_output(target.parent, name));
    body(target);
    if (std::fflush(stdout) != 0) {
      std::fprintf(stderr, "%s: error: cannot write to standard output\n", prog);
      return 1;
    }
    return 0;
  });
}

int run_scan_command(const ScanCommand& cmd, const ScanOptions& opts) {
  const Scanner& scanner = *cmd.scanner;
  return run_scan_frame(cmd.prog, opts, {"symbol_index.json"}, [&](const ScanTarget& target) {
    const ProjectRoot& root = target.root;
    const std::string& out_path = target.out_path;
    const std::string& parent = target.parent;
    std::string db_path = beside_output(parent, "info_graph.db");

    bool use_sqlite = false;
    std::optional<std::vector<std::string>> walked;  // the walk, when the choice needed it
    if (cmd.sqlite_backend) {
      if (opts.force_sqlite || opts.force_json) {
        use_sqlite = opts.force_sqlite;
      } else {
        walked = walk_files(root.text, root.resolved, scanner.walk);
        use_sqlite = walked->size() >= SQLITE_THRESHOLD;
      }
    }
    const std::vector<std::string>* files = walked ? &*walked : nullptr;

    ScanReport report;
    report.sqlite = use_sqlite;
    std::string sym_index_text;
    std::size_t sym_index_size = 0;
    std::string sym_index_path = beside_output(parent, "symbol_index.json");
    if (use_sqlite) {
      // Known once the store is chosen, before a file is analysed.
      fs::check_write_place(db_path);
      std::printf("Large repo detected \xE2\x80\x94 using SQLite backend (%s)\n",
                  fs::basename(db_path).c_str());
      std::fflush(stdout);
      PriorMap existing = graph::read_prior_store(db_path);
      graph::StoreStub g = scan_to_sqlite_with(scanner, root, db_path, &existing, files);
      existing.clear();
      graph::write_store_stub(g, out_path);
      report.file_count = g.file_count;
      report.symbol_count = g.symbol_count;
      report.edge_count = g.edge_count;
      graph::SymbolIndex sym_index;
      graph::store_symbol_index(db_path, sym_index);
      sym_index_text = sym_index.to_json();
      sym_index_size = sym_index.size();
    } else {
      PriorMap existing = fs::lexists(out_path)
                              ? graph::read_prior_graph(out_path, cmd.prior_may_have_bom)
                              : PriorMap{};
      InfoGraph g = scan_with(scanner, root, &existing, files);
      existing.clear();
      // The symbol index is made while the graph is written.
      std::future<std::string> index_text = std::async(
          std::launch::async, [&] { return graph::symbol_index_json(g.nodes, sym_index_size); });
      graph::write_info_graph_file(g, out_path);
      sym_index_text = index_text.get();
      report.file_count = g.file_count;
      report.symbol_count = g.symbol_count;
      report.edge_count = g.edge_count;
      report.ast_mode = g.ast_mode;
      keep_until_exit(std::move(g));
    }
    fs::write_file_atomic(sym_index_path, sym_index_text);

    std::printf("%s\n", cmd.scanned_line(report).c_str());
    std::printf("Wrote: %s\n", out_path.c_str());
    std::printf("Symbol index: %s (%zu symbols)\n", sym_index_path.c_str(), sym_index_size);
  });
}

}  // namespace mv::plotwick
