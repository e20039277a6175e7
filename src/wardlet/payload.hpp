// What the guard and the recorder read of a hook's payload alike: the
// document, its string members, the directory its relative paths start
// from, where the recorder's files lie for it, and how a path is named from
// a directory. One reading for both, so that the recorder writes a call
// down as the guard will look it up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "wardlet/attention.hpp"
#include "wardlet/settings.hpp"

namespace mv::wardlet::detail {

// The payload; nullopt when it is not one JSON document. A lone surrogate
// escape (which no strict reader accepts) reads as U+FFFD, so that one bad
// string cannot switch the guard off.
std::optional<json::Value> read_payload(std::string_view input);

// The string value of `obj`'s member `key`; nullptr when it has none, or
// one of another type.
const std::string* text_of(const json::Value& obj, std::string_view key);

// Where the session's relative paths start: the payload's "cwd" when it is
// an absolute path to an existing directory, else the process's directory;
// nullopt when neither is there (the process's directory was removed). No
// path is then placed against a guessed directory.
std::optional<std::string> session_dir(const json::Value& payload);

// When the payload's "cwd" names an absolute directory that is no longer
// there: "the hook input's directory DIR no longer exists" (DIR as the
// payload names it); else nullopt. The recorder places nothing of a call
// in another directory then.
std::optional<std::string> gone_dir_reason(const json::Value& payload);

// Why a call cannot be placed (no session directory): the process's
// directory is gone, and the payload names no directory or one that is gone.
std::string unplaced_reason(const json::Value& payload);

// Where the recorder writes for a payload: TD_DATA_DIR when set, as written
// (normalized, never searched for), else the project's ".tandrel" (the
// project CLAUDE_PROJECT_DIR, else the payload's cwd). The guard reads that
// log first, and with TD_DATA_DIR that log alone.
struct RecordPlace {
  std::string root;      // the project
  std::string data_dir;  // where the log and the sessions files lie
  bool own = true;       // the project's own ".tandrel", not TD_DATA_DIR
};
RecordPlace record_place(const std::string& base, const HookSettings& settings);
// Whether that place is found from `base`: the project's own ".tandrel"
// with no absolute CLAUDE_PROJECT_DIR.
bool placed_from_base(const HookSettings& settings);

// A path as a message names it from the session's directory, and as the log
// names it from its root: relative to `dir` when it lies inside it (also
// once links are resolved), else absolute.
std::string shown_path(const std::string& abs, const std::string& dir, PathResolver& resolver);

}  // namespace mv::wardlet::detail
