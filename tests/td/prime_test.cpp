// The prime block's pieces: the packed-prompt layout, one-line cuts and the
// block's size bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "td/prime.hpp"

namespace td = mv::td;

// Each context and question is packed with packed_prompt, and packed_question must give back
// exactly the question. The third pack quotes the separator and the instructions inside its
// context, so reading from the first separator would return "an old question" and the rest of the
// prompt. The fourth has a 9000-character context and a question that starts with a dash.
TEST(TdPrime, PackedQuestion) {
  const std::string sep(td::PACK_QUESTION);
  struct Case {
    std::string context, question;
  };
  const std::vector<Case> packs = {
      {"## Project Context\n\n### Relevant Files\n- a.py", "how are orders listed"},
      {"", ""},
      {"a pack that quotes" + sep + "an old question" + std::string(td::PACK_INSTRUCTIONS) +
           "\nand goes on",
       "why?\nand how?"},
      {std::string(9000, 'x'), "-x"},
  };
  for (const Case& c : packs) {
    const std::string prompt = td::packed_prompt(c.context, c.question);
    ASSERT_TRUE(td::packed_question(prompt)) << c.question;
    EXPECT_EQ(*td::packed_question(prompt), c.question);
  }
  // Each of these prompts breaks the layout in one way: the instructions are missing, the
  // separator is different, something follows the instructions, the instructions lack their last
  // character, or there are instructions with no separator before them. packed_question must
  // reject every one.
  const std::string instr(td::PACK_INSTRUCTIONS);
  const std::vector<std::string> others = {
      "",
      "fix the cart",
      "pack" + sep + "question",           // no instructions
      "pack\n\nUser question: q" + instr,  // not the separator
      "pack" + sep + "q" + instr + " ",    // instructions not at the end
      "pack" + sep + "q" + instr.substr(0, instr.size() - 1),
      instr,
  };
  for (const std::string& p : others) EXPECT_FALSE(td::packed_question(p)) << p;
}

// The cases set PRIME_LINE_LIMIT at 200 UTF-16 units. Two hundred x's stay as they are, but 201
// become 199 plus the cut mark, which counts as one unit and brings the line back to 200.
TEST(TdPrime, OneLine) {
  const std::string e = "\xc3\xa9";              // é, one character
  const std::string smile = "\xf0\x9f\x98\x80";  // two UTF-16 units
  const std::string dots = "\xe2\x80\xa6";
  // Joins n copies of s, so the lengths in the cases below can be read as counts.
  auto rep = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string in, out;
  };
  // A line with no break keeps its own blanks. Any run of whitespace that holds a line break,
  // including the multibyte separator between a and b, becomes one space, and the ends are then
  // trimmed. For the astral case, 101 smiles need 202 units; 99 smiles (198) plus the mark makes
  // 199, because a 100th smile would go past 199 before the mark. Each invalid byte counts as one
  // unit. "line\n" times 100 turns into spaces and is cut at 199 units, which here falls after a
  // whole "line".
  const std::vector<Case> cases = {
      {"", ""},
      {"fix the cart", "fix the cart"},
      {"fix the cart\n", "fix the cart"},
      {"  blanks kept \t", "  blanks kept \t"},
      {"a\nb", "a b"},
      {"  first \r\n\n\t second\t\x0b third\n", "first second third"},
      {"a\xe2\x80\xa8"
       "b",
       "a b"},
      {"\n\n", ""},
      {rep("x", 200), rep("x", 200)},
      {rep("x", 201), rep("x", 199) + dots},
      {rep(e, 250), rep(e, 199) + dots},
      {rep(smile, 100), rep(smile, 100)},
      {rep(smile, 101), rep(smile, 99) + dots},
      {"x" + rep(smile, 100), "x" + rep(smile, 99) + dots},
      {rep("\xff", 300), rep("\xff", 199) + dots},
      {rep("line\n", 100), rep("line ", 39) + "line" + dots},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(td::one_line(c.in), c.out) << c.in;
    // Whatever the input, the result fits in PRIME_LINE_LIMIT units as utf16_length counts them.
    EXPECT_LE(td::utf16_length(td::one_line(c.in)), td::PRIME_LINE_LIMIT);
  }
  // The second argument replaces the default limit: with 4, three characters and the mark remain.
  EXPECT_EQ(td::one_line("abcdef", 4), "abc" + dots);
}

namespace {

// The lines under a heading of a block, up to the next empty line.
std::vector<std::string> section(const std::string& block, const std::string& heading_start) {
  // Searching for "\n" plus the heading means the heading is never the block's first line. When
  // the heading is absent, the result is empty.
  std::vector<std::string> out;
  std::size_t at = block.find("\n" + heading_start);
  if (at == std::string::npos) return out;
  // Skips the rest of the heading line. The loop then collects whole lines until it meets an empty
  // line.
  at = block.find('\n', at + 1) + 1;
  while (at < block.size() && block[at] != '\n') {
    const std::size_t nl = block.find('\n', at);
    out.push_back(block.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// stoul reads only the leading digits, so "## Relevant Files (Top 12)\n..." gives 12.
std::size_t heading_count(const std::string& block, const std::string& heading_start) {
  const std::size_t at = block.find("\n" + heading_start);
  EXPECT_NE(at, std::string::npos) << heading_start;
  return std::stoul(block.substr(at + 1 + heading_start.size()));
}

}  // namespace

// Whatever the sizes of its parts, a block stays under the limit, keeps its
// sections, counts in each heading what it lists, and gives up relations
// before events and events before files.
TEST(TdPrime, BlockStaysUnderTheLimit) {
  // Sizes for each case: the query length, the file count and path padding, the relation count and
  // padding, the event count and summary padding, the smallest number of files that must survive,
  // and the optional lengths of the kind and note padding. Most rows leave the last two at zero.
  struct Case {
    const char* name;
    std::size_t query, files, file_len, relations, relation_len, events, summary_len;
    std::size_t files_kept;  // files listed at least
    std::size_t kind_len = 0, note_len = 0;
  };
  const std::vector<Case> cases = {
      {"small", 40, 12, 30, 20, 60, 8, 30, 12},
      {"long query", 60000, 12, 30, 20, 60, 8, 30, 12},
      {"long paths", 40, 12, 4000, 20, 60, 8, 30, 12},
      {"long relations", 40, 12, 30, 20, 5000, 8, 30, 12},
      {"long summaries", 40, 12, 30, 20, 60, 8, 100000, 12},
      {"long kinds and summaries", 40, 12, 30, 20, 60, 8, 100000, 12, 150},
      {"everything long", 60000, 12, 4000, 20, 5000, 8, 100000, 12, 400},
      {"many events", 40, 12, 60, 20, 60, 5000, 60, 12},
      {"many files", 40, 3000, 60, 3000, 60, 3000, 60, 40},
      {"long note", 40, 0, 0, 0, 0, 8, 3000, 0, 0, 12000},
      {"long note, long kinds", 40, 0, 0, 0, 0, 8, 3000, 0, 300, 300},
  };
  for (const Case& c : cases) {
    td::PrimeBlock b;
    // The query is split by a newline, so the focus line only stays one line if the block joins
    // it.
    b.query = std::string(c.query / 2, 'q') + "\n" + std::string(c.query / 2, 'r');
    if (c.note_len) b.foreign_note = "td's graph was built for /" + std::string(c.note_len, 'n');
    for (std::size_t i = 0; i < c.files; ++i)
      b.files.push_back("f" + std::to_string(i) + std::string(c.file_len, 'p'));
    for (std::size_t i = 0; i < c.relations; ++i)
      b.relations.push_back("r" + std::to_string(i) + std::string(c.relation_len, 'e'));
    // Each kind is "k<i>", padded with 'd' by kind_len. Each summary runs onto a second line
    // "more".
    for (std::size_t i = 0; i < c.events; ++i)
      b.events.emplace_back("k" + std::to_string(i) + std::string(c.kind_len, 'd'),
                            std::string(c.summary_len, 's') + "\nmore");
    // An untouched copy of the inputs, used for the checks on order and on the note.
    const td::PrimeBlock given = b;
    const std::string out = td::render_prime_block(b);
    // Only the small blocks fit as they are (the query is always one line);
    // in every other, each item is one line of at most PRIME_LINE_LIMIT
    // characters.
    const bool cut =
        std::string_view(c.name) != "small" && std::string_view(c.name) != "long query";
    // The block must be strictly under the limit; a block exactly at it does not count.
    EXPECT_LT(td::utf16_length(out), td::PRIME_BLOCK_LIMIT) << c.name;
    EXPECT_EQ(out.rfind("# Tandrel Active\n\n## Rules\n", 0), 0u) << c.name;
    const auto focus = section(out, "## Current Focus");
    ASSERT_EQ(focus.size(), 1u) << c.name;
    // "- Query: " takes 9 characters, and the query after it is cut to one line.
    EXPECT_LE(td::utf16_length(focus[0]), 9 + td::PRIME_LINE_LIMIT) << c.name;

    const auto files = section(out, "## Relevant Files (Top ");
    const auto relations = section(out, "## Relevant Relations (Top ");
    const auto trail = section(out, "## Action Trail (Recent ");
    // An event's summary goes on over several lines where the block has room.
    std::vector<std::string> events;
    // A line that starts with "- [" begins an event. Lines that continue a multi-line summary do
    // not start that way and are not counted.
    for (const auto& l : trail)
      if (l.rfind("- [", 0) == 0) events.push_back(l);
    // When there is a note about the graph, it takes the first files line but is not counted in
    // the heading.
    const std::size_t note_lines = given.foreign_note.empty() ? 0 : 1;
    EXPECT_EQ(heading_count(out, "## Relevant Files (Top "), files.size() - note_lines) << c.name;
    EXPECT_EQ(heading_count(out, "## Relevant Relations (Top "), relations.size()) << c.name;
    const std::size_t event_count = heading_count(out, "## Action Trail (Recent ");
    // An empty trail shows a single placeholder line instead of events.
    if (event_count == 0) {
      EXPECT_EQ(trail, std::vector<std::string>{"- (no actions recorded yet)"}) << c.name;
    } else {
      EXPECT_EQ(events.size(), event_count) << c.name;
    }
    if (note_lines) {
      ASSERT_FALSE(files.empty()) << c.name;
      EXPECT_EQ(files[0].rfind("- (td's graph was built for /", 0), 0u) << c.name << files[0];
      EXPECT_EQ(files[0].back(), ')') << c.name;
    }
    if (cut) {
      // In a shortened block, every item is one "- " line of at most the item limit. So the trail
      // has exactly one line for each event, with no summary continuation lines.
      for (const auto* lines : {&files, &relations, &trail}) {
        for (const std::string& l : *lines) {
          ASSERT_EQ(l.rfind("- ", 0), 0u) << c.name << ": " << l.substr(0, 80);
          EXPECT_LE(td::utf16_length(l), 2 + td::PRIME_LINE_LIMIT) << c.name << ": " << l;
        }
      }
      if (event_count > 0) {
        EXPECT_EQ(trail.size(), event_count) << c.name;
      }
    }
    EXPECT_GE(files.size(), c.files_kept) << c.name;
    // Files are the best first, relations too; events the newest.
    for (std::size_t i = note_lines; i < files.size(); ++i)
      EXPECT_EQ(files[i].substr(2, 4), given.files[i - note_lines].substr(0, 4)) << c.name;
    // Relations go first, then the oldest events, then files.
    if (event_count > 0) {
      // The last event shown is the newest, with index events - 1. When the kind is padded, its
      // 'd's may be cut off, so only the first 'd' is checked; otherwise the closing "] " is.
      EXPECT_EQ(
          events.back().rfind("- [k" + std::to_string(c.events - 1) + (c.kind_len ? "d" : "] "), 0),
          0u)
          << c.name;
    }
    // Files are dropped only after every event is gone, and events only after every relation is
    // gone.
    if (files.size() < c.files) {
      EXPECT_EQ(event_count, 0u) << c.name;
    }
    if (event_count < c.events) {
      EXPECT_TRUE(relations.empty()) << c.name;
    }
  }
}

// The limit is "under": a block of exactly PRIME_BLOCK_LIMIT characters is
// shortened, one a character shorter is printed as it stands.
TEST(TdPrime, BlockOfExactlyTheLimitIsShortened) {
  td::PrimeBlock b;
  b.query = "q";
  // The empty second file still prints "- " and a newline, so filling it with n x's adds exactly n
  // units to base.
  b.files = {"a.py", ""};
  b.events = {{"edit", "a.py"}};
  const std::size_t base = td::utf16_length(td::render_prime_block(b));
  ASSERT_LT(base, td::PRIME_BLOCK_LIMIT);
  for (std::size_t total : {td::PRIME_BLOCK_LIMIT - 1, td::PRIME_BLOCK_LIMIT}) {
    td::PrimeBlock sized = b;
    // Pads the block to exactly total units.
    sized.files[1] = std::string(total - base, 'x');
    const std::string out = td::render_prime_block(sized);
    // At limit - 1, the block prints unchanged and the padded file appears whole. At the limit, it
    // is shortened and the full padding no longer appears.
    if (total < td::PRIME_BLOCK_LIMIT) {
      EXPECT_EQ(td::utf16_length(out), total);
      EXPECT_NE(out.find("\n- " + sized.files[1] + "\n"), std::string::npos);
    } else {
      EXPECT_LT(td::utf16_length(out), td::PRIME_BLOCK_LIMIT);
      EXPECT_EQ(out.find(sized.files[1]), std::string::npos);
    }
  }
}

// A summary is made relative only when it is exactly an absolute path below root followed by "/",
// with no "..", "//", trailing slash or line break. "." and names that merely contain ".." are
// kept. Under "/", the path loses its leading slash. An empty root or summary is left as it is.
TEST(TdPrime, TrailSummaryIsRelativeInsideTheProject) {
  struct Case {
    std::string summary, root, shown;
  };
  const std::vector<Case> cases = {
      {"/w/shop/src/app.py", "/w/shop", "src/app.py"},
      {"/w/shop/app.py", "/w/shop", "app.py"},
      {"/w/shop/-odd $(x) 'q\" \xc3\xa9.py", "/w/shop", "-odd $(x) 'q\" \xc3\xa9.py"},
      {"/w/shop/a/./b.py", "/w/shop", "a/./b.py"},
      {"/w/shop/a..b/..c.py", "/w/shop", "a..b/..c.py"},
      {"/etc/hosts", "/", "etc/hosts"},
      // Not a path inside the project: shown as it is.
      {"/w/shop", "/w/shop", "/w/shop"},
      {"/w/shop/", "/w/shop", "/w/shop/"},
      {"/w/shopping/app.py", "/w/shop", "/w/shopping/app.py"},
      {"/w/orders/app.py", "/w/shop", "/w/orders/app.py"},
      {"/w/shop/../orders/app.py", "/w/shop", "/w/shop/../orders/app.py"},
      {"/w/shop/src/..", "/w/shop", "/w/shop/src/.."},
      {"/w/shop//app.py", "/w/shop", "/w/shop//app.py"},
      {"/w/shop/app.py\nand more", "/w/shop", "/w/shop/app.py\nand more"},
      {"/w/shop/app.py\n", "/w/shop", "/w/shop/app.py\n"},
      {"src/app.py", "/w/shop", "src/app.py"},
      {"edited /w/shop/app.py", "/w/shop", "edited /w/shop/app.py"},
      {"", "/w/shop", ""},
      {"/w/shop/app.py", "", "/w/shop/app.py"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(td::trail_summary(c.summary, c.root), c.shown) << c.summary << " in " << c.root;
}

// A block that fits is printed as it stands, each item as given.
TEST(TdPrime, BlockThatFitsIsUntouched) {
  td::PrimeBlock b;
  b.query = "q";
  b.files = {"a.py", std::string(3000, 'x') + "\nsecond line"};
  b.relations = {"a.py --imports--> b"};
  b.events = {{"edit", "line one\nline two"}};
  // The full layout: a title, three rules, the focus, and each section headed with its item count
  // and separated by a blank line. Long and multi-line items pass through verbatim because the
  // block fits.
  EXPECT_EQ(td::render_prime_block(b),
            "# Tandrel Active\n\n## Rules\n"
            "- Prefer focused context over full transcript dumps.\n"
            "- Use graph-backed files/edges for impact analysis.\n"
            "- Preserve existing behavior unless request says otherwise.\n\n"
            "## Current Focus\n- Query: q\n\n"
            "## Relevant Files (Top 2)\n- a.py\n- " +
                std::string(3000, 'x') +
                "\nsecond line\n\n"
                "## Relevant Relations (Top 1)\n- a.py --imports--> b\n\n"
                "## Action Trail (Recent 1)\n- [edit] line one\nline two\n");
}

// In a block that is shortened, the note about the graph is one item like
// the others: one line of at most PRIME_LINE_LIMIT characters, its start kept.
TEST(TdPrime, GraphNoteLineStaysWithinTheItemLimit) {
  struct Case {
    const char* name;
    std::string note;
  };
  // "n" followed by 400 of these makes a note of 801 units.
  const std::string astral = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string astral_note = "n";
  for (int i = 0; i < 400; ++i) astral_note += astral;
  const std::vector<Case> cases = {
      {"one long line", "td's graph was built for /" + std::string(5000, 'a')},
      {"several lines", std::string(300, 'b') + "\n" + std::string(300, 'c') + "\n\nd"},
      {"characters of two units", astral_note},
  };
  for (const Case& c : cases) {
    td::PrimeBlock b;
    b.query = "q";
    b.foreign_note = c.note;
    // Sixty files of over 300 characters each force the block to be shortened, so the note has to
    // be cut like any other item.
    for (int i = 0; i < 60; ++i) b.files.push_back("f" + std::to_string(i) + std::string(300, 'p'));
    const std::string out = td::render_prime_block(b);
    ASSERT_LT(td::utf16_length(out), td::PRIME_BLOCK_LIMIT) << c.name;
    const std::string heading = "## Relevant Files (Top ";
    // The first line under the files heading, which holds the note.
    const std::size_t at = out.find('\n', out.find(heading)) + 1;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    // The note keeps its first character inside parentheses, and the cut mark comes just before
    // the closing parenthesis.
    EXPECT_EQ(line.rfind("- (" + c.note.substr(0, 1), 0), 0u) << c.name << ": " << line;
    EXPECT_TRUE(line.ends_with("\u2026)")) << c.name << ": " << line;
    // "- " and the item: the parentheses count within the item.
    EXPECT_LE(td::utf16_length(line), 2 + td::PRIME_LINE_LIMIT) << c.name << ": " << line;
    // The line is one unit short of the maximum when a two-unit character would not fit before the
    // mark.
    EXPECT_GE(td::utf16_length(line), 2 + td::PRIME_LINE_LIMIT - 1) << c.name << ": " << line;
  }
}
