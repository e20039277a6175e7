// The capability index (a Markdown list of product capabilities with their
// keywords and files) and the per-file boosts it gives a query.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "td/retrieve.hpp"

namespace mv::td {

std::vector<CapabilityEntry> parse_capability_index(std::string_view text) {
  std::vector<CapabilityEntry> out;
  CapabilityEntry cur;
  auto flush = [&]() {
    if (!cur.name.empty() && (!cur.keywords.empty() || !cur.files.empty())) out.push_back(cur);
    cur = CapabilityEntry{};
  };
  for (std::string_view raw : mv::text::splitlines(text)) {
    std::string_view line = mv::text::strip(raw);
    if (line.empty()) continue;
    if (line.starts_with("## ")) {
      flush();
      cur.name = std::string(mv::text::strip(line.substr(3)));
      continue;
    }
    // Only the first nine characters decide; lower-casing them is enough
    // when they are ASCII, and "keywords:" is.
    if (mv::text::lower(mv::text::cp_prefix(line, 9)).starts_with("keywords:")) {
      std::string_view rest = line.substr(line.find(':') + 1);
      std::vector<std::string> kws;
      for (const auto& piece : mv::text::split(rest, ",")) {
        std::string_view t = mv::text::strip(piece);
        if (t.empty()) continue;
        kws.push_back(mv::text::lower(t));
      }
      cur.keywords = std::move(kws);
      continue;
    }
    if (line.starts_with("- ")) {
      std::string_view item = mv::text::strip_chars(mv::text::strip(line.substr(2)), "`");
      if (item.find('/') != std::string_view::npos && item.find('.') != std::string_view::npos)
        cur.files.emplace_back(item);
      continue;
    }
  }
  flush();
  return out;
}

std::vector<CapabilityEntry> load_capability_index(const std::string& path) {
  // A missing index, a directory in its place or a file that cannot be read
  // all mean "no capabilities": the index is optional input. So does one
  // too large to be an index, which would otherwise be read whole on every
  // retrieval.
  if (path.empty()) return {};
  auto r = fs::read_file(path, CAPABILITY_INDEX_LIMIT);
  if (r.status == fs::ReadStatus::TooLarge)
    std::fprintf(stderr, "warning: capability index %s is larger than %zu MiB; not read\n",
                 path.c_str(), CAPABILITY_INDEX_LIMIT >> 20);
  if (!r.ok()) return {};
  return parse_capability_index(mv::text::decode_lossy(r.data));
}

BoostMap capability_file_boosts(const std::vector<std::string>& query_terms,
                                const std::vector<CapabilityEntry>& caps) {
  std::unordered_set<std::string_view> q(query_terms.begin(), query_terms.end());
  BoostMap out;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& cap : caps) {
    std::unordered_set<std::string> kw;
    for (const auto& k : cap.keywords) kw.insert(mv::text::lower(k));
    std::int64_t overlap = 0;
    for (const auto& k : kw)
      if (q.count(k)) ++overlap;
    if (overlap == 0) continue;
    const std::int64_t boost = 4 + 2 * overlap;
    for (const auto& f : cap.files) {
      auto it = index.find(f);
      if (it == index.end()) {
        index.emplace(f, out.size());
        out.emplace_back(f, boost);
      } else {
        out[it->second].second = std::max(out[it->second].second, boost);
      }
    }
  }
  return out;
}

}  // namespace mv::td
