// Where the records of the attention logs lie, resolved: each in its
// directory under its name, or spelled out where its name is a link or its
// path cannot be split so. A directory is resolved once for all the records
// it holds, so that a log of many records in few directories costs a look
// per directory, not per record, before any target is matched.
#include "wardlet/attention_detail.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/fs.hpp"
#include "common/text.hpp"

namespace mv::wardlet::detail {

namespace {

// Whether a relative path is made of plain components only: none empty,
// "." or "..".
bool plain_relative(std::string_view p) {
  if (p.empty() || p[0] == '/') return false;
  for (std::size_t i = 0;;) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view c = p.substr(i, j - i);
    if (c.empty() || c == "." || c == "..") return false;
    if (j == p.size()) return true;
    i = j + 1;
  }
}

// `name` in the directory `dir`, the root's slash not doubled.
std::string below(const std::string& dir, std::string_view name) {
  std::string out = dir == "/" ? std::string() : dir;
  out += '/';
  out += name;
  return out;
}

// The names in a directory that may be links (readdir's type says so, or
// says nothing); false when it cannot be listed, with the error in `err`.
bool link_names(const std::string& dir, std::unordered_set<std::string>& out, int& err) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    err = errno;
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      err = errno;
      ::closedir(d);
      return err == 0;
    }
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) out.insert(e->d_name);
  }
}

// The project root as an absolute path (a relative one from the process's
// directory).
std::string absolute_root(const std::string& project_root) {
  if (!project_root.empty() && project_root[0] == '/') return project_root;
  std::string here = fs::cwd();
  return here.empty() ? fs::abspath(project_root) : fs::join(here, project_root);
}

// The directories records lie in, by their normal (unresolved) path,
// numbered in order of first use; relative ones of plain records also by
// their text, which spares building the path per record.
struct RecordDirs {
  std::string root;
  std::vector<std::string> paths;
  std::unordered_map<std::string, std::uint32_t> by_norm;
  std::unordered_map<std::string_view, std::uint32_t> by_rel;
  std::string_view last_rel;
  std::uint32_t last = Places::NONE;

  std::uint32_t intern(std::string norm) {
    auto [it, added] = by_norm.try_emplace(norm, static_cast<std::uint32_t>(paths.size()));
    if (added) paths.push_back(std::move(norm));
    return it->second;
  }

  // The directory `rel` names below the root ("" for the root itself).
  std::uint32_t relative(std::string_view rel) {
    // Records of one directory tend to come together.
    if (last == Places::NONE || rel != last_rel) {
      auto [it, added] = by_rel.try_emplace(rel, 0);
      if (added)
        it->second = intern(rel.empty() ? root : below(root, rel));
      last_rel = rel;
      last = it->second;
    }
    return last;
  }
};

// Places each record in its directory (normal, not yet resolved) under its
// name, or spells its resolved path out where it cannot be split so. Each
// record lies below the root of its log (`roots`, absolute). Returns the
// directories' normal paths.
std::vector<std::string> split_records(const std::vector<AttentionRef>& att,
                                       const std::vector<std::string>& roots, Places& out) {
  RecordDirs dirs{roots.empty() ? std::string() : roots[0]};
  bool root_normal = false, root_nul = false, root_simple = false;
  std::uint32_t current = Places::NONE;
  for (std::size_t i = 0; i < att.size(); ++i) {
    if (att[i].log != current) {
      // The records of one log come together: its root's traits are worked
      // out once.
      current = att[i].log;
      dirs.root = roots[current];
      dirs.by_rel.clear();
      dirs.last = Places::NONE;
      const std::string& root = dirs.root;
      // Under a root that is normal already, a relative path of plain
      // components joins to its normal form as it is (the usual record).
      root_normal = root.size() == 1 || (root[1] != '/' && fs::normalize(root) == root);
      root_nul = text::has_nul(root);
      // A root with ".." in it keeps it when normalised (links decide where
      // it leads): its records resolve one by one.
      root_simple = !root.empty() && root[0] == '/' && root.find("/../") == std::string::npos &&
                    !root.ends_with("/..");
    }
    const std::string& root = dirs.root;
    const std::string_view rel = att[i].path;
    if (text::has_nul(rel) || root_nul) {
      out.spell(i, fs::normalize(rel));
      continue;
    }
    const bool plain = root_normal && plain_relative(rel);
    if (plain && root_simple) {
      const std::size_t k = rel.rfind('/');
      out.at[i].dir =
          dirs.relative(k == std::string_view::npos ? std::string_view() : rel.substr(0, k));
      out.at[i].name = k == std::string_view::npos ? rel : rel.substr(k + 1);
      continue;
    }
    std::string joined = fs::join(root, rel);
    std::string norm = plain ? joined : fs::normalize(joined);
    bool simple = norm.size() > 1 && norm[0] == '/' && norm[1] != '/' &&
                  norm.find("/../") == std::string::npos && !norm.ends_with("/..");
    if (!simple) {
      out.spell(i, fs::resolve(joined));
      continue;
    }
    const std::size_t k = norm.rfind('/');
    out.at[i].dir = dirs.intern(k == 0 ? "/" : norm.substr(0, k));
    out.at[i].name = out.names.emplace_back(norm.substr(k + 1));
  }
  return std::move(dirs.paths);
}

// The directories (absolute normal paths) resolved, each through its
// parent: one look at its own last part.
std::vector<std::string> resolve_dirs(const std::vector<std::string>& norm) {
  std::unordered_map<std::string, std::string> resolved{{"/", "/"}};
  auto resolve_dir = [&](const std::string& d) -> const std::string& {
    if (auto known = resolved.find(d); known != resolved.end()) return known->second;
    std::vector<std::string_view> todo;
    std::string_view cur = d;
    while (resolved.find(std::string(cur)) == resolved.end()) {
      todo.push_back(cur);
      cur = parent_view(cur);
    }
    for (auto it = todo.rbegin(); it != todo.rend(); ++it) {
      const std::string& up = resolved.at(std::string(parent_view(*it)));
      const std::string_view name = it->substr(it->rfind('/') + 1);
      std::string here = below(up, name);
      struct stat st;
      if (here.size() < PATH_MAX && ::lstat(here.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        here = fs::resolve(here);
      resolved.emplace(std::string(*it), std::move(here));
    }
    return resolved.at(d);
  };
  std::vector<std::string> out;
  out.reserve(norm.size());
  for (const std::string& d : norm) out.push_back(resolve_dir(d));
  return out;
}

// Spells out, resolved, the records placed in a directory whose name there
// is a link. A directory holding many records is listed once for its links;
// elsewhere each record's entry is looked at.
void spell_links(Places& out) {
  constexpr std::size_t LIST_FROM = 16;  // records in one directory
  std::vector<std::size_t> per_dir(out.dirs.size());
  for (const auto& p : out.at)
    if (p.dir != Places::NONE) ++per_dir[p.dir];
  // For a listed directory: the names that may be links.
  std::vector<std::optional<std::unordered_set<std::string>>> links(out.dirs.size());
  std::vector<bool> listed(out.dirs.size());
  for (std::size_t i = 0; i < out.at.size(); ++i) {
    const Places::Place& p = out.at[i];
    if (p.dir == Places::NONE) continue;
    bool maybe_link = true;
    if (per_dir[p.dir] >= LIST_FROM) {
      if (!listed[p.dir]) {
        listed[p.dir] = true;
        std::unordered_set<std::string> names;
        int err = 0;
        if (link_names(out.dirs[p.dir], names, err))
          links[p.dir] = std::move(names);
        else if (err == ENOENT || err == ENOTDIR)
          links[p.dir].emplace();  // nothing there is a link
      }
      if (links[p.dir])
        maybe_link = !links[p.dir]->empty() && links[p.dir]->count(std::string(p.name)) > 0;
    }
    if (!maybe_link) continue;
    std::string path = out.path(i);
    struct stat st;
    if (path.size() < PATH_MAX && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      out.spell(i, fs::resolve(path));
  }
}

}  // namespace

Places place_records(const std::vector<AttentionRef>& att, const std::vector<std::string>& roots) {
  std::vector<std::string> absolute;
  for (const auto& r : roots) absolute.push_back(absolute_root(r));
  Places out;
  out.at.resize(att.size());
  const std::vector<std::string> norm = split_records(att, absolute, out);
  out.dirs = resolve_dirs(norm);
  spell_links(out);
  return out;
}

}  // namespace mv::wardlet::detail
