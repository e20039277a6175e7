// Mapping the pages of a large buffer ahead of filling it.
#pragma once

#include <cstddef>

namespace mv::graph {

// Maps the pages of [p, p + bytes) now, in one call, on transparent huge
// pages where the system offers them on request: a buffer that is about to
// be filled would otherwise take a page fault per small page, which costs
// far more than the pages' zeroing (several times the whole read of a graph
// on a virtual machine). Pass only what will be written. Advice only: a
// system without it faults the pages in as they are touched. Without `huge`,
// small pages only (a huge page is resident as a whole, however little of it
// is used).
void map_ahead(void* p, std::size_t bytes, bool huge = true);

}  // namespace mv::graph
