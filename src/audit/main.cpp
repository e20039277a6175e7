#include "audit/audit.hpp"

int main(int argc, char** argv) { return mv::audit::audit_main(argc, argv); }
