// The identities of a scan's records: file ids and body hashes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/info_graph.hpp"
#include "graph/prior.hpp"

namespace mv::plotwick {

// The graph's records are the graph module's; a scanner builds them.
using graph::Edge;
using graph::InfoGraph;
using graph::Node;
using graph::PriorMap;
using graph::PriorRecord;
using graph::SymbolRecord;

// ---- identities and helpers ------------------------------------------------------
// File ids for the files of one scan: a file's path, links resolved, relative
// to the resolved root (with ".." components for a file outside it). The walk
// hands out a directory's files one after another, so the resolved form of
// the last directory is kept and only a file that is itself a link is
// resolved in full.
struct FileIdResolver {
  std::string root_resolved;
  std::string last_dir;
  std::string last_dir_resolved;
  std::string file_id(const std::string& path);
};
// Short hash of lines[start..end] joined with "\n" (range cut to the list).
std::string body_hash_of(const std::vector<std::string_view>& lines, std::int64_t start,
                         std::int64_t end);

}  // namespace mv::plotwick
