// The bundlet command: `bundlet "query" [project_root]` prints the context pack.
#pragma once

namespace mv::bundlet {

// What `bundlet -h` prints.
extern const char* const USAGE_TEXT;

// The bundlet command; returns the exit status.
int bundlet_main(int argc, char** argv);

}  // namespace mv::bundlet
