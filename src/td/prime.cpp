// td prime: the session's project and its graph, the query, the trail, the
// block; and the packed-prompt layout.
#include "td/prime.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "plotwick/scan.hpp"
#include "td/logs.hpp"
#include "td/paths.hpp"
#include "td/retrieve.hpp"

namespace mv::td {

std::string packed_prompt(std::string_view context, std::string_view question) {
  std::string p;
  p.reserve(context.size() + PACK_QUESTION.size() + question.size() + PACK_INSTRUCTIONS.size());
  p += context;
  p += PACK_QUESTION;
  p += question;
  p += PACK_INSTRUCTIONS;
  return p;
}

std::optional<std::string_view> packed_question(std::string_view prompt) {
  if (!prompt.ends_with(PACK_INSTRUCTIONS)) return std::nullopt;
  prompt.remove_suffix(PACK_INSTRUCTIONS.size());
  const std::size_t at = prompt.rfind(PACK_QUESTION);
  if (at == std::string_view::npos) return std::nullopt;
  return prompt.substr(at + PACK_QUESTION.size());
}

namespace {

// Bytes and UTF-16 length of the character (or ill-formed piece) at i.
std::pair<std::size_t, std::size_t> unit_at(std::string_view s, std::size_t i) {
  const std::size_t len = mv::text::seq_len(s, i);
  if (len == 0) return {mv::text::ill_formed_length(s, i), 1};
  return {len, len == 4 ? 2 : 1};
}

constexpr std::string_view ELLIPSIS = "\u2026";

}  // namespace

std::size_t utf16_length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto [bytes, units] = unit_at(s, i);
    i += bytes;
    n += units;
  }
  return n;
}

std::string one_line(std::string_view s, std::size_t limit) {
  std::string line;
  const std::vector<std::string_view> parts = mv::text::splitlines(s);
  if (parts.size() == 1 && parts[0].size() == s.size()) {
    line = s;
  } else {
    for (std::string_view part : parts) {
      part = mv::text::strip_chars(part, " \t");
      if (part.empty()) continue;
      if (!line.empty()) line += ' ';
      line += part;
    }
  }
  if (utf16_length(line) <= limit) return line;
  // Room for the ellipsis, which counts one.
  std::size_t units = 0, end = 0;
  while (end < line.size()) {
    const auto [bytes, u] = unit_at(line, end);
    if (units + u > limit - 1) break;
    units += u;
    end += bytes;
  }
  line.resize(end);
  line += ELLIPSIS;
  return line;
}

std::string trail_summary(std::string_view summary, std::string_view root) {
  if (!root.starts_with('/')) return std::string(summary);
  // "/" is its own prefix; any other root is followed by a "/".
  const std::size_t prefix = root.ends_with('/') ? root.size() : root.size() + 1;
  if (summary.size() <= prefix || !summary.starts_with(root) || summary[prefix - 1] != '/')
    return std::string(summary);
  const std::string_view rel = summary.substr(prefix);
  const std::vector<std::string_view> lines = mv::text::splitlines(summary);
  if (lines.size() != 1 || lines[0].size() != summary.size() || rel.starts_with('/'))
    return std::string(summary);
  for (std::size_t at = 0;;) {
    const std::size_t slash = rel.find('/', at);
    if (rel.substr(at, slash - at) == "..") return std::string(summary);
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return std::string(rel);
}

std::string render_prime_block(PrimeBlock b) {
  b.query = one_line(b.query);
  // What is listed: the first `files` and `relations`, the events from
  // `first_event` on.
  std::size_t files = b.files.size(), relations = b.relations.size(), first_event = 0;
  auto render = [&] {
    std::string o = "# Tandrel Active\n\n## Rules\n";
    o += "- Prefer focused context over full transcript dumps.\n";
    o += "- Use graph-backed files/edges for impact analysis.\n";
    o += "- Preserve existing behavior unless request says otherwise.\n\n";
    o += "## Current Focus\n- Query: " + b.query + "\n\n";
    o += "## Relevant Files (Top " + std::to_string(files) + ")\n";
    if (!b.foreign_note.empty()) o += "- (" + b.foreign_note + ")\n";
    for (std::size_t i = 0; i < files; ++i) o += "- " + b.files[i] + "\n";
    o += "\n## Relevant Relations (Top " + std::to_string(relations) + ")\n";
    for (std::size_t i = 0; i < relations; ++i) o += "- " + b.relations[i] + "\n";
    o += "\n## Action Trail (Recent " + std::to_string(b.events.size() - first_event) + ")\n";
    if (first_event == b.events.size()) o += "- (no actions recorded yet)\n";
    for (std::size_t i = first_event; i < b.events.size(); ++i)
      o += "- [" + b.events[i].first + "] " + b.events[i].second + "\n";
    return o;
  };
  std::string out = render();
  std::size_t length = utf16_length(out);
  if (length < PRIME_BLOCK_LIMIT) return out;

  // Too long: every item becomes one short line.
  b.foreign_note = one_line(b.foreign_note, PRIME_LINE_LIMIT - 2);
  for (auto& f : b.files) f = one_line(f);
  for (auto& r : b.relations) r = one_line(r);
  for (auto& [kind, summary] : b.events) {
    // "[kind] summary" as one line: the kind first, the summary in the rest.
    kind = one_line(kind, PRIME_LINE_LIMIT / 2);
    summary = one_line(summary, PRIME_LINE_LIMIT - 3 - utf16_length(kind));
  }
  // Then items go, least useful first, until the block fits. The lengths
  // are counted as items go (a heading's count can only lose digits on the
  // way), and the text is measured again at the end.
  auto drop_one = [&]() -> bool {
    std::size_t freed = 0;
    if (relations > 0) {
      freed = utf16_length(b.relations[--relations]) + 3;
    } else if (first_event < b.events.size()) {
      const auto& [kind, summary] = b.events[first_event++];
      freed = utf16_length(kind) + utf16_length(summary) + 6;
      // The last event's line gives way to the line that says there are none.
      if (first_event == b.events.size()) freed -= std::min(freed, std::size_t{28});
    } else if (files > 0) {
      freed = utf16_length(b.files[--files]) + 3;
    } else {
      return false;
    }
    length -= std::min(length, freed);
    return true;
  };
  for (;;) {
    out = render();
    length = utf16_length(out);
    if (length < PRIME_BLOCK_LIMIT) return out;
    bool dropped = false;
    while (length >= PRIME_BLOCK_LIMIT && drop_one()) dropped = true;
    if (!dropped) return out;
  }
}

namespace {

// Why a session started in the home directory or at "/" gets no files.
std::string outside_project_note(const std::string& here) {
  return "Claude Code was started outside a project (in " + here +
         "): td does not scan it; start Claude Code in the project's root";
}

// A rebuild of the session's graph inside the prompt hook: never of a home
// directory or of the whole file system, and only as large and as long as
// the hook can wait. Whatever it meets, the hook answers: `out` gets the
// graph, or a note that says why there is none.
void build_in_hook(const PrimeSession& session, PrimeGraph& out) {
  const std::string& here = session.project;
  if (fs::outside_any_project(here)) {
    out.note = outside_project_note(here);
    return;
  }
  const plotwick::ScanBounds bounds{
      .max_files = PRIME_REBUILD_MAX_FILES,
      .deadline = session.started + std::chrono::seconds(PRIME_REBUILD_SECONDS)};
  try {
    LoadedGraph built = load_graph({.graph_json = session.graph_json,
                                    .data_dir = session.data_dir,
                                    .root = here,
                                    .rebuild = Rebuild::Always,
                                    .bounds = &bounds,
                                    .keep_unsaved = true});
    out.graph = std::move(built.graph);
    if (!built.unsaved.empty()) out.note = unsaved_note(here, built.unsaved, "these files come");
  } catch (const plotwick::ScanStopped& e) {
    const std::string limit =
        e.reason == plotwick::ScanBounds::Reason::Files
            ? "it has more than " + std::to_string(PRIME_REBUILD_MAX_FILES) + " files to scan"
            : "its scan takes longer than " + std::to_string(PRIME_REBUILD_SECONDS) + " seconds";
    out.note = "td's graph of " + here + " is not built inside the prompt hook: " + limit +
               "; build it outside the hook with: td scan --root " + here;
  } catch (const std::exception& e) {
    // An unreadable project, say.
    out.note = "td's graph of " + here + " could not be built (" + e.what() + ")";
  }
}

// The query the block is ranked for (see prime).
std::string prime_query(std::string query) {
  if (query.empty()) {
    const char* env = std::getenv("TD_QUERY");
    query = env ? env : "General codebase maintenance task";
  }
  // A prompt that tdc-claude packed holds its question; the pack itself is
  // already in the session.
  if (auto question = packed_question(query)) query = std::string(*question);
  return query;
}

// The graph of the session this hook runs for; none, with a note that says
// why and how to go on, when its project is the working directory and that
// cannot be read.
PrimeGraph session_graph() {
  const Locations& loc = locations();
  int cwd_err = ENOENT;
  if (loc.default_root.empty() && !fs::working_dir(&cwd_err)) {
    PrimeGraph none;
    none.note = fs::no_working_dir_text(cwd_err, PROJECT_SETTING);
    return none;
  }
  // The hook passes Claude Code's project directory as TANDREL_PROJECT_ROOT;
  // without it the default root is the working directory, resolved.
  return prime_graph({.graph_json = loc.graph_json,
                      .data_dir = loc.data_dir,
                      .project = loc.default_root,
                      .named = loc.root_named,
                      .started = std::chrono::steady_clock::now()});
}

// The root of the graph prime primes from, when it records one: the
// session's project or a project that holds it.
std::optional<std::string> graph_project(const Graph& graph) {
  const json::Value* root = graph::head_value(graph, "root");
  if (!root || !root->is_string() || root->get_ref<const std::string&>().empty())
    return std::nullopt;
  return fs::resolve(root->get_ref<const std::string&>());
}

// The last `limit` events of the primed project's trail, oldest first, as
// (kind, summary) with the paths inside the trail's root relative to it.
std::vector<std::pair<std::string, std::string>> trail(const PrimeGraph& pg, long long limit) {
  const std::optional<std::string> graph_root = pg.graph ? graph_project(*pg.graph) : std::nullopt;
  const std::string trail_root = graph_root ? *graph_root : pg.project;
  const auto ours = [&](const json::Value& ev) {
    const std::string_view p = action_event_project(ev);
    if (p.empty() || p == trail_root) return true;
    // A project inside the root is one whose path the trail shows relative.
    return graph_root && trail_summary(p, trail_root) != p;
  };
  std::vector<std::pair<std::string, std::string>> events;
  for (const auto& ev : read_action_events(limit, ours)) {
    std::string kind = "unknown", summary;
    if (auto it = ev.find("kind"); it != ev.end()) kind = mode_text(*it);
    if (auto it = ev.find("summary"); it != ev.end()) summary = mode_text(*it);
    events.emplace_back(std::move(kind), trail_summary(summary, trail_root));
  }
  return events;
}

}  // namespace

PrimeGraph prime_graph(const PrimeSession& session) {
  const std::string& here = session.project;
  PrimeGraph out;
  out.project = here;
  if (session.named && !fs::is_dir(here)) {
    out.note = "the session's project " + here +
               (fs::exists(here) ? " is not a directory" : " no longer exists") +
               "; td lists no files for it";
    return out;
  }
  {
    LoadedGraph installed = load_graph({.graph_json = session.graph_json,
                                        .data_dir = session.data_dir,
                                        .root = here,
                                        .rebuild = Rebuild::Never});
    out.damage = std::move(installed.damage);
    if (installed.graph) {
      // The project's graph, or the graph of a project that holds it: a
      // session started in a subdirectory is primed as that project.
      std::string note = graph_root_note(*installed.graph, here, graph::RootCheck::Inside, "");
      if (note.empty()) {
        out.graph = std::move(installed.graph);
        return out;
      }
      // A working directory outside the graph's project names no project to
      // build: the note says whose graph it is, and no other project's files
      // are listed. The home directory or "/" is no project at all: the note
      // says so rather than advise a scan of it.
      if (!session.named) {
        note.pop_back();
        out.note = fs::outside_any_project(here) ? outside_project_note(here) : std::move(note);
        return out;
      }
    }
  }  // another project's graph is let go before the scan
  build_in_hook(session, out);
  return out;
}

void prime(const PrimeOptions& options, std::string& out, std::string& err) {
  PrimeBlock block;
  block.query = prime_query(options.query);
  PrimeGraph pg = session_graph();
  if (!pg.damage.empty()) err += "note: td's graph could not be used: " + pg.damage + "\n";
  if (!pg.note.empty()) {
    // Whose graph this is, or why it is not this project's: one line.
    err += "note: " + pg.note + "\n";
    block.foreign_note = std::move(pg.note);
  }
  if (pg.graph) {
    const RetrieveResult r = retrieve(*pg.graph, block.query, options.top_files, options.top_edges);
    for (const auto& f : r.files) block.files.push_back(row_text(f, "id"));
    for (const auto& e : r.edges) block.relations.push_back(relation_text(e));
  }
  block.events = trail(pg, options.recent_actions);
  out += render_prime_block(std::move(block));
}

}  // namespace mv::td
