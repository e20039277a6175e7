// Relation edges of one file: imports, requires, exports, includes and
// path-like references, found by a fixed battery of patterns.
#include "plotwick/relations.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"
#include "plotwick/languages.hpp"

namespace mv::plotwick {

namespace {

// ---- path-like references -----------------------------------------------------

// ASCII letters, digits, "_", "-" and "/": one table lookup per byte, as
// every byte of every file passes here.
constexpr auto PATH_CHAR = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '/';
  return t;
}();

bool is_path_char(unsigned char c) { return PATH_CHAR[c]; }

// Longest to shortest, so the first one that fits is the longest.
constexpr std::array<std::string_view, 24> REF_EXTENSIONS = {
    "swift", "scala", "dart", "java", "json", "yaml", "tsx", "jsx", "kts", "php", "cpp", "hpp",
    "yml",   "go",    "py",   "ts",   "js",   "rs",   "cs",  "rb",  "kt",  "md",  "c",   "h"};

std::size_t ref_extension_at(std::string_view text, std::size_t pos) {
  std::string_view rest = text.substr(pos);
  for (auto ext : REF_EXTENSIONS)
    if (rest.substr(0, ext.size()) == ext) return ext.size();
  return 0;
}

// ---- "import ... from 'target'" -------------------------------------------------
//
// The form is `import\s+.*?\s+from\s+['"]([^'"]+)['"]`. Run by a backtracking
// engine it costs time proportional to the line length for every "import"
// (and every blank after it), so a long line of words holding many imports and
// no "from" takes quadratic time. The scanner below yields the same matches in
// linear time, from these observations:
//
// * The tail `\s+from\s+['"]([^'"]+)['"]` has at most one way to match at a
//   position e: each greedy run there is followed by a character it cannot
//   take, so giving any of it back cannot help. Whether it matches, and what
//   it captures, depends only on the end of the white-space run holding e.
// * After "import", let W be the white-space run of k >= 1 characters ending
//   at q. The engine first lets `\s+` take all of W and tries the lazy `.*?`
//   at every e from q to the first "\n" at or after q; text[q] is not white
//   space, so the first success is the first white-space run after q whose
//   tail matches, provided it starts no later than that "\n".
// * Failing that, `\s+` gives back one character (k >= 2) and the tail is tried
//   inside W, where it matches exactly when the tail after W matches. Giving
//   back more characters only retries positions already tried.
//
// Queries come in increasing order, so the search for "the first white-space
// run at or after q whose tail matches" and for "the first newline at or after
// q" are cached and only ever move forward.
class ImportFromScanner {
 public:
  explicit ImportFromScanner(std::string_view text) : t_(text) {}

  std::vector<ImportFromMatch> run() {
    std::vector<ImportFromMatch> out;
    std::size_t pos = 0;
    while (true) {
      std::size_t p = t_.find("import", pos);
      if (p == std::string_view::npos) break;
      std::size_t w0 = p + 6, k = 0;
      std::size_t q = ws_end(w0, &k);
      Tail tail;
      if (k > 0) {
        tail = first_tail_from(q);
        if (!tail.ok || tail.run_start > newline_from(q)) tail = (k >= 2) ? tail_at(q) : Tail{};
      }
      if (!tail.ok) {
        pos = p + 1;
        continue;
      }
      out.push_back({{p, tail.end}, tail.target});
      pos = tail.end;
    }
    return out;
  }

 private:
  struct Tail {
    bool ok = false;
    std::size_t run_start = 0;  // where the white space before "from" begins
    TextSpan target;
    std::size_t end = 0;
  };

  // Byte length of the white-space character at `pos`, or 0.
  std::size_t ws_len(std::size_t pos) const {
    if (pos >= t_.size()) return 0;
    auto c = static_cast<unsigned char>(t_[pos]);
    if (c < 0x80) return text::is_space(c) ? 1 : 0;
    std::size_t i = pos;
    char32_t cp = text::next_cp(t_, i);
    return text::is_space(cp) ? i - pos : 0;
  }
  // Byte offset just past the white-space run starting at `pos`.
  std::size_t ws_end(std::size_t pos, std::size_t* count = nullptr) const {
    std::size_t n = 0;
    while (std::size_t l = ws_len(pos)) pos += l, ++n;
    if (count) *count = n;
    return pos;
  }
  // The tail after a white-space run that ends at `r`: from, white space, a quote,
  // a non-empty target without quotes and a closing quote.
  Tail tail_at(std::size_t r) const {
    Tail tail;
    if (t_.substr(r, 4) != "from") return tail;
    std::size_t s0 = r + 4, s = ws_end(s0);
    if (s == s0 || s >= t_.size() || (t_[s] != '\'' && t_[s] != '"')) return tail;
    std::size_t u = t_.find_first_of("'\"", s + 1);
    if (u == std::string_view::npos || u == s + 1) return tail;
    tail.ok = true;
    tail.target = {s + 1, u};
    tail.end = u + 1;
    return tail;
  }
  // The first white-space run starting at or after `q` (text[q] is not white
  // space) whose tail matches.
  Tail first_tail_from(std::size_t q) {
    if (cache_valid_ && q >= cache_from_ && (!cache_.ok || q <= cache_.run_start)) return cache_;
    cache_valid_ = true;
    cache_from_ = q;
    cache_ = Tail{};
    std::size_t pos = q;
    while (pos < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[pos]);
      if (c < 0x80 && !text::is_space(c)) {  // most bytes: no decoding needed
        ++pos;
        continue;
      }
      if (!ws_len(pos)) {
        pos += std::max<std::size_t>(1, text::seq_len(t_, pos));
        continue;
      }
      std::size_t r = ws_end(pos);
      Tail tail = tail_at(r);
      if (tail.ok) {
        tail.run_start = pos;
        cache_ = tail;
        break;
      }
      pos = r;
    }
    return cache_;
  }
  std::size_t newline_from(std::size_t q) {
    if (nl_valid_ && q >= nl_from_ && q <= nl_) return nl_;
    nl_valid_ = true;
    nl_from_ = q;
    std::size_t i = t_.find('\n', q);
    nl_ = i == std::string_view::npos ? t_.size() : i;
    return nl_;
  }

  std::string_view t_;
  bool cache_valid_ = false;
  std::size_t cache_from_ = 0;
  Tail cache_;
  bool nl_valid_ = false;
  std::size_t nl_from_ = 0, nl_ = 0;
};

}  // namespace

// Every candidate holds a "." right after its run, so the scan jumps from
// one "." to the next and reads the run before it backwards, never past the
// end of the previous candidate: the runs a left-to-right pass would find,
// with most bytes left to memchr.
std::vector<TextSpan> path_candidates(std::string_view text) {
  std::vector<TextSpan> out;
  const std::size_t n = text.size();
  std::size_t from = 0;  // where the next run may start
  while (from < n) {
    const void* hit = std::memchr(text.data() + from, '.', n - from);
    if (!hit) break;
    const auto dot = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t start = dot;
    while (start > from && is_path_char(static_cast<unsigned char>(text[start - 1]))) --start;
    const std::size_t ext = start < dot ? ref_extension_at(text, dot + 1) : 0;
    if (ext > 0) {
      out.push_back({start, dot + 1 + ext});
      from = dot + 1 + ext;
    } else {
      from = dot + 1;
    }
  }
  return out;
}

std::vector<ImportFromMatch> import_from_matches(std::string_view text) {
  return ImportFromScanner(text).run();
}

std::vector<Edge> parse_import_relations(std::string_view file_id, std::string_view text) {
  std::vector<Edge> edges;
  // The patterns never match text that is not UTF-8; the scanners follow them.
  if (!re::valid_subject(text)) return edges;
  EdgeSink out{edges, file_id, text};

  static const re::Regex import_quoted(R"re(import\s+\(?\s*"([^"]+)")re");
  static const re::Regex require_call(R"(require\([\'"]([^\'"]+)[\'"]\))");
  static const re::Regex import_line(R"(^\s*import\s+([a-zA-Z0-9_\.]+))", re::M);
  static const re::Regex from_import(R"(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)", re::M);

  out.all(import_quoted, "imports");
  for (const auto& m : import_from_matches(text))
    out.push(text.substr(m.target.start, m.target.end - m.target.start), "imports");
  out.all(require_call, "requires");
  out.all(import_line, "imports");
  out.all(from_import, "imports");
  return edges;
}

std::vector<Edge> parse_relations(std::string_view path, std::string_view text,
                                  std::string_view file_id) {
  // The suffix is compared exactly, as written in the file name: "A.PY" has
  // no language here.
  return parse_relations(text, file_id, rules_of(fs::suffix(path)));
}

std::vector<Edge> parse_relations(std::string_view text, std::string_view file_id,
                                  const LanguageRules* rules) {
  std::vector<Edge> edges = parse_import_relations(file_id, text);
  // The patterns never match text that is not UTF-8; the scanners follow them.
  if (!re::valid_subject(text)) return edges;
  EdgeSink out{edges, file_id, text};

  if (rules && rules->imports) rules->imports(out);

  for (const auto& c : path_candidates(text)) {
    auto cand = text.substr(c.start, c.end - c.start);
    if (cand.find('/') != std::string_view::npos) out.push(cand, "references");
  }
  return edges;
}

}  // namespace mv::plotwick
