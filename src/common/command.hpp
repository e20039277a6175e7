// What every command's main shares: the error wrapper around its body, checked
// writes to the standard streams, the wall clock, and memory left to the
// process's end.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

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

// Moves a large structure out of the way until the process ends. A command
// about to finish need not give a graph's memory back in hundreds of
// thousands of frees; the value stays reachable, so leak checkers are quiet.
template <class T>
void keep_until_exit(T&& value) {
  using V = std::remove_cvref_t<T>;
  static auto* kept = new std::vector<std::unique_ptr<V>>();
  kept->push_back(std::make_unique<V>(std::forward<T>(value)));
}

}  // namespace mv
