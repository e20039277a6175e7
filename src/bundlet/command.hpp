// The bundlet command: `bundlet "query" [project_root]` prints the context pack.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mv::bundlet {

// What `bundlet -h` prints.
extern const char* const USAGE_TEXT;

// What a command line (without the program name) asks of bundlet: the
// first plain argument is the query, the second the project root, later
// ones are ignored. An argument that begins with "-" is an option until
// "--": -h/--help, or else a usage error.
struct CommandLine {
  enum class Ask { Pack, Help, NoQuery, UsageError };
  Ask ask = Ask::Pack;
  std::string query;
  std::optional<std::string> root;
  std::vector<std::string> ignored;
  std::string error;  // UsageError: the usage line and the error line
};
CommandLine read_command_line(const std::vector<std::string>& args);

// The bundlet command; returns the exit status.
int bundlet_main(int argc, char** argv);

}  // namespace mv::bundlet
