// The helpers every check shares.
#include "audit/audit.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace mv::audit {

// Matches the exact relation text only, so any other spelling, including a different case such as
// "Imports", falls to Other.
Rel rel_of(std::string_view rel) {
  if (rel == "imports") return Rel::Imports;
  if (rel == "references") return Rel::References;
  if (rel == "contains") return Rel::Contains;
  return Rel::Other;
}

// Judges by suffix alone against a fixed list, so a ".h" header counts as no code file.
bool is_code_file(std::string_view file_id) {
  const std::string ext = fs::suffix(file_id);
  return text::one_of(ext, {".ts",   ".tsx", ".js",  ".jsx",   ".py",  ".go",  ".rs", ".java",
                            ".kt",   ".cs",  ".rb",  ".php",   ".c",   ".cpp", ".cc", ".swift",
                            ".dart", ".ex",  ".exs", ".scala", ".lua", ".jl",  ".hs", ".zig"});
}

}  // namespace mv::audit
