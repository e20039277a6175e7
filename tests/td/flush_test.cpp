// Every file that replaces another through a rename is on the disk first: a
// crash right after the rename must not leave an empty graph behind. The
// test program stands in for the C library's fsync and rename, notes which
// files were flushed and which were renamed, and passes each call on.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "graph/store.hpp"
#include "support/test_support.hpp"
#include "td/graph.hpp"

namespace {

using FileKey = std::pair<dev_t, ino_t>;

// What the stand-ins saw while a test watched.
struct Watch {
  std::mutex m;
  bool on = false;
  std::set<FileKey> flushed;
  std::vector<std::pair<std::string, bool>> renamed;  // source, flushed before
} watch;

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    std::lock_guard<std::mutex> lock(watch.m);
    if (watch.on) watch.flushed.insert({st.st_dev, st.st_ino});
  }
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static auto real =
      reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
  struct stat st;
  if (::lstat(from, &st) == 0 && S_ISREG(st.st_mode)) {
    std::lock_guard<std::mutex> lock(watch.m);
    if (watch.on) watch.renamed.emplace_back(from, watch.flushed.count({st.st_dev, st.st_ino}) > 0);
  }
  return real(from, to);
}

namespace {

// Runs `write` while the stand-ins watch; returns the renames it made, each
// with whether its file had been flushed before.
template <class F>
std::vector<std::pair<std::string, bool>> renames_of(F&& write) {
  {
    std::lock_guard<std::mutex> lock(watch.m);
    watch.on = true;
    watch.flushed.clear();
    watch.renamed.clear();
  }
  write();
  std::lock_guard<std::mutex> lock(watch.m);
  watch.on = false;
  return std::move(watch.renamed);
}

}  // namespace

TEST(FlushedBeforeReplaced, EveryRenamingWriter) {
  mvtest::TempDir dir;
  const std::string proj = dir / "proj";
  mvtest::write_file(proj + "/src/orders.py", "def list_orders(db):\n    return db.all()\n");
  const std::string data = dir / "data";
  const std::string graph = data + "/info_graph.json";
  const std::string db = dir / "store/info_graph.db";
  mvtest::write_file(db, "not a database");  // replaced by a store built beside it

  struct Row {
    const char* writer;
    std::function<void()> write;
  } rows[] = {// The atomic writer: the symbol index, the attention log, the sessions
              // data, the registry and the reports all go through it.
              {"atomic writer", [&] { mv::fs::write_file_atomic(dir / "out.json", "{}"); }},
              {"td's rebuild",
               [&] { mv::td::load_graph({.graph_json = graph, .data_dir = data, .root = proj}); }},
              {"td scan's write",
               [&] { mv::td::store_scanned_graph(mv::graph::InfoGraph{}, dir / "scanned.json"); }},
              {"SQLite store replacement", [&] {
                 mv::graph::StoreWriter w(db);
                 w.finish(proj, 0, 0);
               }}};
  for (auto& row : rows) {
    const auto renamed = renames_of(row.write);
    ASSERT_FALSE(renamed.empty()) << row.writer;
    for (const auto& [from, flushed] : renamed) EXPECT_TRUE(flushed) << row.writer << ": " << from;
  }
  EXPECT_TRUE(mvtest::exists(graph));
}
