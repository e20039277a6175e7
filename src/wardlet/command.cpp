#include "wardlet/command.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/argparse.hpp"
#include "common/fs.hpp"
#include "wardlet/hook.hpp"

namespace mv::wardlet {

namespace {

// Claude Code hands a Write call's whole new content to the hook; beyond
// this the payload is not read and the call is allowed.
constexpr std::size_t MAX_PAYLOAD_BYTES = 64u << 20;

args::Parser parser() {
  args::Parser p;
  p.prog = "wardlet";
  p.description =
      "Claude Code hook that guards files the session paid attention to. As a PreToolUse hook "
      "it reads the pending tool call on standard input and allows it, lets an edit go ahead "
      "with a notice or asks the user to confirm a shell command (WARNING), or blocks it (HARD "
      "BLOCK, exit status 2). TD_WARDLET=0 switches it off.";
  p.add_flag({"--record"},
             "run as a PostToolUse hook: record the Read, Edit, MultiEdit, Write or NotebookEdit "
             "call on standard input in the attention log; as a UserPromptSubmit hook: a prompt "
             "saying 'yes, proceed' lets the session's guarded calls through until its next "
             "prompt");
  return p;
}

// A call against a big attention log touches megabytes of fresh memory (the
// text, the reader's document, the records), and faulting it in page by page
// costs more than the parsing. Blocks up to a few megabytes come from the
// heap instead of maps of their own, and the heap is grown once by enough
// for them and offered huge pages; where the system has none this changes
// nothing.
void prefer_huge_pages() {
  constexpr std::size_t HUGE = 2u << 20, ROOM = 64u << 20;
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 4 * ROOM);
  ::mallopt(M_TOP_PAD, ROOM);
  auto* before = static_cast<char*>(::sbrk(0));
  // (kept through a volatile pointer: a block never used may be elided)
  void* volatile grow = std::malloc(HUGE);
  auto* after = static_cast<char*>(::sbrk(0));
  std::free(grow);
  if (before == reinterpret_cast<char*>(-1) || after <= before) return;
  auto start = (reinterpret_cast<std::uintptr_t>(before) + HUGE - 1) & ~(HUGE - 1);
  auto end = reinterpret_cast<std::uintptr_t>(after) & ~(HUGE - 1);
  if (end <= start) return;
  // All of it is free now, but growing wrote a block header in it: dropping
  // that page leaves the range empty, as a huge page needs.
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  // The heap below the first whole huge page stays in small pages: a block
  // that fills it (never touched, never freed) keeps the big ones above.
  [[maybe_unused]] static void* volatile below = nullptr;
  below = std::malloc(start - reinterpret_cast<std::uintptr_t>(before));
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

int wardlet_main(int argc, char** argv) {
  try {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    args::Outcome parsed = args::try_parse(parser(), arguments);
    if (!parsed.result) {
      if (parsed.exit_code == 0) return fs::write_all(STDOUT_FILENO, parsed.out) == 0 ? 0 : 1;
      fs::write_all(STDERR_FILENO, parsed.err);
      return 1;
    }
    const bool recording = parsed.result->flag("record");
    const auto sw = env("TD_WARDLET");
    if (sw && *sw == "0") return 0;
    prefer_huge_pages();
    fs::ReadResult input = fs::read_all(STDIN_FILENO, MAX_PAYLOAD_BYTES);
    if (!input.ok()) return 0;
    HookSettings settings;
    settings.td_data_dir = env("TD_DATA_DIR");
    settings.home = env("HOME");
    settings.project_dir = env("CLAUDE_PROJECT_DIR");
    if (recording) {
      fs::write_all(STDERR_FILENO, record(input.data, settings));
      return 0;
    }
    HookAnswer a = answer(evaluate(input.data, settings));
    // Nobody reading the output changes nothing: the status still tells.
    fs::write_all(STDOUT_FILENO, a.out);
    fs::write_all(STDERR_FILENO, a.err);
    return a.status;
  } catch (...) {
    return 0;
  }
}

}  // namespace mv::wardlet
