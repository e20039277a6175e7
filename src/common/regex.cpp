// Gives Python `re`-style matching on top of PCRE2. Each pattern is rewritten from Python's
// dialect, compiled with UTF and Unicode properties, and JIT-compiled where possible. Each call
// borrows a per-thread match-data block and runs under per-thread match, heap and JIT stack
// limits. Reaching a limit warns once per pattern and label, and the call ends as if nothing more
// matched. Per-thread scopes set the warning label, redirect warnings into a string, and mark text
// as known UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "common/regex.hpp"

#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>
#include <set>
#include <stdexcept>
#include <utility>

#include "common/text.hpp"

namespace mv::re {

namespace {

// Python's whitespace set for \s (str.isspace()), as class members.
constexpr const char* SPACE_MEMBERS =
    "\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
    "\\x{202f}\\x{205f}\\x{3000}";

// Match limits: high enough that ordinary source files never reach them,
// finite so that a pathological file takes the warning path instead of
// stalling the scan.
constexpr uint32_t MATCH_LIMIT = 50'000'000;
// Counted in KiB, as pcre2_set_heap_limit takes it: 512 * 1024 KiB is 512 MiB per match.
constexpr uint32_t HEAP_LIMIT_KIB = 512 * 1024;
constexpr std::size_t JIT_STACK_MAX = 16 * 1024 * 1024;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Rewrites a pattern written for Python's `re` into PCRE2's dialect: \s and \S become Python's
// whitespace set, \Z becomes \z, \uXXXX and \UXXXXXXXX become \x{...}.
std::string translate(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  // Tracks whether the copy is inside a class, where \s adds bare members and '[' needs escaping.
  bool in_class = false;
  std::size_t class_start = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char n = p[i + 1];
      // \s+ becomes [members]+, while [\sx] becomes [membersx], splicing the members into the
      // class already open.
      if (n == 's') {
        if (in_class)
          out.append(SPACE_MEMBERS);
        else
          out.append("[").append(SPACE_MEMBERS).append("]");
        ++i;
        continue;
      }
      // Inside a class \S is not expanded; it falls through and is copied unchanged for PCRE2's
      // own meaning.
      if (n == 'S' && !in_class) {
        out.append("[^").append(SPACE_MEMBERS).append("]");
        ++i;
        continue;
      }
      // Python's \Z matches only at the very end; PCRE2's \Z also matches before a final newline,
      // hence \z.
      if (n == 'Z' && !in_class) {
        out.append("\\z");
        ++i;
        continue;
      }
      if ((n == 'u' && i + 6 <= p.size()) || (n == 'U' && i + 10 <= p.size())) {
        std::size_t digits = n == 'u' ? 4 : 8;
        bool ok = true;
        for (std::size_t k = 0; k < digits; ++k)
          if (!is_hex(p[i + 2 + k])) ok = false;
        if (ok) {
          out.append("\\x{").append(p.substr(i + 2, digits)).append("}");
          i += 1 + digits;
          continue;
        }
      }
      // Any other escape is copied as a pair, so its second character is never read as syntax.
      out.push_back(c);
      out.push_back(n);
      ++i;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      class_start = out.size();
      out.push_back(c);
      // A ']' right after '[' or '[^' is a literal member.
      if (i + 1 < p.size() && p[i + 1] == '^') {
        out.push_back('^');
        ++i;
      }
      // []a] becomes [\]a] and [^]a] becomes [^\]a], so the ']' stays a member.
      if (i + 1 < p.size() && p[i + 1] == ']') {
        out.append("\\]");
        ++i;
      }
      continue;
    }
    if (in_class && c == '[') {
      // Python treats a '[' inside a class as a literal; PCRE2 could read
      // "[:" as a POSIX class.
      out.append("\\[");
      continue;
    }
    if (in_class && c == ']') {
      in_class = false;
      (void)class_start;
    }
    out.push_back(c);
  }
  return out;
}

// Per-thread match context with the match and heap limits and, when it could be made, a JIT stack.
struct Limits {
  pcre2_match_context* mctx = nullptr;
  pcre2_jit_stack* jit = nullptr;
  Limits() {
    mctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(mctx, MATCH_LIMIT);
    pcre2_set_heap_limit(mctx, HEAP_LIMIT_KIB);
    jit = pcre2_jit_stack_create(64 * 1024, JIT_STACK_MAX, nullptr);
    if (jit) pcre2_jit_stack_assign(mctx, nullptr, jit);
  }
  ~Limits() {
    if (jit) pcre2_jit_stack_free(jit);
    pcre2_match_context_free(mctx);
  }
};

// Built on a thread's first match and freed when the thread ends, so threads never share a context
// or JIT stack.
Limits& limits() {
  thread_local Limits l;
  return l;
}

thread_local std::string_view g_known_utf8;  // see Utf8Scope
thread_local std::string g_label;
thread_local std::set<std::string> g_warned;  // patterns warned for the current label
// Shared by all threads, hence atomic; counts warnings issued, not repeats skipped.
std::atomic<std::size_t> g_warning_count{0};
// When set by WarningCapture, this thread's warnings are appended there instead of written to
// stderr.
thread_local std::string* g_warning_sink = nullptr;

void emit_warning(const std::string& line) {
  if (g_warning_sink)
    g_warning_sink->append(line);
  else
    std::fputs(line.c_str(), stderr);
}

// A pattern already warned for this label is neither counted nor printed; an empty label prints as
// <input>.
void warn_limit(const std::string& pattern, int rc) {
  if (!g_warned.insert(pattern).second) return;
  ++g_warning_count;
  PCRE2_UCHAR buf[256];
  pcre2_get_error_message(rc, buf, sizeof buf);
  const std::string line = "[warn] regex limit reached in " +
                           (g_label.empty() ? std::string("<input>") : g_label) + " (pattern " +
                           pattern + "): " + reinterpret_cast<const char*>(buf) +
                           "; keeping results so far\n";
  emit_warning(line);
}

}  // namespace

// Created through make_shared by the Regex constructor; the compiled code it owns is freed with
// it.
struct CompiledPattern {
  std::string pattern;
  unsigned flags = 0;
  pcre2_code* code = nullptr;
  int groups = 0;
  ~CompiledPattern() {
    if (code) pcre2_code_free(code);
  }
};

Regex::Regex(std::string_view pattern, unsigned flags) {
  auto cp = std::make_shared<CompiledPattern>();
  cp->pattern = std::string(pattern);
  cp->flags = flags;
  std::string translated = translate(pattern);
  // UTF and UCP make \w, \d and \b Unicode-aware; ALT_CIRCUMFLEX lets multiline ^ match after a
  // final newline, as in Python.
  uint32_t opts = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_CIRCUMFLEX;
  if (flags & I) opts |= PCRE2_CASELESS;
  if (flags & M) opts |= PCRE2_MULTILINE;
  if (flags & S) opts |= PCRE2_DOTALL;
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  // Only \n ends a line for ^, $ and dot, as in Python.
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE erroff = 0;
  cp->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), opts,
                           &err, &erroff, cctx);
  pcre2_compile_context_free(cctx);
  if (!cp->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::runtime_error("bad pattern " + std::string(pattern) + ": " +
                             reinterpret_cast<const char*>(buf));
  }
  pcre2_jit_compile(cp->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
  uint32_t cap = 0;
  // The count excludes group 0, so a Matcher asks for groups + 1 ovector pairs.
  pcre2_pattern_info(cp->code, PCRE2_INFO_CAPTURECOUNT, &cap);
  cp->groups = static_cast<int>(cap);
  impl_ = std::move(cp);
}

const std::string& Regex::pattern() const { return impl_->pattern; }
unsigned Regex::flags() const { return impl_->flags; }
int Regex::group_count() const { return impl_->groups; }

// When has(g) is false an empty view is returned, the same as for a group that matched empty text.
std::string_view Match::group(int g) const {
  if (!has(g)) return {};
  return subject.substr(spans[g].first, spans[g].second - spans[g].first);
}

// first_of({2, 1}) with group 2 empty and group 1 "ab" gives "ab"; if none matched non-empty text,
// an empty view.
std::string_view Match::first_of(std::initializer_list<int> groups) const {
  for (int g : groups) {
    if (has(g) && spans[g].second > spans[g].first) return group(g);
  }
  return {};
}

namespace {

enum class Step { Found, None, Limit };

// Match data blocks of this thread, kept from one call to the next instead of
// made and freed by each. A call takes a block while it runs and gives it
// back at its end, so a match run from inside another call's callback takes
// a block of its own.
class MatchDataPool {
 public:
  // Pairs allocated at least, so that most patterns fit any pooled block.
  static constexpr uint32_t MIN_PAIRS = 16;
  ~MatchDataPool() {
    for (pcre2_match_data* md : free_) pcre2_match_data_free(md);
  }
  // Searches from the back for a block with enough pairs, removing it by moving the last into its
  // place; else allocates max(pairs, 16).
  pcre2_match_data* take(uint32_t pairs) {
    for (std::size_t i = free_.size(); i-- > 0;) {
      pcre2_match_data* md = free_[i];
      if (pcre2_get_ovector_count(md) < pairs) continue;
      free_[i] = free_.back();
      free_.pop_back();
      return md;
    }
    pcre2_match_data* md = pcre2_match_data_create(std::max(pairs, MIN_PAIRS), nullptr);
    if (!md) throw std::bad_alloc();
    return md;
  }
  // If storing the block fails it is freed, so giving back never throws from the Matcher
  // destructor.
  void give_back(pcre2_match_data* md) {
    try {
      free_.push_back(md);
    } catch (...) {
      pcre2_match_data_free(md);
    }
  }

 private:
  std::vector<pcre2_match_data*> free_;
};

MatchDataPool& match_data_pool() {
  thread_local MatchDataPool pool;
  return pool;
}

// Holds one pooled block for one subject while it lives; fill and current read the last successful
// run.
struct Matcher {
  const CompiledPattern* cp;
  std::string_view s;
  pcre2_match_data* md;
  explicit Matcher(const Regex& re, std::string_view subject) : cp(re.impl()), s(subject) {
    md = match_data_pool().take(static_cast<uint32_t>(cp->groups + 1));
  }
  ~Matcher() { match_data_pool().give_back(md); }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  Step run(std::size_t pos, uint32_t opts) {
    // Skips the UTF check because each caller has checked valid_subject first; any error but no
    // match warns and yields Limit.
    int rc = pcre2_match(cp->code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), pos,
                         opts | PCRE2_NO_UTF_CHECK, md, limits().mctx);
    if (rc >= 0) return Step::Found;
    if (rc == PCRE2_ERROR_NOMATCH) return Step::None;
    warn_limit(cp->pattern, rc);
    return Step::Limit;
  }

  // Fills `m` with the current match, reusing its span storage.
  void fill(Match& m) const {
    m.subject = s;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    const auto groups = static_cast<std::size_t>(cp->groups) + 1;
    m.spans.resize(groups);
    for (std::size_t g = 0; g < groups; ++g) {
      if (ov[2 * g] == PCRE2_UNSET)
        m.spans[g] = {npos, npos};
      else
        m.spans[g] = {ov[2 * g], ov[2 * g + 1]};
    }
  }
  Match current() const {
    Match m;
    fill(m);
    return m;
  }
};

}  // namespace

std::optional<Match> search(const Regex& re, std::string_view s, std::size_t pos) {
  // A start past the end or invalid UTF-8 gives no match rather than an error.
  if (pos > s.size() || !valid_subject(s)) return std::nullopt;
  Matcher m(re, s);
  if (m.run(pos, 0) != Step::Found) return std::nullopt;
  return m.current();
}

std::optional<Match> match(const Regex& re, std::string_view s, std::size_t pos) {
  if (pos > s.size() || !valid_subject(s)) return std::nullopt;
  Matcher m(re, s);
  if (m.run(pos, PCRE2_ANCHORED) != Step::Found) return std::nullopt;
  return m.current();
}

std::optional<Match> fullmatch(const Regex& re, std::string_view s) {
  if (!valid_subject(s)) return std::nullopt;
  Matcher m(re, s);
  if (m.run(0, PCRE2_ANCHORED | PCRE2_ENDANCHORED) != Step::Found) return std::nullopt;
  return m.current();
}

void for_each_match(const Regex& re, std::string_view s, FnRef<bool(const Match&)> fn,
                    std::size_t pos) {
  if (pos > s.size() || !valid_subject(s)) return;
  Matcher m(re, s);
  Match cur;
  uint32_t opts = 0;
  while (pos <= s.size()) {
    Step st = m.run(pos, opts);
    if (st != Step::Found) return;
    m.fill(cur);
    std::size_t b = cur.start(), e = cur.end();
    if (!fn(cur)) return;
    // After an empty match the next one may not be empty at the same place
    // (it may be empty further on, or non-empty here).
    opts = (e == b) ? PCRE2_NOTEMPTY_ATSTART : 0;
    // For x* on "ab": empty at 0, then, with NOTEMPTY_ATSTART, empty at 1 and at 2, then no match:
    // three matches.
    pos = e;
  }
}

std::vector<Match> finditer(const Regex& re, std::string_view s, std::size_t pos) {
  std::vector<Match> out;
  for_each_match(
      re, s,
      [&](const Match& m) {
        out.push_back(m);
        return true;
      },
      pos);
  return out;
}

std::vector<std::string> findall(const Regex& re, std::string_view s) {
  std::vector<std::string> out;
  // With no groups the whole match is kept, otherwise group 1 only; an unset group 1 adds an empty
  // string.
  int g = re.group_count() == 0 ? 0 : 1;
  for_each_match(re, s, [&](const Match& m) {
    out.emplace_back(m.group(g));
    return true;
  });
  return out;
}

namespace {

// Expands a Python replacement template for one match.
void expand_template(std::string& out, std::string_view repl, const Match& m) {
  for (std::size_t i = 0; i < repl.size(); ++i) {
    char c = repl[i];
    if (c != '\\' || i + 1 >= repl.size()) {
      out.push_back(c);
      continue;
    }
    char n = repl[++i];
    if (n >= '0' && n <= '9') {
      int g = n - '0';
      // A second digit joins only when the pattern has that many groups, and never after \0: with
      // 3 groups, \12 gives group 1 then '2'.
      if (i + 1 < repl.size() && repl[i + 1] >= '0' && repl[i + 1] <= '9' && g != 0) {
        int g2 = g * 10 + (repl[i + 1] - '0');
        if (g2 <= static_cast<int>(m.spans.size()) - 1) {
          g = g2;
          ++i;
        }
      }
      if (g < static_cast<int>(m.spans.size())) out.append(m.group(g));
      continue;
    }
    // A numeric \g<...> expands that group, any other name writes nothing; without a '>' it
    // reaches the escapes below.
    if (n == 'g' && i + 1 < repl.size() && repl[i + 1] == '<') {
      std::size_t close = repl.find('>', i + 2);
      if (close != std::string_view::npos) {
        std::string_view name = repl.substr(i + 2, close - i - 2);
        int g = 0;
        bool numeric = !name.empty();
        for (char d : name)
          if (d < '0' || d > '9') numeric = false;
        if (numeric) {
          for (char d : name) g = g * 10 + (d - '0');
          if (g < static_cast<int>(m.spans.size())) out.append(m.group(g));
        }
        i = close;
        continue;
      }
    }
    // Known escapes become control characters; unknown ones, an unclosed \g included, stay as
    // backslash plus character.
    switch (n) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'f': out.push_back('\f'); break;
      case 'v': out.push_back('\v'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case '\\': out.push_back('\\'); break;
      default: out.push_back('\\'); out.push_back(n);
    }
  }
}

}  // namespace

std::string sub_fn(const Regex& re, FnRef<std::string(const Match&)> fn, std::string_view s,
                   std::size_t count) {
  std::string out;
  // `last` is the end of the previous match; text from there to the next match is copied
  // unchanged.
  std::size_t last = 0, n = 0;
  for_each_match(re, s, [&](const Match& m) {
    out.append(s.substr(last, m.start() - last));
    out.append(fn(m));
    last = m.end();
    // count 0 replaces all; otherwise returning false at count stops the walk and the tail is
    // copied below.
    return count == 0 || ++n < count;
  });
  out.append(s.substr(last));
  return out;
}

std::string sub(const Regex& re, std::string_view repl, std::string_view s, std::size_t count) {
  return sub_fn(
      re,
      [&](const Match& m) {
        std::string r;
        expand_template(r, repl, m);
        return r;
      },
      s, count);
}

std::vector<std::string> split(const Regex& re, std::string_view s, std::size_t maxsplit) {
  std::vector<std::string> out;
  std::size_t last = 0, n = 0;
  for_each_match(re, s, [&](const Match& m) {
    out.emplace_back(s.substr(last, m.start() - last));
    // Captured groups go between the pieces, as in Python: (,) on "a,b" gives "a", ",", "b".
    for (int g = 1; g < static_cast<int>(m.spans.size()); ++g) out.emplace_back(m.group(g));
    last = m.end();
    return maxsplit == 0 || ++n < maxsplit;
  });
  out.emplace_back(s.substr(last));
  return out;
}

// Saves the enclosing label to restore it; the warned set is cleared both ways so each label warns
// afresh.
SubjectLabel::SubjectLabel(std::string label) : previous_(std::move(g_label)) {
  g_label = std::move(label);
  g_warned.clear();
}

SubjectLabel::~SubjectLabel() {
  g_label = std::move(previous_);
  g_warned.clear();
}

WarningCapture::WarningCapture(std::string& into) : previous_(g_warning_sink) {
  g_warning_sink = &into;
}

WarningCapture::~WarningCapture() { g_warning_sink = previous_; }

void warn(std::string_view line) { emit_warning(std::string(line) + "\n"); }

std::size_t limit_warning_count() { return g_warning_count; }

// Holds an empty view for invalid text, so valid_subject then checks every subject in full.
Utf8Scope::Utf8Scope(std::string_view text) : previous_(g_known_utf8) {
  g_known_utf8 = text::is_valid_utf8(text) ? text : std::string_view{};
}

Utf8Scope::~Utf8Scope() { g_known_utf8 = previous_; }

bool valid_subject(std::string_view s) {
  const std::string_view known = g_known_utf8;
  // The test avoids overflow: s lies inside known when at - base <= known.size() - s.size().
  const auto at = reinterpret_cast<std::uintptr_t>(s.data());
  const auto base = reinterpret_cast<std::uintptr_t>(known.data());
  if (!known.empty() && at >= base && s.size() <= known.size() &&
      at - base <= known.size() - s.size()) {
    // A piece of valid UTF-8 is valid when neither end cuts a character:
    // the bytes at both ends (if any) are not continuation bytes.
    const auto starts_char = [&](std::size_t i) {
      // The end counts as a boundary. With known "aé" (61 C3 A9), s from byte 2 starts
      // mid-character, so the full check runs.
      return i == known.size() || (static_cast<unsigned char>(known[i]) & 0xC0) != 0x80;
    };
    const std::size_t begin = at - base;
    if (starts_char(begin) && starts_char(begin + s.size())) return true;
  }
  return text::is_valid_utf8(s);
}

}  // namespace mv::re
