// What a compressor does to the files it is given (the rows of VERBS whose
// handler is `compresses`: gzip, bzip2, xz, zstd, lz4 and the names that
// decompress, or write to standard output, by default), and what zip does:
// a file it removes once (de)compressed is moved, as mv moves it, and a
// file it writes is written, as cp writes it. Both count only as the
// guard's own state: a hot file compressed is no longer where it was but
// not gone, while the guard's log compressed is a log it no longer reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

namespace {

// What a compressor's long options do, as far as they change what it
// removes or writes.
enum class Does : std::uint8_t {
  Keep,
  Remove,
  ToOutput,
  Converts,  // -z or -d: which way changes only the name it writes
  ReadOnly,  // a test or a listing
  Recurse,
  Multiple,
  StoredName,  // gzip -N: it writes the name kept in the file
  Suffix,
  Writes,  // its value is a file or directory it writes
};
struct LongOption {
  std::string_view name;
  Does does;
};
constexpr LongOption PACK_LONGS[] = {
    {"--keep", Does::Keep},
    {"--rm", Does::Remove},
    {"--stdout", Does::ToOutput},
    {"--to-stdout", Does::ToOutput},
    {"--compress", Does::Converts},
    {"--decompress", Does::Converts},
    {"--uncompress", Does::Converts},
    {"--test", Does::ReadOnly},
    {"--list", Does::ReadOnly},
    {"--recursive", Does::Recurse},
    {"--multiple", Does::Multiple},
    {"--name", Does::StoredName},
    {"--suffix", Does::Suffix},
    {"--output-dir-flat", Does::Writes},
    {"--output-dir-mirror", Does::Writes},
};

// The long option `name` ("--keep", or an abbreviation of one alone, as
// gzip's and xz's parser takes it: another tool refuses it, and does
// nothing).
const LongOption* long_option(std::string_view name) {
  const LongOption* found = nullptr;
  for (const LongOption& o : PACK_LONGS) {
    if (o.name == name) return &o;
    if (name.size() > 2 && o.name.starts_with(name)) {
      if (found && found->does != o.does) return nullptr;
      found = &o;
    }
  }
  return found;
}

// What the options of one call of a compressor say.
struct PackOptions {
  std::vector<std::size_t> ops;  // its operands ("-", standard input, is none)
  bool remove = false;           // the last of --rm and -k, or the default
  bool to_output = false;        // -c
  bool names_output = false;     // -o FILE, which takes -c's place
  bool read_only = false;        // the last of -z, -d, -t and -l is -t or -l
  bool recursive = false;
  bool multiple = false;  // lz4 -m (and -r)
  bool stored_name = false;
  std::optional<Word> suffix;
  std::vector<Word> written;  // -o FILE, --output-dir-flat DIR ...
};

// The value of an option in the word ws[j] that starts at its character
// `from`: the rest of the word, or where the option ends the word, the
// next word (which j then moves to); none past the last word.
std::optional<Word> option_value(const std::vector<Word>& ws, std::size_t& j, std::size_t from) {
  if (from < ws[j].text.size()) return tail_word(ws[j], from);
  if (j + 1 < ws.size()) return ws[++j];
  return std::nullopt;
}

// Its letter `l` in a cluster of short options: false for one it does not
// know (what follows it in the word may be its value: the rest is left
// unread, which keeps what it removes).
bool pack_letter(char l, const Packer& p, PackOptions& o) {
  switch (l) {
    case 'k': o.remove = false; return true;
    case 'c': o.to_output = true; return true;
    case 'd':
    case 'z': o.read_only = false; return true;
    case 't': o.read_only = true; return true;
    case 'l': o.read_only = o.read_only || !p.output_operand; return true;
    case 'r': o.recursive = o.multiple = true; return true;
    case 'm': o.multiple = true; return true;
    case 'N': o.stored_name = true; return true;
    default:
      return (l >= '0' && l <= '9') ||
             std::string_view("fqvhHVLQn").find(l) != std::string_view::npos;
  }
}

// What a long option word ws[j] says; returns the index of the last word
// it takes.
std::size_t pack_long(const std::vector<Word>& ws, std::size_t j, const VerbRow& row,
                      PackOptions& o) {
  const std::string& t = ws[j].text;
  const std::size_t eq = t.find('=');
  const std::string_view name = std::string_view(t).substr(0, eq);
  const LongOption* opt = long_option(name);
  if (!opt) return eq == std::string::npos && listed(row.value_longs, name) ? j + 1 : j;
  std::optional<Word> value;
  // (after "=", the value is the rest, even none)
  if (opt->does == Does::Suffix || opt->does == Does::Writes)
    value = eq != std::string::npos ? tail_word(ws[j], eq + 1) : option_value(ws, j, t.size());
  switch (opt->does) {
    case Does::Keep: o.remove = false; break;
    case Does::Remove: o.remove = true; break;
    case Does::ToOutput: o.to_output = true; break;
    case Does::Converts: o.read_only = false; break;
    case Does::ReadOnly: o.read_only = true; break;
    case Does::Recurse: o.recursive = o.multiple = true; break;
    case Does::Multiple: o.multiple = true; break;
    case Does::StoredName: o.stored_name = true; break;
    case Does::Suffix: o.suffix = value; break;
    case Does::Writes:
      if (value) o.written.push_back(*value);
      break;
  }
  return j;
}

// The options of a compressor, before "--" wherever they stand.
PackOptions pack_options(const Call& c) {
  const std::vector<Word>& ws = c.words;
  const Packer& p = c.row.packs;
  PackOptions o;
  o.remove = p.removes;
  o.to_output = p.to_output;
  bool options_done = false;
  for (std::size_t j = c.args(); j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (!options_done && t == "--") {
      options_done = true;
    } else if (!options_done && t.size() > 2 && t[0] == '-' && t[1] == '-') {
      j = pack_long(ws, j, c.row, o);
    } else if (!options_done && t.size() > 1 && t[0] == '-') {
      for (std::size_t k = 1; k < t.size(); ++k) {
        if (c.row.value_letters.find(t[k]) == std::string_view::npos) {
          if (!pack_letter(t[k], p, o)) break;
          continue;
        }
        const char letter = t[k];
        const std::optional<Word> value = option_value(ws, j, k + 1);
        if (letter == 'S') o.suffix = value;
        if (letter == 'o' && value) {
          o.written.push_back(*value);
          o.names_output = true;
        }
        break;
      }
    } else if (t != "-") {
      o.ops.push_back(j);
    }
  }
  return o;
}

// `w` with `suffix` added, or taken off its end (nullopt where it does not
// end with it after a name).
Word suffixed(const Word& w, std::string_view suffix) {
  Word x = w;
  x.text += suffix;
  x.pattern += escaped_pattern(suffix);
  return x;
}
std::optional<Word> unsuffixed(const Word& w, std::string_view suffix) {
  const std::string escaped = escaped_pattern(suffix);
  if (suffix.empty() || w.text.size() <= suffix.size() || !w.text.ends_with(suffix) ||
      !w.pattern.ends_with(escaped) || w.text[w.text.size() - suffix.size() - 1] == '/')
    return std::nullopt;
  Word x = w;
  x.text.resize(w.text.size() - suffix.size());
  x.pattern.resize(w.pattern.size() - escaped.size());
  return x;
}

// Any name in the directory of `w`: "*", or ".*" for those that begin
// with a dot.
Word any_beside(const Word& w, bool dot) {
  Word x = w;
  const std::string_view any = dot ? ".*" : "*";
  x.text = w.text.substr(0, w.text.rfind('/') + 1).append(any);
  x.pattern = w.pattern.substr(0, w.pattern.rfind('/') + 1).append(any);
  x.glob = true;
  x.wide = false;
  return x;
}

}  // namespace

// Beside what it reads (`w`), a compressor writes its name with the suffix
// it adds (-S's, or the first of its own), or without one it takes off (a
// pattern ending in none may match a name that ends in one), or the name
// gzip -N finds kept in the file: any.
void Reader::written_beside(const Word& w, const Packer& p, const std::optional<Word>& suffix,
                            bool any_name) {
  std::vector<std::string> suffixes = text::split_ws(p.suffixes);
  if (suffix) suffixes.insert(suffixes.begin(), suffix->text);
  if (!suffixes.empty()) target_word(suffixed(w, suffixes.front()), true);
  bool taken_off = false;
  for (const std::string& s : suffixes)
    if (std::optional<Word> x = unsuffixed(w, s)) {
      target_word(*x, true);
      taken_off = true;
    }
  if (any_name || (w.glob && !taken_off))
    for (const bool dot : {false, true}) target_word(any_beside(w, dot), true);
}

// Every file below the directory `w` may go (a compressor recursing into
// it, zip matching names below it): counted as a copy into it from a
// source the guard cannot look in, which holds every name, so that it
// reaches the guard's state inside it however deep. (A target above the
// state is the whole project removed, its state with it; here the
// directories stay and the files in them go.)
void Reader::all_below(const Word& w) {
  if (run_.targets_muted) return;
  CopySource any;
  any.unknown = any.contents = any.reaches_directories = true;
  run_.out.copy_sources.push_back(std::move(any));
  target_word(w, true, static_cast<std::uint32_t>(run_.out.copy_sources.size() - 1));
}

// gzip, bzip2, xz, zstd, lz4 and their kind: what it reads goes where it
// removes it (its default, or --rm; not with -k, nor where it writes to
// standard output or only tests or lists), as mv moves it; what it writes
// (beside what it reads, or where -o, an output directory or lz4's second
// operand says) is written as cp writes it.
Effect Reader::compresses(const Call& c) {
  if (!c.as_written) return {};
  const Packer& p = c.row.packs;
  const PackOptions o = pack_options(c);
  const bool writes = !o.read_only && (!o.to_output || o.names_output);
  const bool removes = o.remove && (p.rm_whatever || writes);
  for (const Word& w : o.written) target_word(w, true);
  if (!writes && !removes) return {};
  if (names_fed_)
    for (const Word& w : names_fed_->listed) all_below(w);
  // (lz4's second operand is what it writes, and -o's value, or into an
  // output directory: nothing is written beside what it reads)
  const bool named_output = p.output_operand && !o.multiple && o.ops.size() > 1;
  const bool beside = writes && !named_output && o.written.empty();
  for (std::size_t n = 0; n < o.ops.size(); ++n) {
    const Word& w = c.words[o.ops[n]];
    if (o.recursive) {
      all_below(w);
    } else if (removes || (named_output && n > 0)) {
      target_word(w, true);
    }
    if (beside) written_beside(w, p, o.suffix, o.stored_name);
  }
  return {};
}

namespace {

// What the value of one of zip's options is.
enum class ZipValue : std::uint8_t { None, Other, Written, Command, List };

// zip's options of two letters that a cluster holds as one ("-mTT CMD"):
// those that take a value, and those whose second letter would otherwise
// be read as one that does.
struct ZipPair {
  std::string_view name;
  ZipValue value;
};
constexpr ZipPair ZIP_PAIRS[] = {
    {"TT", ZipValue::Command}, {"lf", ZipValue::Written}, {"tt", ZipValue::Other},
    {"UN", ZipValue::Other},   {"ds", ZipValue::Other},   {"db", ZipValue::None},
    {"ws", ZipValue::None},
};

// What zip's options say: where its archive and the files it takes stand,
// whether it moves them into the archive (-m), matches them at any depth
// below the directory it runs in (-R), what else it writes (-O, -b, -lf)
// and the command it tests the archive with (-TT).
struct ZipOptions {
  std::vector<std::size_t> ops;  // the archive first
  bool moves = false;
  bool recursive = false;  // -r: what a directory holds
  bool anywhere = false;
  std::vector<Word> written;
  std::optional<Word> command;
};

// The value of the option at t[k] (its rest, or the next word), as `kind`
// says.
void zip_value(const std::vector<Word>& ws, std::size_t& j, std::size_t k, ZipValue kind,
               ZipOptions& o) {
  const std::optional<Word> value = option_value(ws, j, k);
  if (!value) return;
  if (kind == ZipValue::Written) o.written.push_back(*value);
  if (kind == ZipValue::Command) o.command = value;
}

// A cluster of zip's short options, ws[j]; true when it opens a list of
// patterns (-x, -i).
bool zip_cluster(const std::vector<Word>& ws, std::size_t& j, const VerbRow& row, ZipOptions& o) {
  const std::string& t = ws[j].text;
  for (std::size_t k = 1; k < t.size(); ++k) {
    const std::string_view pair = std::string_view(t).substr(k, 2);
    const ZipPair* two = nullptr;
    for (const ZipPair& z : ZIP_PAIRS)
      if (z.name == pair) two = &z;
    if (two && two->value != ZipValue::None) {
      zip_value(ws, j, k + 2, two->value, o);
      return false;
    }
    if (two) {
      ++k;
    } else if (t[k] == 'x' || t[k] == 'i') {
      return true;
    } else if (row.value_letters.find(t[k]) != std::string_view::npos) {
      zip_value(ws, j, k + 1, t[k] == 'b' || t[k] == 'O' ? ZipValue::Written : ZipValue::Other, o);
      return false;
    } else if (t[k] == 'm') {
      o.moves = true;
    } else if (t[k] == 'R') {
      o.anywhere = true;
    } else if (t[k] == 'r') {
      o.recursive = true;
    }
  }
  return false;
}

ZipOptions zip_options(const Call& c) {
  const std::vector<Word>& ws = c.words;
  ZipOptions o;
  bool options_done = false, in_list = false;
  for (std::size_t j = c.args(); j < ws.size(); ++j) {
    const std::string& t = ws[j].text;
    if (!options_done && t == "--") {
      options_done = true;
      in_list = false;
    } else if (!options_done && t.size() > 2 && t[0] == '-' && t[1] == '-') {
      const std::string_view name = std::string_view(t).substr(0, t.find('='));
      const bool has_value = t.find('=') != std::string::npos;
      in_list = name == "--exclude" || name == "--include";
      if (std::string_view("--move").starts_with(name)) o.moves = true;
      if (name == "--recurse-patterns") o.anywhere = true;
      if (name == "--recurse-paths") o.recursive = true;
      const ZipValue kind =
          text::one_of(name, {"--temp-path", "--logfile-path", "--output-file", "--out"})
              ? ZipValue::Written
          : name == "--unzip-command"       ? ZipValue::Command
          : listed(c.row.value_longs, name) ? ZipValue::Other
                                            : ZipValue::None;
      if (kind != ZipValue::None) zip_value(ws, j, has_value ? t.find('=') + 1 : t.size(), kind, o);
    } else if (!options_done && t.size() > 1 && t[0] == '-') {
      in_list = zip_cluster(ws, j, c.row, o);
    } else if (in_list || t == "@") {
      in_list = in_list && t != "@";
    } else {
      o.ops.push_back(j);
    }
  }
  return o;
}

// The directory a file operand of zip is matched below when it holds one
// of zip's own wildcards (they match the names its archive holds already,
// "*" across "/"): its text before the component where the first one
// stands ("." for none).
std::optional<Word> wildcard_directory(const Word& w) {
  const std::size_t first = w.text.find_first_of("*?[");
  if (first == std::string::npos) return std::nullopt;
  Word x = w;
  const std::size_t slash = w.text.rfind('/', first);
  x.text = slash == std::string::npos ? "." : w.text.substr(0, slash == 0 ? 1 : slash);
  x.pattern = escaped_pattern(x.text);
  x.glob = x.wide = false;
  return x;
}

}  // namespace

// zip: it writes its archive (".zip" added to a name without a dot), and
// what -O, -b or -lf names; with -m it removes the files it takes (with -r
// all a directory holds; a wildcard of its own may take any below its
// directory, and -R any name below the directory it runs in); the command
// -TT names is run.
Effect Reader::zips(const Call& c) {
  if (!c.as_written) return {};
  const ZipOptions o = zip_options(c);
  if (o.command) read_text(o.command->text, subs_of(*o.command), order_key(o.command->begin), true);
  for (const Word& w : o.written) target_word(w, true);
  if (!o.ops.empty() && c.words[o.ops.front()].text != "-") {
    const Word& archive = c.words[o.ops.front()];
    target_word(archive, true);
    if (fs::after_last_slash(archive.text).find('.') == std::string_view::npos)
      target_word(suffixed(archive, ".zip"), true);
  }
  if (!o.moves) return {};
  if (names_fed_)
    for (const Word& w : names_fed_->listed) all_below(w);
  if (o.anywhere) {
    Word here;
    here.text = here.pattern = ".";
    here.begin = c.words[c.at].begin;
    all_below(here);
  }
  for (std::size_t n = 1; n < o.ops.size(); ++n) {
    const Word& w = c.words[o.ops[n]];
    if (o.recursive) {
      all_below(w);
    } else {
      target_word(w, true);
    }
    if (std::optional<Word> dir = wildcard_directory(w)) all_below(*dir);
  }
  return {};
}

}  // namespace mv::wardlet::detail
