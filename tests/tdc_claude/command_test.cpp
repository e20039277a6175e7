// The launcher's command line and the small pieces of its run.
#include <gtest/gtest.h>

#include "tdc_claude/command.hpp"

namespace tc = mv::tdc_claude;

namespace {

struct Parsed {
  int exit_code = 0;
  tc::Options opts;
  std::string out, err;
};

Parsed parse(const std::vector<std::string>& argv) {
  mv::args::Outcome o = mv::args::try_parse(tc::build_parser(), argv);
  Parsed p;
  p.exit_code = o.exit_code;
  p.out = o.out;
  p.err = o.err;
  if (o.result) p.opts = tc::options_from(*o.result);
  return p;
}

}  // namespace

TEST(LauncherArgs, Defaults) {
  Parsed p = parse({});
  ASSERT_EQ(p.exit_code, 0);
  EXPECT_TRUE(p.opts.query.empty());
  EXPECT_EQ(p.opts.project_root, ".");
  EXPECT_EQ(p.opts.budget, 5000);
  EXPECT_EQ(p.opts.max_files, 8);
  EXPECT_EQ(p.opts.model, "claude-sonnet-4-6");
  EXPECT_FALSE(p.opts.json || p.opts.dry_run || p.opts.no_permissions || p.opts.no_session ||
               p.opts.verbose);
}

TEST(LauncherArgs, WordsOptionsAndForms) {
  EXPECT_EQ(parse({"Explain", "the", "auth", "flow"}).opts.query.size(), 4u);
  EXPECT_EQ(parse({"Explain the auth flow"}).opts.query,
            std::vector<std::string>{"Explain the auth flow"});

  Parsed p = parse({"--budget", "4000", "--max-files", "10", "Design a loyalty system"});
  EXPECT_EQ(p.opts.budget, 4000);
  EXPECT_EQ(p.opts.max_files, 10);
  EXPECT_EQ(p.opts.query.size(), 1u);
  EXPECT_EQ(parse({"Design a loyalty system", "-b", "4000"}).opts.budget, 4000);

  p = parse(
      {"-r", "/tmp/x", "-b4000", "-m", "opus", "-v", "--json", "--dry", "--no-p", "--no-s", "q"});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(p.opts.project_root, "/tmp/x");
  EXPECT_EQ(p.opts.budget, 4000);
  EXPECT_EQ(p.opts.model, "opus");
  EXPECT_TRUE(p.opts.verbose && p.opts.json && p.opts.dry_run && p.opts.no_permissions &&
              p.opts.no_session);

  p = parse({"-vr", "/tmp", "--budget=0", "--max-files", "0", "--model=", "q"});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  EXPECT_TRUE(p.opts.verbose);
  EXPECT_EQ(p.opts.project_root, "/tmp");
  EXPECT_EQ(p.opts.budget, 0);
  EXPECT_EQ(p.opts.max_files, 0);
  EXPECT_EQ(p.opts.model, "");

  EXPECT_EQ(parse({"--", "-x"}).opts.query, std::vector<std::string>{"-x"});
  EXPECT_EQ(parse({"-b", "1", "-b", "2", "q"}).opts.budget, 2);
}

TEST(LauncherArgs, UsageErrorsExitTwo) {
  for (const auto& argv : std::vector<std::vector<std::string>>{{"first", "--json", "second"},
                                                                {"-x"},
                                                                {"--budget", "abc"},
                                                                {"--no", "q"},
                                                                {"--budget"},
                                                                {"--max-files", "1.5", "q"},
                                                                {"--budget=-5", "q"},
                                                                {"--max-files", "-1", "q"}}) {
    Parsed p = parse(argv);
    EXPECT_EQ(p.exit_code, 2) << argv[0];
    EXPECT_NE(p.err.find("usage: tdc-claude"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("tdc-claude: error: "), std::string::npos) << p.err;
  }
}

TEST(LauncherArgs, HelpListsEveryOption) {
  Parsed p = parse({"--help"});
  EXPECT_EQ(p.exit_code, 0);
  for (const char* s :
       {"usage: tdc-claude", "Pre-injection wrapper: graph retrieval",
        "The user's question (all positional args joined with", "--project-root, -r PROJECT_ROOT",
        "--budget, -b BUDGET", "--max-files MAX_FILES", "--model, -m MODEL", "--json", "--dry-run",
        "--no-permissions", "--no-session", "--verbose, -v",
        "Print pack timing and token estimate to stderr"}) {
    EXPECT_NE(p.out.find(s), std::string::npos) << s << "\n" << p.out;
  }
}

TEST(LauncherPieces, QuestionJoinedAndStripped) {
  EXPECT_EQ(tc::join_query({}), "");
  EXPECT_EQ(tc::join_query({"  ", "\t"}), "");
  EXPECT_EQ(tc::join_query({" a  b", "c\n"}), "a  b c");
  EXPECT_EQ(tc::join_query({"\xc2\xa0x\xe3\x80\x80"}), "x");    // NBSP and ideographic space
  EXPECT_EQ(tc::join_query({" \xff q \xfe "}), "\xff q \xfe");  // bytes kept as given
}

TEST(LauncherPieces, PromptAndArgv) {
  const std::string p = tc::full_prompt("CTX", "Q?");
  EXPECT_EQ(
      p,
      "CTX\n\n---\n\nUser question: Q?\n\nInstructions: Answer thoroughly using the pre-loaded "
      "context above. Include relevant code snippets in your response when they help explain "
      "the answer. Reference specific file paths and line numbers. Do not edit any files.");
  tc::Options o;
  EXPECT_EQ(tc::claude_argv(o, "P"),
            (std::vector<std::string>{"claude", "-p", "P", "--model", "claude-sonnet-4-6"}));
  o.no_session = o.json = o.no_permissions = true;
  o.model = "m";
  EXPECT_EQ(
      tc::claude_argv(o, "P"),
      (std::vector<std::string>{"claude", "-p", "P", "--model", "m", "--output-format", "json",
                                "--dangerously-skip-permissions", "--no-session-persistence"}));
}

TEST(LauncherPieces, EnvironmentWithoutSessionMarkers) {
  std::vector<std::string> in = {
      "A=1",      "CLAUDECODE=1",    "B==x", "CLAUDE_CODE_SESSION=s", "A=2",
      "NOEQUALS", "CLAUDECODEX=keep"};
  std::vector<char*> envp;
  for (auto& s : in) envp.push_back(s.data());
  envp.push_back(nullptr);
  EXPECT_EQ(tc::claude_env(envp.data()),
            (std::vector<std::string>{"A=1", "B==x", "CLAUDECODEX=keep"}));
}
