// The verbs, one row each: the commands that destroy files, and those that
// run a text or move the directory relative paths start from, with how the
// command word must be spelt, the options that take a value and the handler
// (verb_handlers.cpp) that says what the command does. Kept as data apart
// from the reading, so that a new verb is one row and its test's example.
#include <span>

#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

namespace {

// The long options of the compressors that take a value.
constexpr std::string_view XZ_LONGS =
    "--suffix --format --check --threads --memlimit --memlimit-compress --memlimit-decompress "
    "--memlimit-mt-decompress --block-size --block-list --flush-timeout";
constexpr std::string_view ZSTD_LONGS =
    "--output-dir-flat --output-dir-mirror --filelist --trace --patch-from --memory --memlimit "
    "--memlimit-decompress --size-hint --stream-size --target-compressed-block-size --maxdict "
    "--dictID --auto-threads --threads --block-size";

// What the compressors do by default (compressors.cpp): the gzip kind
// removes what it reads, zstd and lz4 only with --rm, which in lz4 and
// pzstd holds whatever else is asked; and the suffixes each adds and takes
// off (both counted, so that "gunzip" is "gzip").
constexpr Packer GZIP{false, true, false, false, ".gz -gz .z -z _z .Z"};
constexpr Packer BZIP2{false, true, false, false, ".bz2 .bz"};
constexpr Packer XZ{false, true, false, false, ".xz .lzma .lz"};
constexpr Packer LZMA{false, true, false, false, ".lzma"};
constexpr Packer ZSTD{false, false, false, false, ".zst .gz .xz .lzma .lz4"};
constexpr Packer PZSTD{false, false, true, false, ".zst"};
constexpr Packer LZ4{false, false, true, true, ".lz4"};
// One named to write to standard output by default ("zstdcat").
constexpr Packer to_output(Packer p) {
  p.to_output = true;
  return p;
}

}  // namespace

// The verbs: what destroys files, and what runs a text or moves the
// directory relative paths start from.
std::span<const VerbRow> verb_rows() {
  using enum Strength;
  using enum Spelling;
  constexpr auto compresses = &Reader::compresses;
  static const VerbRow VERBS[] = {
      {"rm", Soft, AnyCase, "", "", &Reader::rm},
      {"find", None, AnyCase, "", "", &Reader::find},
      {"truncate", Hard, AnyCase, "sr", "--size --reference", &Reader::destroys_operands},
      {"dd", Soft, AnyCase, "", "", &Reader::dd},
      {"shred", Hard, AnyCase, "ns", "--iterations --size --random-source",
       &Reader::destroys_operands},
      {":", None, AnyCase, "", "", &Reader::colon},
      {"unlink", Soft, AnyCase, "", "", &Reader::destroys_operands},
      {"tee", Soft, AnyCase, "", "", &Reader::tee},
      // mkfs.ext4 and the others too; the options that take a value are
      // those the common file-system makers share
      {.name = "mkfs",
       .strength = Hard,
       .spelling = AnyCase,
       .value_letters = "bCdeEgGiIJLlmMNoOrtTUz",
       .handle = &Reader::mkfs,
       .family = true},
      {"sh", None, Exact, "oO", "--rcfile --init-file", &Reader::shell},
      {"bash", None, Exact, "oO", "--rcfile --init-file", &Reader::shell},
      {"zsh", None, Exact, "oO", "--rcfile --init-file", &Reader::shell},
      {"dash", None, Exact, "oO", "--rcfile --init-file", &Reader::shell},
      {"ksh", None, Exact, "oR", "", &Reader::shell},
      {"mksh", None, Exact, "oT", "", &Reader::shell},
      {"ash", None, Exact, "o", "", &Reader::shell},
      {"eval", None, Bare, "", "", &Reader::eval},
      // -f (its commands' file) is read by its handler
      {"at", None, Exact, "oqtu", "", &Reader::at},
      {"cd", None, Bare, "", "", &Reader::cd},
      {"pushd", None, Bare, "", "", &Reader::pushd},
      {"popd", None, Bare, "", "", &Reader::popd},
      {"dirs", None, Bare, "", "", &Reader::dirs},
      {"mkdir", None, Exact, "m", "--mode", &Reader::mkdir},
      {"wardlet", None, Exact, "", "", &Reader::recorder},
      // what they touch may be the guard's own state (Recognition's
      // state_targets); they destroy nothing
      {"chmod", None, Exact, "", "--reference", &Reader::changes_operands},
      {"chown", None, Exact, "", "--from --reference", &Reader::changes_operands},
      {"chgrp", None, Exact, "", "--reference", &Reader::changes_operands},
      {"chattr", None, Exact, "pv", "", &Reader::changes_operands},
      {"mv", None, Exact, "St", "--suffix --target-directory", &Reader::moves},
      {"cp", None, Exact, "St", "--suffix --target-directory --no-preserve --sparse",
       &Reader::copies_into},
      {"ln", None, Exact, "St", "--suffix --target-directory", &Reader::copies_into},
      {"install", None, Exact, "gmoSt",
       "--group --mode --owner --suffix --target-directory --strip-program", &Reader::copies_into},
      {"rsync", None, Exact, "BefMT@",
       "--address --backup-dir --block-size --bwlimit --checksum-choice --chmod --chown "
       "--compare-dest --compress-choice --compress-level --contimeout --copy-dest --debug "
       "--early-input --exclude --exclude-from --files-from --filter --groupmap --include "
       "--include-from --info --link-dest --log-file --log-file-format --max-alloc "
       "--max-delete --max-size --min-size --modify-window --only-write-batch --out-format "
       "--outbuf --partial-dir --password-file --port --protocol --read-batch --remote-option "
       "--rsh --rsync-path --skip-compress --sockopts --stop-after --stop-at --suffix "
       "--temp-dir --timeout --usermap --write-batch",
       &Reader::copies_into},
      // what they remove once (de)compressed is moved, what they write
      // written (compressors.cpp)
      {"gzip", None, Exact, "bS", "--bits --suffix", compresses, false, GZIP},
      {"gunzip", None, Exact, "bS", "--bits --suffix", compresses, false, GZIP},
      {"uncompress", None, Exact, "bS", "--bits --suffix", compresses, false, GZIP},
      {"bzip2", None, Exact, "", "", compresses, false, BZIP2},
      {"bunzip2", None, Exact, "", "", compresses, false, BZIP2},
      {"xz", None, Exact, "SFCTM", XZ_LONGS, compresses, false, XZ},
      {"unxz", None, Exact, "SFCTM", XZ_LONGS, compresses, false, XZ},
      {"lzma", None, Exact, "SFCTM", XZ_LONGS, compresses, false, LZMA},
      {"unlzma", None, Exact, "SFCTM", XZ_LONGS, compresses, false, LZMA},
      {"zstd", None, Exact, "oD", ZSTD_LONGS, compresses, false, ZSTD},
      {"zstdmt", None, Exact, "oD", ZSTD_LONGS, compresses, false, ZSTD},
      {"unzstd", None, Exact, "oD", ZSTD_LONGS, compresses, false, ZSTD},
      {"zstdcat", None, Exact, "oD", ZSTD_LONGS, compresses, false, to_output(ZSTD)},
      {"pzstd", None, Exact, "op", "--processes", compresses, false, PZSTD},
      {"lz4", None, Exact, "D", "", compresses, false, LZ4},
      {"lz4c", None, Exact, "D", "", compresses, false, LZ4},
      {"unlz4", None, Exact, "D", "", compresses, false, LZ4},
      {"lz4cat", None, Exact, "D", "", compresses, false, to_output(LZ4)},
      {"zip", None, Exact, "bnOPstZ",
       "--temp-path --suffixes --from-date --before-date --dot-size --logfile-path --output-file "
       "--out --password --split-size --compression-method --unzip-command",
       &Reader::zips},
  };
  return VERBS;
}

}  // namespace mv::wardlet::detail
