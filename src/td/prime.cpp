// The prime block and the packed-prompt layout.
#include "td/prime.hpp"

#include <algorithm>
#include <string>

#include "common/text.hpp"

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

}  // namespace mv::td
