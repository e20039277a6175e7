#include "wardlet/hook.hpp"

int main() { return mv::wardlet::wardlet_main(); }
