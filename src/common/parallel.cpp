/*
 * Picks how many worker threads a scan uses, from the environment or else the core count.
 */
#include "common/parallel.hpp"

#include <cerrno>
#include <cstdlib>

namespace mv::parallel {

unsigned thread_count() {
  if (const char* env = std::getenv("MOSSVANE_THREADS")) {
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(env, &end, 10);
    if (errno == 0 && end != env && *end == '\0' && env[0] != '-' && n > 0)
      return static_cast<unsigned>(std::min<unsigned long>(n, 1024));
  }
  // hardware_concurrency() may report 0 when unknown, so at least one thread results.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace mv::parallel
