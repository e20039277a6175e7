// What every command's main shares: the error wrapper around its body, checked
// writes to the standard streams, and the wall clock.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

namespace mv {

// Runs a command's body and returns its status. A reader that closes the
// output pipe early makes a write fail (reported by the body), never kills the
// process with SIGPIPE. An exception the body lets through ends the command
// with status 1 and one line on stderr, after what stdout already holds:
// error_prefix + the error's text, where the prefix defaults to "<prog>: error: ".
int run_main(std::string_view prog, const std::function<int()>& body,
             std::string_view error_prefix = {});

// Writes all of s to the stream and flushes it; false when either fails.
bool write_all(std::FILE* f, std::string_view s);

// Seconds since the epoch.
double wall_clock();

}  // namespace mv
