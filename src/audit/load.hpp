// The graph loader's parts.
#pragma once

#include <string>

#include "audit/audit.hpp"

namespace mv::audit {

// What the loader learns of the graph document besides its records.
struct GraphHead {
  bool members = false;  // the top-level object has at least one member
  bool backend = false;  // it has a "backend" member: a stub of a SQLite store
  std::string root;      // the "root" text the scanner recorded, when there is one
  // A graph whose lists or records have a shape no check can walk ("nodes"
  // that is no list, a node that is no object): the run fails with this.
  std::string shape_error;
};

// Reads a graph file streaming into records. Throws std::runtime_error for
// a file that cannot be read, is malformed JSON, starts with a byte-order
// mark or whose top level is not an object. Bytes that are not UTF-8 inside
// strings become U+FFFD.
void read_graph_json(const std::string& path, Graph& g, GraphHead& head);

}  // namespace mv::audit
