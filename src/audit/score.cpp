// The debt score and the fix roadmap, both functions of a finished report.
#include <algorithm>

#include "audit/audit.hpp"

namespace mv::audit {

int debt_score(const Report& r) {
  auto n = [](const auto& list) { return static_cast<std::int64_t>(list.size()); };
  std::int64_t score = 0;
  score += std::max<std::int64_t>(0, 60 - r.test_coverage.coverage_pct);
  score += std::min<std::int64_t>(n(r.dead_exports) / 3, 15);
  score += std::min<std::int64_t>(n(r.circular_deps) * 2, 10);
  score += std::min<std::int64_t>(n(r.copy_paste) * 2, 10);
  score += std::min<std::int64_t>(n(r.db_in_routes), 5);
  score += std::min<std::int64_t>(n(r.todos) / 4, 5);
  score += std::min<std::int64_t>(n(r.missing_error_handling) / 3, 5);
  return static_cast<int>(std::min<std::int64_t>(score, 100));
}

// Same bounds as debt_level: under 30, 30 to 59, and 60 upward; change both together.
const char* debt_color(int score) {
  if (score < 30) return "green";
  if (score < 60) return "yellow";
  return "red";
}

const char* debt_level(int score) {
  if (score < 30) return "LOW";
  if (score < 60) return "MEDIUM";
  return "HIGH";
}

namespace {

// Distinct file ids in the order they first occur, at most `cap` of them.
struct FirstFiles {
  std::size_t cap;
  std::vector<std::string> files;
  // Skips a file already held and every file once cap is reached; the linear find stays cheap
  // because each use here passes a cap of 4.
  void add(const std::string& f) {
    if (files.size() < cap && std::find(files.begin(), files.end(), f) == files.end())
      files.push_back(f);
  }
};

}  // namespace

// Builds tasks in a fixed order of checks, not sorted by the priority number each carries (1
// first); a task appears only when its check found something, and each lists at most a few sample
// files.
std::vector<RoadmapTask> fix_roadmap(const Report& r) {
  std::vector<RoadmapTask> tasks;
  const Coverage& cov = r.test_coverage;
  // The roadmap asks for tests under 50%, while the score already counts coverage below 60.
  if (cov.coverage_pct < 50) {
    RoadmapTask t{1, "Add tests to largest untested modules", {}, ""};
    for (std::size_t i = 0; i < cov.untested.size() && i < 3; ++i)
      t.files.push_back(cov.untested[i]);
    t.why = "Only " + std::to_string(cov.coverage_pct) + "% test coverage";
    tasks.push_back(std::move(t));
  }
  if (!r.db_in_routes.empty()) {
    RoadmapTask t{1,
                  "Move DB calls out of route handlers",
                  {},
                  "Direct DB in routes = no separation of concerns, untestable"};
    for (std::size_t i = 0; i < r.db_in_routes.size() && i < 3; ++i)
      t.files.push_back(r.db_in_routes[i].file);
    tasks.push_back(std::move(t));
  }
  if (!r.copy_paste.empty()) {
    // Takes the files of the first three groups only, keeping at most four distinct ones.
    FirstFiles f{4, {}};
    for (std::size_t i = 0; i < r.copy_paste.size() && i < 3; ++i)
      for (const CopySymbol& s : r.copy_paste[i].symbols) f.add(s.file);
    tasks.push_back(
        {2, "Extract duplicated functions to shared util", std::move(f.files),
         std::to_string(r.copy_paste.size()) +
             " duplicate function group(s) \xE2\x80\x94 single bug fix = fix everywhere"});
  }
  if (!r.circular_deps.empty()) {
    FirstFiles f{4, {}};
    for (std::size_t i = 0; i < r.circular_deps.size() && i < 2; ++i)
      for (const std::string& id : r.circular_deps[i]) f.add(id);
    tasks.push_back({2, "Break circular imports", std::move(f.files),
                     "Circular deps prevent tree-shaking and cause init-order bugs"});
  }
  // Dead exports become a task only above four; files come from the first six entries, at most
  // four distinct.
  if (r.dead_exports.size() > 4) {
    FirstFiles f{4, {}};
    for (std::size_t i = 0; i < r.dead_exports.size() && i < 6; ++i) f.add(r.dead_exports[i].file);
    tasks.push_back({3, "Remove " + std::to_string(r.dead_exports.size()) + " dead exports",
                     std::move(f.files), "Dead code increases bundle size and confuses readers"});
  }
  if (!r.missing_error_handling.empty()) {
    FirstFiles f{4, {}};
    for (std::size_t i = 0; i < r.missing_error_handling.size() && i < 5; ++i)
      f.add(r.missing_error_handling[i].file);
    tasks.push_back({2,
                     "Add error handling to " + std::to_string(r.missing_error_handling.size()) +
                         " external call(s)",
                     std::move(f.files),
                     "Unhandled network/RPC errors cause silent failures in production"});
  }
  return tasks;
}

}  // namespace mv::audit
