// td's command handlers, for the command entry and its tests.
#pragma once

#include <string>

#include "common/argparse.hpp"

namespace mv::td {

// What a handler prints, collected until it returns.
struct CommandIO {
  std::string out;
  std::string err;
};

mv::args::Parser build_parser();
int cmd_scan(const mv::args::Result& args, CommandIO& io);
int cmd_retrieve(const mv::args::Result& args, CommandIO& io);
int cmd_prime(const mv::args::Result& args, CommandIO& io);
int cmd_action_log(const mv::args::Result& args, CommandIO& io);
int cmd_stats(const mv::args::Result& args, CommandIO& io);
// Dispatches on the chosen subcommand.
int run_command(const mv::args::Result& args, CommandIO& io);

}  // namespace mv::td
