// The audit command: options, the run of the seven checks, the outputs and
// the hand-over to the tdc launcher.
#include "audit/command.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "audit/audit.hpp"
#include "common/argparse.hpp"
#include "common/command.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace mv::audit {

namespace {

// Colour follows what standard output was when the command started.
const bool COLOR = ::isatty(STDOUT_FILENO) == 1;

void put(std::FILE* f, std::string_view s) {
  if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size())
    throw std::runtime_error("write failed");
}

void flush_or_throw(std::FILE* f, const char* what) {
  if (std::fflush(f) != 0 || std::ferror(f))
    throw std::runtime_error(std::string("cannot write to ") + what);
}

args::Parser build_parser() {
  args::Parser p;
  p.description = "Mossvane Vovi Vezo Rudedez";
  p.add_option({"--root"}, args::Kind::String, ".", "Project root").non_empty = true;
  // An empty --out (a script's unset variable) names no file: the report
  // goes to the project's data directory, as without one.
  p.add_option({"--out"}, args::Kind::String, std::nullopt, "JSON report output path");
  p.add_flag({"--json"});
  p.add_flag({"--no-color"});
  p.add_flag({"--fix"}, "After report, launch tdc with audit context pre-loaded");
  return p;
}

// The JSON report's path: `out_arg`, else the data directory's
// audit_report.json.
std::string report_path(const std::string& root, const std::string& out_arg) {
  return out_arg.empty() ? fs::join(fs::join(root, fs::DATA_DIR_NAME), "audit_report.json")
                         : out_arg;
}

}  // namespace

int audit_main(int argc, char** argv) {
  const args::Result a = args::parse_or_exit(build_parser(), argc, argv);
  return run_main("audit", [&] {
    const std::string root_arg = fs::expand_user(a.str("root")).value_or(a.str("root"));
    fs::need_working_dir(root_arg, "--root");
    if (!a.str("out").empty()) fs::need_working_dir(a.str("out"), "--out");
    const std::string root = fs::resolve(root_arg);
    const std::string out_path = report_path(root, a.str("out"));
    // A device, a FIFO or a socket at an output, and a directory or a link
    // to one, are known before the checks are paid for; none is replaced.
    // (Asked of the path without its trailing slashes, as the other writers
    // take it: "/dev/stdout/" names what "/dev/stdout" leads to.)
    fs::check_replaceable(fs::normalize(out_path));
    fs::check_replaceable(audit_context_path(root));
    const bool color = COLOR && !a.flag("no_color");
    put(stderr, "\nMossvane Auditor \xE2\x80\x94 " + fs::basename(root) + "\n");

    Loaded loaded = load_graph(root);
    if (!loaded.found) {
      put(stderr,
          "No info_graph.json found in " + root + "/" + std::string(fs::DATA_DIR_NAME) + "/\n");
      put(stderr, "Run `tdc .` first to build the graph, then re-run the audit.\n");
      return 1;
    }
    put(stderr, root_note(loaded.recorded_root, root));
    if (!loaded.note.empty()) put(stderr, "  " + loaded.note + "\n");

    const Report r = run_checks(loaded.graph, root, stderr);

    // The outputs go into the project's data directory, never through a
    // link planted there.
    const std::string data_dir = fs::join(root, fs::DATA_DIR_NAME);
    if (std::string why = fs::redirected_dir(root, data_dir); !why.empty())
      throw fs::WriteError(data_dir + " " + why + "; nothing is written through it");
    fs::make_dirs(fs::parent(out_path));
    const std::string doc = report_json(r);
    fs::write_file_atomic(out_path, doc);
    const std::string ctx_path = write_audit_context(root, r);

    if (a.flag("json")) {
      put(stdout, doc + "\n");
      flush_or_throw(stdout, "standard output");
    } else {
      put(stdout, format_report(root, r, color) + "\n");
      flush_or_throw(stdout, "standard output");
      put(stderr, "\n  JSON:    " + out_path + "\n");
      put(stderr, "  Context: " + ctx_path + "\n");
    }

    if (a.flag("fix")) {
      const std::string tdc = find_tdc(fs::executable_dir(), std::getenv("PATH"));
      if (tdc.empty()) {
        put(stderr,
            "audit: error: no tdc launcher found beside the audit command or in an absolute PATH "
            "entry\n");
        return 1;
      }
      put(stderr, "\n  Launching tdc with audit context...\n");
      std::fflush(stdout);
      std::fflush(stderr);
      char* args_v[] = {const_cast<char*>(tdc.c_str()), const_cast<char*>(root.c_str()), nullptr};
      ::execv(tdc.c_str(), args_v);
      const int err = errno;
      put(stderr, "audit: error: cannot start " + tdc + ": " + std::strerror(err) + "\n");
      return 1;
    }
    return 0;
  });
}

}  // namespace mv::audit
