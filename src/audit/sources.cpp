// The checks that read source files: database calls in route files, TODO
// markers and outgoing calls without error handling.
//
// A run reads each file at most once. Whichever check reads a file first
// also takes from its text what the later checks will need of it (the TODO
// lines, the verdict on each symbol of the file), and drops the text.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "audit/audit.hpp"
#include "common/fs.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"

namespace mv::audit {

namespace {

const re::Regex& route_re() {
  static const re::Regex r("(?:routes?|controllers?|handlers?|views?|api)", re::I);
  return r;
}
const re::Regex& db_re() {
  static const re::Regex r(
      "(?:db\\.|prisma\\.|mongoose\\.|sqlalchemy\\.|session\\.query|\\.query\\s*\\(|\\.execute\\s*"
      "\\(|"
      "\\.find(?:One|All|Many)?\\s*\\(|\\.save\\s*\\(|\\.create\\s*\\(|cursor\\.execute)",
      re::I);
  return r;
}
// A marker is a word of its own, and no member, call, path or placeholder.
// Right before it stands nothing of a word and no "." (todos, hackathon_id,
// context.TODO(), .todo label), nor a "/" after a name (/PREFIX/XXX); right
// after it a blank, a colon (either width), or a name in parentheses and a
// colon (TODO(ann): ...), so that todo(state) and TODO() are calls. XXX is
// one in capitals only: xxx stands in for a name (update:xxx events).
const re::Regex& todo_re() {
  static const re::Regex r(
      "(?<![\\w.])(?<!\\w/)(?:TODO|FIXME|HACK|(?-i:XXX))"
      "(?=[\\s:\xEF\xBC\x9A]|\\([^()\\s]+\\)[:\xEF\xBC\x9A])"
      "\\s*(?:\\([^)]*\\))?[:\xEF\xBC\x9A]?\\s*(.{3,})",
      re::I);
  return r;
}
const re::Regex& external_re() {
  static const re::Regex r(
      "(?:fetch\\s*\\(|axios\\.[a-z]+\\s*\\(|http(?:s)?\\.request\\s*\\(|requests\\.[a-z]+\\s*\\(|"
      "urllib\\.request\\.|grpc\\.|\\.rpc\\s*\\()",
      re::I);
  return r;
}
const re::Regex& err_re() {
  static const re::Regex r("\\btry\\b|\\bcatch\\b|\\bexcept\\b|\\brescue\\b", re::I);
  return r;
}

constexpr std::size_t MAX_TODOS = 40;
constexpr std::size_t MAX_NO_ERR = 25;

}  // namespace

namespace {

std::optional<std::string> inside(fs::ResolveCache& resolver, const std::string& root,
                                  const std::string& resolved_root, std::string_view file_id) {
  std::string path = resolver.resolve(fs::join(root, file_id));
  if (!fs::is_within(path, resolved_root)) return std::nullopt;
  return path;
}

std::string decoded(fs::ReadResult r) {
  if (!r.ok()) return {};
  if (text::is_valid_utf8(r.data)) return std::move(r.data);
  return text::decode_replace(r.data);
}

}  // namespace

std::optional<std::string> project_file(const std::string& root, std::string_view file_id) {
  fs::ResolveCache resolver;
  return inside(resolver, root, fs::resolve(root), file_id);
}

std::string read_source(const std::string& root, std::string_view file_id) {
  const std::optional<std::string> path = project_file(root, file_id);
  return path ? decoded(fs::read_file(*path)) : std::string();
}

struct Sources::State {
  const Graph& g;
  std::string root;
  std::string resolved_root;
  fs::ResolveCache resolver;  // the files of one project share their directories
  std::size_t reads = 0;
  std::unordered_set<std::string_view> refused;  // ids whose path leads out of the root

  // What the TODO check still needs: the code-file ids of file nodes, and
  // the entries taken from each file read so far (the check keeps at most
  // MAX_TODOS in all, so no file needs more).
  bool todos_open = true;
  std::unordered_set<std::string_view> todo_files;
  std::unordered_map<std::string_view, std::vector<Todo>> todo_lines;

  // What the error-handling check still needs: the symbols of each file, and
  // per node -1 (not judged yet), 0 or 1 (an outgoing call, no handling).
  bool errors_open = true;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> symbols_of;
  std::vector<signed char> verdict;

  State(const Graph& graph, std::string r)
      : g(graph), root(std::move(r)), resolved_root(fs::resolve(root)) {
    verdict.assign(g.nodes.size(), -1);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      const NodeView& n = g.nodes[i];
      if (is_file_node(n) && is_code_file(n.id)) todo_files.insert(n.id);
      if (is_symbol_node(n) && is_code_file(graph::symbol_file_id(n)))
        symbols_of[graph::symbol_file_id(n)].push_back(static_cast<std::uint32_t>(i));
    }
  }

  // Reads a file and takes what the open checks need of it.
  std::string read(std::string_view fid) {
    ++reads;
    std::string text;
    if (std::optional<std::string> path = inside(resolver, root, resolved_root, fid))
      text = decoded(fs::read_file(*path));
    else
      refused.insert(fid);
    if (todos_open && todo_files.count(fid) && !todo_lines.count(fid))
      todo_lines[fid] = todos_in(fid, text);
    if (errors_open) {
      auto it = symbols_of.find(fid);
      if (it != symbols_of.end()) judge_symbols(it->second, text);
    }
    return text;
  }

  std::vector<Todo> todos_in(std::string_view fid, std::string_view text) const {
    std::vector<Todo> out;
    std::int64_t no = 0;
    for (std::string_view line : text::splitlines(text)) {
      ++no;
      auto m = re::search(todo_re(), line);
      if (!m) continue;
      std::string_view cut = text::cp_prefix(m->group(0), 90);
      out.push_back({std::string(fid), no, std::string(text::strip(cut))});
      if (out.size() == MAX_TODOS) break;
    }
    return out;
  }

  // The scanners store a symbol's lines 0-based with the last one included.
  void judge_symbols(const std::vector<std::uint32_t>& idx, std::string_view text) {
    // A window joins the file's lines with "\n" where the file may break them
    // otherwise; the call pattern crosses a break only through \s, which
    // takes every break, so a file without a call anywhere has none in any
    // window.
    if (!re::search(external_re(), text)) {
      for (std::uint32_t i : idx) verdict[i] = 0;
      return;
    }
    const std::vector<std::string_view> lines = text::splitlines(text);
    const std::int64_t count = static_cast<std::int64_t>(lines.size());
    std::string body;
    for (std::uint32_t i : idx) {
      if (verdict[i] >= 0) continue;
      const NodeView& n = g.nodes[i];
      const std::int64_t ls = std::max<std::int64_t>(line_start_of(n), 0);
      const std::int64_t last = n.has_line_end ? n.line_end : ls;
      const std::int64_t le = std::min(last + 1, count);
      body.clear();
      for (std::int64_t k = ls; k < le; ++k) {
        if (k > ls) body.push_back('\n');
        body.append(lines[static_cast<std::size_t>(k)]);
      }
      verdict[i] = re::search(external_re(), body) && !re::search(err_re(), body) ? 1 : 0;
    }
  }
};

Sources::Sources(const Graph& g, std::string root)
    : st_(std::make_unique<State>(g, std::move(root))) {}
Sources::~Sources() = default;
std::size_t Sources::reads() const { return st_->reads; }
std::size_t Sources::refused() const { return st_->refused.size(); }

std::vector<DbInRoute> check_db_in_routes(const Graph& g, Sources& src) {
  Sources::State& s = src.state();
  std::vector<DbInRoute> issues;
  // A file listed twice is read once; its entry repeats as the list does.
  std::unordered_map<std::string_view, std::optional<DbInRoute>> done;
  for (const NodeView& n : g.nodes) {
    if (!is_file_node(n)) continue;
    if (!re::search(route_re(), n.id) || !is_code_file(n.id)) continue;
    auto it = done.find(n.id);
    if (it == done.end()) {
      const std::string content = s.read(n.id);
      std::vector<std::string> hits;
      for (const re::Match& m : re::finditer(db_re(), content)) hits.push_back(m.str());
      std::optional<DbInRoute> entry;
      if (!hits.empty()) {
        DbInRoute e;
        e.file = std::string(n.id);
        e.count = static_cast<std::int64_t>(hits.size());
        std::int64_t no = 0;
        for (std::string_view line : text::splitlines(content)) {
          ++no;
          if (re::search(db_re(), line)) {
            e.lines.push_back(no);
            if (e.lines.size() == 5) break;
          }
        }
        for (const std::string& h : hits) {
          if (e.patterns.size() == 3) break;
          if (std::find(e.patterns.begin(), e.patterns.end(), h) == e.patterns.end())
            e.patterns.push_back(h);
        }
        entry = std::move(e);
      }
      it = done.emplace(n.id, std::move(entry)).first;
    }
    if (it->second) issues.push_back(*it->second);
  }
  std::stable_sort(issues.begin(), issues.end(),
                   [](const DbInRoute& a, const DbInRoute& b) { return a.count > b.count; });
  if (issues.size() > 10) issues.resize(10);
  return issues;
}

std::vector<Todo> check_todos(const Graph& g, Sources& src) {
  Sources::State& s = src.state();
  std::vector<Todo> results;
  for (const NodeView& n : g.nodes) {
    if (results.size() >= MAX_TODOS) break;  // later files cannot reach the list
    if (!is_file_node(n) || !is_code_file(n.id)) continue;
    if (!s.todo_lines.count(n.id)) s.read(n.id);
    for (const Todo& t : s.todo_lines[n.id]) {
      if (results.size() >= MAX_TODOS) break;
      results.push_back(t);
    }
  }
  s.todos_open = false;
  s.todo_lines.clear();
  return results;
}

std::vector<NoErrorHandling> check_missing_error_handling(const Graph& g, Sources& src) {
  Sources::State& s = src.state();
  std::vector<NoErrorHandling> issues;
  for (std::size_t i = 0; i < g.nodes.size() && issues.size() < MAX_NO_ERR; ++i) {
    const NodeView& n = g.nodes[i];
    if (!is_symbol_node(n) || !is_code_file(graph::symbol_file_id(n))) continue;
    if (s.verdict[i] < 0) {
      s.read(graph::symbol_file_id(n));  // judges every symbol of the file
      if (s.verdict[i] < 0) s.verdict[i] = 0;
    }
    if (s.verdict[i] == 1)
      issues.push_back({std::string(graph::symbol_file_id(n)), std::string(n.name),
                        std::max<std::int64_t>(line_start_of(n), 0) + 1});
  }
  s.errors_open = false;
  return issues;
}

}  // namespace mv::audit
