// The one-line summary of a file: a lead sentence and a names sentence.
#pragma once

#include <string>
#include <string_view>

namespace mv::plotwick {

// One-line summary, at most 250 characters.
std::string make_summary(std::string_view content, std::string_view path, std::string_view ext);

}  // namespace mv::plotwick
