// The verbs, one row each: the commands that destroy files, and those that
// run a text or move the directory relative paths start from, with how the
// command word must be spelt, the options that take a value and the handler
// (verb_handlers.cpp) that says what the command does. Kept as data apart
// from the reading, so that a new verb is one row and its test's example.
#include <span>

#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

// The verbs: what destroys files, and what runs a text or moves the
// directory relative paths start from.
std::span<const VerbRow> verb_rows() {
  using enum Strength;
  using enum Spelling;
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
  };
  return VERBS;
}

}  // namespace mv::wardlet::detail
