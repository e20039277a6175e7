// The audit command: the seven checks over a project and its graph.
#pragma once

namespace mv::audit {

// The audit command; returns the exit status.
int audit_main(int argc, char** argv);

}  // namespace mv::audit
