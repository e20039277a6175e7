// What a narrowed target removes (Target::narrowed_by): of find's start
// path, the files its name tests match; of a sync's destination, what its
// source lacks. Each is asked of one path below the target at a time, so a
// call costs one decision per hot file, never a listing.
#pragma once

#include <string_view>

#include "wardlet/targets.hpp"

namespace mv::wardlet {

// Whether find, narrowed by `n`, can remove the path `rel` below its start
// path ("" for the start itself; components joined by "/"), whose last
// component is of type `type` ('f', 'd', 'l'; 0 when unknown, which counts
// as any). With `any_suffix`, rel's last component stands for every name
// that starts with it (a family of temporary files): true when find can
// remove one of them.
bool find_removes(const FindNarrowing& n, std::string_view rel, char type, bool any_suffix = false);

}  // namespace mv::wardlet
