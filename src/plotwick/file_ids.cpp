/*
 * Turns scan paths into ids relative to the resolved root, reusing the resolved form of the last
 * directory seen. A file is resolved in full only when its name is special or it is a link.
 * body_hash_of hashes a clamped range of lines joined with newlines.
 */
#include "plotwick/file_ids.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "common/fs.hpp"
#include "common/md5.hpp"

namespace mv::plotwick {

namespace {

// The file id of an already resolved absolute path.
std::string rel_of_resolved(const std::string& p, const std::string& root_resolved) {
  if (fs::is_within(p, root_resolved)) {
    if (p.size() == root_resolved.size()) return ".";
    std::size_t skip = root_resolved.size();
    // Root "/a" and path "/a/b/c" skip 3, giving "b/c"; root "/" and "/x" skip 1, giving "x".
    if (root_resolved != "/") ++skip;  // the separator after the root
    return p.substr(skip);
  }
  return fs::relative_to(p, root_resolved);
}

}  // namespace

std::string FileIdResolver::file_id(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat st;
  // Joining a resolved directory with the name would miss a link's target or a "." or ".." name,
  // so these are resolved whole.
  if (name.empty() || name == "." || name == ".." || ::lstat(path.c_str(), &st) != 0 ||
      S_ISLNK(st.st_mode))
    return rel_of_resolved(fs::resolve(path), root_resolved);
  // "a.c" gives dir "." and "/a.c" gives dir "/".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (dir != last_dir) {
    last_dir = dir;
    last_dir_resolved = fs::resolve(dir);
  }
  std::string resolved = last_dir_resolved;
  // Root "/" already ends in a separator; adding one would give "//name".
  if (resolved != "/") resolved.push_back('/');
  resolved.append(name);
  return rel_of_resolved(resolved, root_resolved);
}

std::string body_hash_of(const std::vector<std::string_view>& lines, std::int64_t start,
                         std::int64_t end) {
  std::string joined;
  const auto n = static_cast<std::int64_t>(lines.size());
  if (start < 0) start = 0;  // extractors never pass one; clamp rather than read before the text
  // An end past the text is cut to its last line; a start past it leaves joined empty.
  std::int64_t last = std::min(end, n - 1);
  std::size_t size = 0;
  // The first pass sums the sizes so that joined is allocated once.
  for (std::int64_t i = start; i <= last; ++i)
    size += lines[static_cast<std::size_t>(i)].size() + 1;
  joined.reserve(size);
  for (std::int64_t i = start; i <= last; ++i) {
    if (i > start) joined.push_back('\n');
    joined.append(lines[static_cast<std::size_t>(i)]);
  }
  return short_hash(joined);
}

}  // namespace mv::plotwick
