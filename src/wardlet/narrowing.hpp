// What a narrowed target removes (Target::narrowed_by): of find's start
// path, the files its name tests match; of a sync's destination, what its
// source lacks. Each is asked of one path below the target at a time, so a
// call costs one decision per hot file, never a listing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wardlet/attention.hpp"
#include "wardlet/targets.hpp"

namespace mv::wardlet {

// Whether an entry of a data directory (or of the installation's) by the
// name `name` is one of the guard's files: one of its fixed names, a
// sessions file, or a temporary file of their writers.
bool is_guard_file(std::string_view name);

// The names of the guard's files in `dir` (a data directory or the
// installation's): its fixed names, whether there or not, then the entries
// there now that are its sessions files or their writers' temporaries.
// False when the directory could not be listed, or held more entries than
// are looked at: then it may hold others.
bool guard_files(const std::string& dir, std::vector<std::string>& names);

// Whether find, narrowed by `n`, can remove the path `rel` below its start
// path ("" for the start itself; components joined by "/"), whose last
// component is of type `type` ('f', 'd', 'l'; 0 when unknown, which counts
// as any).
bool find_removes(const FindNarrowing& n, std::string_view rel, char type);

// What deciding one path by `n` costs, counted in decisions: one, and more
// for tests of long patterns, whose matching costs by their length.
// (find_tests.cpp)
std::size_t deciding_cost(const FindNarrowing& n);

// What decides find's removal of a path below a start: the same for two
// narrowings that remove alike below any one directory (the start as
// written counts whole only for -path's tests, else by its last name).
// (find_tests.cpp)
std::string deciding_key(const FindNarrowing& n);

// Whether a sync that deletes, `d`, removes the file `rel` below the
// directory it lands in ("" for that directory): a file no excluded name
// holds, at whose place its source, looked up one component at a time
// without following the links rsync sends as links, holds no file: it
// lacks it (but for a protected name there or below, and for a sync that
// only forces its way), or holds a directory or a link, or holds no
// directory at a component above it (but for a sync that writes only what
// its destination lacks, which replaces nothing). A few look-ups; a source
// it cannot look in lacks everything.
bool sync_deletes(const SyncDeletion& d, std::string_view rel, PathResolver& resolver);

// Whether the narrowed target `target` (absolute, resolved, no pattern)
// removes the file `path` at or below it, whose type is `type` (as
// find_removes takes it: needed only where needs_type says so, else 0), so
// that a caller deciding many paths looks each one up once.
bool narrowed_removes(const Narrowing& n, std::string_view target, std::string_view path, char type,
                      PathResolver& resolver);
// Whether deciding a path by `n` turns on the path's own type (find's
// -type); else it costs no look-up.
bool needs_type(const Narrowing& n);
// The type of `path` as find_removes takes it ('d', 'l', 'f' for any other
// entry; 0 when it cannot be looked up).
char path_type(const std::string& path);
// A type not looked up yet; type_once looks `path` up into such a `slot`
// the first time, and returns what it holds.
inline constexpr char UNLOOKED_TYPE = -1;
char type_once(char& slot, const std::string& path);

// Whether it reaches the guard's state at `state` (absolute, resolved, at
// or below `target`): a data directory or the installation's, whose files
// of the guard's (by their names, and the temporaries and sessions files
// there) find could remove, or that a sync deletes or replaces whatever its
// source holds, unless an excluded name holds it, or a protected name the
// source lacks.
bool narrowed_reaches_state(const Narrowing& n, std::string_view target, const std::string& state,
                            PathResolver& resolver);

}  // namespace mv::wardlet
