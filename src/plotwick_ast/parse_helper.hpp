// The parse helper: this scanner's own program, started as a separate process
// to parse the texts that could break the tree-sitter core.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plotwick_ast/extract.hpp"

namespace mv::plotwick_ast {

// The program that parses texts out of process: this scanner's own command,
// started with the variable MOSSVANE_AST_PARSE_HELPER=1 (the command names
// itself; tests name the built command). Each scanning thread starts one
// helper when it first needs it and keeps it; the helper answers requests
// on stdin until that closes.
void set_parse_helper(const std::string& program);
// Whether this process was started as the helper, and its whole run.
bool is_parse_helper();
int parse_helper_main();

// analyse_tree of the text in the calling thread's helper (started when it
// has none); nothing when the helper died on it or could not be started.
std::optional<FileFindings> analyse_in_helper(const TreeLanguage& rules, const TSLanguage* lang,
                                              std::string_view content, std::string_view file_id,
                                              bool with_symbols);

}  // namespace mv::plotwick_ast
