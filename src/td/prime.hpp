// The block that `td prime` prints for a Claude Code hook, and the layout of
// the prompt that tdc-claude hands to claude (which prime must recognise
// when that prompt comes back to it through the hook).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv::td {

// A packed prompt: the context pack, PACK_QUESTION, the user's question,
// PACK_INSTRUCTIONS.
inline constexpr std::string_view PACK_QUESTION = "\n\n---\n\nUser question: ";
inline constexpr std::string_view PACK_INSTRUCTIONS =
    "\n\nInstructions: Answer thoroughly using the pre-loaded context above. "
    "Include relevant code snippets in your response when they help explain the answer. "
    "Reference specific file paths and line numbers. Do not edit any files.";
std::string packed_prompt(std::string_view context, std::string_view question);
// The user's question of a packed prompt; nullopt for any other prompt. A
// pack may quote any text, so the question is taken after the last
// PACK_QUESTION.
std::optional<std::string_view> packed_question(std::string_view prompt);

// Claude Code replaces hook output of 10,000 characters or more with a
// preview; a block stays below that. Characters are counted as UTF-16 code
// units (a character above U+FFFF counts twice, a byte that is not UTF-8
// once), which is how the client measures them.
inline constexpr std::size_t PRIME_BLOCK_LIMIT = 10000;
// The echoed query, and in a block that would be too long every listed item,
// is one line of at most this many characters.
inline constexpr std::size_t PRIME_LINE_LIMIT = 200;
std::size_t utf16_length(std::string_view s);
// `s` as one line: several lines are joined by one blank (each stripped of
// blanks and tabs, empty ones left out; a text without line breaks is
// returned as it is), then cut to at most `limit` characters, the last of
// them "…" when anything was cut. Never cuts inside a UTF-8 sequence.
std::string one_line(std::string_view s, std::size_t limit = PRIME_LINE_LIMIT);

// An event's summary as the Action Trail of the project at `root` (an
// absolute, resolved directory) shows it: the path of a file inside that
// project relative to its root, any other text as it is. A path is one line
// that begins with the root and a "/", and climbs out of it nowhere ("..").
std::string trail_summary(std::string_view summary, std::string_view root);

struct PrimeBlock {
  std::string query;  // echoed as one line
  // When not empty, one line about the graph, shown before the files: whose
  // it is when it is another project's, why this project's was not built,
  // or that the one just built could not be saved.
  std::string foreign_note;
  std::vector<std::string> files;                           // file ids, best first
  std::vector<std::string> relations;                       // "from --rel--> to", best first
  std::vector<std::pair<std::string, std::string>> events;  // kind, summary; oldest first
};
// The block's text, under PRIME_BLOCK_LIMIT characters. When the whole block
// would not be, each item becomes one line of at most PRIME_LINE_LIMIT
// characters, and if that is not enough, relations go from the end, then
// events from the oldest, then files from the end; each heading counts what
// is listed below it.
std::string render_prime_block(PrimeBlock b);

}  // namespace mv::td
