/*
 * Runs the audit command and exits with its returned status.
 */
#include "audit/command.hpp"

int main(int argc, char** argv) { return mv::audit::audit_main(argc, argv); }
