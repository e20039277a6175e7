#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bundlet/bundlet.hpp"
#include "common/command.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "td/prime.hpp"
#include "tdc_claude/tdc_claude.hpp"

extern char** environ;

namespace mv::tdc_claude {

namespace {

const char* const INSTALL_DOCS = "https://docs.anthropic.com/en/docs/claude-code/setup";

void err_line(const std::string& s) {
  std::string line = s + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Length of the white-space code point that starts at s[i], or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  const std::size_t len = mv::text::seq_len(s, i);
  if (len == 0) return 0;
  return mv::text::is_space(mv::text::next_cp(s, i)) ? len : 0;
}

// Length of the white-space code point that ends at s[end-1], or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  s = s.substr(0, end);
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    if (mv::text::seq_len(s, end - len) == len) return space_at(s, end - len);
  }
  return 0;
}

}  // namespace

std::string join_query(const std::vector<std::string>& words) {
  std::string q;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) q += ' ';
    q += words[i];
  }
  std::size_t b = 0, e = q.size();
  while (b < e) {
    std::size_t n = space_at(q, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    std::size_t n = space_before(q, e);
    if (n == 0) break;
    e -= n;
  }
  return q.substr(b, e - b);
}

// td's prime hook recognises this layout when the prompt comes back to it.
std::string full_prompt(const std::string& context, const std::string& query) {
  return td::packed_prompt(context, query);
}

std::vector<std::string> claude_argv(const Options& opts, const std::string& prompt) {
  std::vector<std::string> cmd = {"claude", "-p", prompt, "--model", opts.model};
  if (opts.json) {
    cmd.push_back("--output-format");
    cmd.push_back("json");
  }
  if (opts.no_permissions) cmd.push_back("--dangerously-skip-permissions");
  if (opts.no_session) cmd.push_back("--no-session-persistence");
  return cmd;
}

std::vector<std::string> claude_env(char** environ_in) {
  std::vector<std::string> env;
  std::set<std::string> seen;
  for (char** e = environ_in; e && *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    if (name == "CLAUDECODE" || name == "CLAUDE_CODE_SESSION") continue;
    if (!seen.insert(name).second) continue;
    env.push_back(std::move(entry));
  }
  return env;
}

std::string which(const std::string& name, const char* path_value) {
  std::string path;
  if (path_value == nullptr) {
    std::size_t n = confstr(_CS_PATH, nullptr, 0);
    if (n > 0) {
      std::string buf(n, '\0');
      confstr(_CS_PATH, buf.data(), n);
      path = buf.c_str();
    }
    if (path.empty()) path = ":/bin:/usr/bin";
  } else {
    path = path_value;
  }
  if (path.empty()) return "";
  std::set<std::string> seen;
  for (const auto& dir : mv::text::split(path, ":")) {
    if (!seen.insert(dir).second) continue;
    std::string candidate = dir.empty() ? name : fs::join(dir, name);
    if (fs::exists(candidate) && access(candidate.c_str(), F_OK | X_OK) == 0 &&
        !fs::is_dir(candidate)) {
      return candidate;
    }
  }
  return "";
}

namespace {

// The project root the question is packed for: resolved and checked;
// nullopt once the error is said.
std::optional<std::string> checked_root(const Options& opts) {
  fs::need_working_dir(opts.project_root, "--project-root");
  const std::string root = fs::resolve(opts.project_root);
  if (!fs::is_dir(root)) {
    err_line("[tdc] Error: project root does not exist: " + root);
    return std::nullopt;
  }
  // Started in the home directory or at "/" by accident: a scan of it has no
  // bound and would replace td's graph. A root named is scanned as asked.
  if (!opts.root_named && fs::outside_any_project(root)) {
    err_line("[tdc] Error: started outside a project (in " + root +
             "): cd into the project, or name it with --project-root");
    return std::nullopt;
  }
  return root;
}

// The context pack for `query`, timed for --verbose.
std::string packed_context(const Options& opts, const td::Graph& graph, const std::string& root,
                           const std::string& query) {
  const double t0 = mv::wall_clock();
  // Retrieval matches text: bytes that are not UTF-8 cannot form a term.
  const std::string retrieval_query = mv::text::decode_replace(query);
  td::RetrieveResult result = td::retrieve(graph, retrieval_query, opts.max_files, 40);
  json::Value summaries = bundlet::load_summaries(root);
  const std::string context =
      bundlet::pack(result, summaries, graph, root, opts.budget, opts.max_files);
  const double pack_time = mv::wall_clock() - t0;
  if (opts.verbose) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "[tdc] Context packed in %.2fs (~%lld tokens)", pack_time,
                  bundlet::estimate_tokens(context));
    err_line(buf);
  }
  return context;
}

// claude runs in the project it was packed for: the pack's paths, the
// prime hook's project and the session all name the same files. false once
// the error is said.
bool enter_root(const std::string& root) {
  const std::optional<std::string> here = fs::working_dir();
  if (here == root) return true;
  if (::chdir(root.c_str()) != 0) {
    err_line("[tdc] Error: cannot enter the project root " + root + ": " + std::strerror(errno));
    return false;
  }
  err_line("[tdc] Starting claude in the project root " + root + " (started in " +
           (here ? *here : std::string("a directory that no longer exists")) + ")");
  ::setenv("PWD", root.c_str(), 1);
  return true;
}

// Replaces the process with claude (`exe`) running `cmd`, in the
// environment without Claude Code's session variables; returns (status 1)
// only when that fails.
int exec_claude(const std::string& exe, const std::vector<std::string>& cmd, const Options& opts) {
  const std::vector<std::string> env = claude_env(environ);
  if (opts.verbose) err_line("[tdc] Launching: claude -p ... --model " + opts.model);
  std::vector<char*> c_argv;
  for (const auto& a : cmd) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  std::vector<char*> c_env;
  for (const auto& e : env) c_env.push_back(const_cast<char*>(e.c_str()));
  c_env.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  execve(exe.c_str(), c_argv.data(), c_env.data());
  const int err = errno;
  err_line("[tdc] Error: cannot start claude (" + exe + "): " + std::strerror(err));
  return 1;
}

}  // namespace

int launch(const Options& opts) {
  const std::string query = join_query(opts.query);
  if (query.empty()) {
    err_line("Usage: tdc-claude [OPTIONS] \"your question here\"");
    err_line("Run tdc-claude --help for full options.");
    return 1;
  }
  const std::optional<std::string> root = checked_root(opts);
  if (!root) return 1;

  td::Graph graph;
  try {
    graph = ensure_graph(*root);
  } catch (const std::exception& e) {
    err_line(std::string("[tdc] Error loading graph: ") + e.what());
    return 1;
  }
  const std::string context = packed_context(opts, graph, *root, query);
  if (opts.dry_run) {
    if (!mv::write_all(stdout, context + "\n")) {
      err_line("[tdc] Error: cannot write the context pack to standard output");
      return 1;
    }
    return 0;
  }

  const std::string claude_bin = which("claude", std::getenv("PATH"));
  if (claude_bin.empty()) {
    err_line(
        std::string("[tdc] Error: 'claude' binary not found in PATH.\nInstall Claude Code CLI: ") +
        INSTALL_DOCS);
    return 1;
  }
  const std::vector<std::string> cmd = claude_argv(opts, full_prompt(context, query));
  for (const auto& a : cmd) {
    if (mv::text::has_nul(a)) {
      err_line("[tdc] Error: embedded null byte in an argument for claude");
      return 1;
    }
  }
  // Found from this directory: a relative entry of PATH names it.
  const std::string exe = fs::abspath(claude_bin);
  if (!enter_root(*root)) return 1;
  return exec_claude(exe, cmd, opts);
}

}  // namespace mv::tdc_claude
