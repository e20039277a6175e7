/*
 * Helpers shared by command entry points: run_main ignores SIGPIPE and turns an escaping exception
 * into one stderr line and status 1, and write_all reports failure of either the write or the
 * flush.
 */
#include "common/command.hpp"

#include <chrono>
#include <csignal>
#include <exception>
#include <string>

namespace mv {

int run_main(std::string_view prog, const std::function<int()>& body,
             std::string_view error_prefix) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return body();
  } catch (const std::exception& e) {
    // Flushed first so that the error line follows whatever stdout already held.
    std::fflush(stdout);
    std::string line =
        error_prefix.empty() ? std::string(prog) + ": error: " : std::string(error_prefix);
    line += e.what();
    line += '\n';
    write_all(stderr, line);
    return 1;
  }
}

bool write_all(std::FILE* f, std::string_view s) {
  if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size()) return false;
  return std::fflush(f) == 0;
}

double wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace mv
