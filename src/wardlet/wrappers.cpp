// The transparent wrappers, one row each: what runs another command after
// its options (and its own operands), with the options that take a value,
// move its command's directory or hand a shell a text. Kept as data apart
// from the reading in commands.cpp, so that a new wrapper is one row and its
// test's example.
#include <span>

#include "wardlet/reader.hpp"

namespace mv::wardlet::detail {

// The transparent wrappers: each runs the command after its options (and
// its own operands), which is read as if it stood alone. A member of the
// reader, whose private handlers its rows name; constant data, in place
// before any code runs.
constinit const WrapperRow Reader::WRAPPERS[] = {
    {.name = "sudo",
     .value_letters = "aCcDgpRrTtUu",
     .value_longs = "--auth-type --chdir --chroot --close-from --command-timeout --group "
                    "--host --login-class --other-user --prompt --role --type --user",
     .own_process = true,
     .operands = &Reader::assignments},
    {.name = "command", .own_process = false},
    {.name = "env",
     .value_letters = "uCS",
     .value_longs = "--unset --chdir --split-string",
     .own_process = true,
     .chdir_letter = 'C',
     .chdir_long = "--chdir",
     .operands = &Reader::assignments},
    {.name = "nice", .value_letters = "n", .value_longs = "--adjustment", .own_process = true},
    {.name = "nohup", .own_process = true},
    {.name = "time",
     .value_letters = "fo",
     .value_longs = "--format --output",
     .own_process = true},
    {.name = "xargs",
     .value_letters = "adEILnPs",
     .value_longs = "--arg-file --delimiter --max-args --max-procs --max-chars --max-lines "
                    "--process-slot-var",
     .own_process = true,
     .hands_on_input = true},
    {.name = "busybox", .own_process = true},
    {.name = "exec", .value_letters = "a", .own_process = true},
    {.name = "timeout",
     .value_letters = "sk",
     .value_longs = "--signal --kill-after",
     .own_process = true,
     .operands = &Reader::one_operand},  // its duration
    {.name = "builtin", .own_process = false},
    {.name = "ionice",
     .value_letters = "cnpPu",
     .value_longs = "--class --classdata --pid --pgid --uid",
     .own_process = true},
    {.name = "flock",
     .value_letters = "wE",
     .value_longs = "--timeout --wait --conflict-exit-code",
     .own_process = true,
     .operands = &Reader::lock},
    {.name = "stdbuf",
     .value_letters = "ioe",
     .value_longs = "--input --output --error",
     .own_process = true},
    {.name = "setsid", .own_process = true},
    {.name = "chrt",
     .value_letters = "TPD",
     .value_longs = "--sched-runtime --sched-period --sched-deadline",
     .own_process = true,
     .operands = &Reader::priority},
    {.name = "taskset",
     .own_process = true,
     .operands = &Reader::one_operand},  // its mask or cpu list
    {.name = "doas", .value_letters = "Cu", .own_process = true},
    {.name = "su",
     .value_letters = "cgGsw",
     .value_longs = "--command --session-command --group --supp-group --shell "
                    "--whitelist-environment",
     .own_process = true,
     .command_letter = 'c',
     .command_longs = "--command --session-command",
     .operands = &Reader::options_anywhere},
    {.name = "runuser",
     .value_letters = "cgGsuw",
     .value_longs = "--command --session-command --group --supp-group --shell --user "
                    "--whitelist-environment",
     .own_process = true,
     .command_letter = 'c',
     .command_longs = "--command --session-command",
     .operands = &Reader::run_as},
    {.name = "unshare",
     .value_letters = "GRSw",
     .value_longs = "--setgid --root --setuid --wd --map-user --map-group --map-users "
                    "--map-groups --propagation --setgroups --monotonic --boottime",
     .own_process = true,
     .chdir_letter = 'w',
     .chdir_long = "--wd"},
    {.name = "script",
     .value_letters = "BcEIOmoT",
     .value_longs = "--log-io --command --echo --log-in --log-out --logging-format "
                    "--output-limit --log-timing",
     .own_process = true,
     .command_letter = 'c',
     .command_longs = "--command",
     .operands = &Reader::options_anywhere},
    {.name = "watch",
     .value_letters = "nq",
     .value_longs = "--interval --equexit",
     .own_process = true,
     .operands = &Reader::shell_line},
    {.name = "systemd-run",
     .value_letters = "EHMpu",
     .value_longs = "--setenv --host --machine --property --unit --description --slice "
                    "--service-type --uid --gid --nice --working-directory --path-property "
                    "--socket-property --on-active --on-boot --on-startup --on-unit-active "
                    "--on-unit-inactive --on-calendar --timer-property",
     .own_process = true,
     .chdir_long = "--working-directory"},
    {.name = "parallel",
     .value_letters = "aBCdDEHIjJLnNPsSUW",
     .value_longs =
         "--arg-file --argfile --arg-file-sep --argfilesep --arg-sep --argsep --basefile --bf "
         "--basenameextensionreplace --bner --basenamereplace --bnr --bin --block-size "
         "--blocksize --block --block-timeout --blocktimeout --bt --col-sep --colsep "
         "--ctag-string --ctagstring --debug --delay --delimiter --dirnamereplace --dnr --env "
         "--extensionreplace --er --filter --group-by --groupby --halt-on-error --haltonerror "
         "--halt --header --joblog --jl --jobs --limit --linkinputsource --xapplyinputsource "
         "--load --max-args --maxargs --max-chars --maxchars --max-procs --maxprocs "
         "--max-replace-args --maxreplaceargs --memfree --memsuspend --min-version "
         "--minversion --nice --parens --process-slot-var --processslotvar --profile "
         "--recend --recstart --results --result --res --retries --return --rpl "
         "--rsync-opts --rsyncopts --semaphore-name --semaphorename --id "
         "--semaphore-timeout --semaphoretimeout --st --seqreplace --shard "
         "--shell-completion --shellcompletion --slotreplace --sql --sql-and-worker "
         "--sqlandworker --sql-master --sqlmaster --sql-worker --sqlworker --ssh --ssh-delay "
         "--sshdelay --sshloginfile --slf --sshlogin --tag-string --tagstring --template "
         "--tmpl --term-seq --termseq --timeout --tmpdir --tempdir --total-jobs --totaljobs "
         "--total --transfer-file --transferfile --transfer-files --transferfiles --tf --trc "
         "--trim --usecompressprogram --compressprogram --usedecompressprogram "
         "--decompressprogram --work-dir --workdir --wd",
     .own_process = true,
     .hands_on_input = true,
     .operands = &Reader::parallel_inputs},
    {.name = "tmux",
     .value_letters = "cfLST",
     .own_process = true,
     .command_letter = 'c',
     .operands = &Reader::tmux_session},
    // "-Logfile FILE" reads as a cluster whose "e" takes the next word
    {.name = "screen", .value_letters = "cehpsStT", .own_process = true},
};

// Hands out a read-only view of every wrapper row in the order they are written, its length taken
// from the array itself, so a row added above needs no change here. The view points into the
// constant array and never copies it. Because that array is constinit and has static storage, the
// view never dangles, and a caller running before main, even from another file's static
// initialisation, already sees every row filled.
std::span<const WrapperRow> wrapper_rows() { return Reader::WRAPPERS; }

}  // namespace mv::wardlet::detail
