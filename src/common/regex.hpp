// PCRE2 wrapper with the call styles of Python's `re`, in which every pattern
// of these commands is written.
//
// Patterns compile once (UTF | UCP, LF newline, ALT_CIRCUMFLEX, JIT) with \s
// and \S rewritten to Python's whitespace set. Offsets in Match are BYTE
// offsets into the subject; use mv::text::byte_to_cp where a rule counts
// characters.
//
// Engine limit errors (match limit, heap limit, JIT stack) never crash and
// are never silently "no match": the wrapper prints one warning line on
// stderr naming the current subject label (see SubjectLabel) and the pattern,
// and the call returns what it found so far (search: no match; finditer and
// friends: the matches before the failure).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace mv::re {

enum Flags : unsigned {
  NONE = 0,
  I = 1u << 0,  // IGNORECASE
  M = 1u << 1,  // MULTILINE
  S = 1u << 2,  // DOTALL
};

struct CompiledPattern;  // opaque

class Regex {
 public:
  Regex() = default;
  // Throws std::runtime_error when the pattern does not compile.
  Regex(std::string_view pattern, unsigned flags = NONE);
  const std::string& pattern() const;
  unsigned flags() const;
  int group_count() const;
  const CompiledPattern* impl() const { return impl_.get(); }

 private:
  std::shared_ptr<const CompiledPattern> impl_;
};

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// A non-owning reference to a callable, for callbacks that only run during
// the call they are passed to: unlike std::function it never allocates.
template <class Sig>
class FnRef;
template <class R, class... Args>
class FnRef<R(Args...)> {
 public:
  template <class F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, FnRef> &&
                                          std::is_invocable_r_v<R, F&, Args...>,
                                      int> = 0>
  FnRef(F&& f)  // NOLINT(google-explicit-constructor): stands in for a lambda
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* obj, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(obj))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

 private:
  void* obj_;
  R (*call_)(void*, Args...);
};

struct Match {
  std::string_view subject;
  // (start, end) byte offsets per group; npos/npos when the group is unset.
  std::vector<std::pair<std::size_t, std::size_t>> spans;

  bool has(int g) const { return g < (int)spans.size() && spans[g].first != npos; }
  // Empty view for an unset group; use has() to tell unset from empty.
  std::string_view group(int g = 0) const;
  std::string str(int g = 0) const { return std::string(group(g)); }
  std::size_t start(int g = 0) const { return spans[g].first; }
  std::size_t end(int g = 0) const { return spans[g].second; }
  // Python's m.group(1) or m.group(2) or ...: first of the groups that took
  // part and is non-empty; empty when none.
  std::string_view first_of(std::initializer_list<int> groups) const;
};

// re.search from byte offset pos (lookbehind may see before pos).
std::optional<Match> search(const Regex& re, std::string_view s, std::size_t pos = 0);
// re.match: anchored at pos.
std::optional<Match> match(const Regex& re, std::string_view s, std::size_t pos = 0);
// re.fullmatch.
std::optional<Match> fullmatch(const Regex& re, std::string_view s);
// re.finditer: every non-overlapping match left to right, Python's empty-match
// rule. The callback returns false to stop early.
// The Match handed to `fn` is reused for the next match: copy it to keep it.
void for_each_match(const Regex& re, std::string_view s, FnRef<bool(const Match&)> fn,
                    std::size_t pos = 0);
// for_each_match for collectors with a cap: nothing runs once done() holds,
// and the search stops as soon as it does.
template <class Done, class Fn>
void for_each_match_until(const Regex& re, std::string_view s, Done&& done, Fn&& fn) {
  if (done()) return;
  for_each_match(re, s, [&](const Match& m) {
    fn(m);
    return !done();
  });
}
std::vector<Match> finditer(const Regex& re, std::string_view s, std::size_t pos = 0);
// re.findall: group 0 with no groups, group 1 with one, else the first group
// (callers that need tuples use finditer).
std::vector<std::string> findall(const Regex& re, std::string_view s);
// re.sub with a template: "\1" and "\g<1>" name groups, "\\n" and the other
// escapes stand for their characters. count 0 = all.
std::string sub(const Regex& re, std::string_view repl, std::string_view s, std::size_t count = 0);
// re.sub with a function.
std::string sub_fn(const Regex& re, FnRef<std::string(const Match&)> fn, std::string_view s,
                   std::size_t count = 0);
// re.split: the pieces between matches, each match's groups after the piece
// before it (an unset group gives "").
std::vector<std::string> split(const Regex& re, std::string_view s, std::size_t maxsplit = 0);

// The label (usually a file path) named in limit warnings while it is alive.
class SubjectLabel {
 public:
  explicit SubjectLabel(std::string label);
  ~SubjectLabel();
  SubjectLabel(const SubjectLabel&) = delete;
  SubjectLabel& operator=(const SubjectLabel&) = delete;

 private:
  std::string previous_;
};

// While alive, limit warnings of this thread are appended to `into` instead
// of being written to stderr (a scan on several threads prints them in file
// order).
class WarningCapture {
 public:
  explicit WarningCapture(std::string& into);
  ~WarningCapture();
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

 private:
  std::string* previous_;
};

// While alive, `text` counts as a valid UTF-8 subject on this thread without
// being checked again, and so does every piece of it that begins and ends on
// a character boundary: a file's analyses run dozens of patterns over its
// text and its lines. The text is checked once here (text that is not UTF-8
// gets no such standing) and must not change while the scope lives.
class Utf8Scope {
 public:
  explicit Utf8Scope(std::string_view text);
  ~Utf8Scope();
  Utf8Scope(const Utf8Scope&) = delete;
  Utf8Scope& operator=(const Utf8Scope&) = delete;

 private:
  std::string_view previous_;
};

// Whether `s` is valid UTF-8, the condition for any match in it.
bool valid_subject(std::string_view s);

// Writes one warning line (a line feed is added) where limit warnings go: to
// this thread's WarningCapture while one is alive, else to stderr.
void warn(std::string_view line);

// Number of limit warnings printed so far in this process (for tests).
std::size_t limit_warning_count();

}  // namespace mv::re

// Note: a subject that is not valid UTF-8 (only possible for raw file names)
// never matches; every call then behaves as "no match".
