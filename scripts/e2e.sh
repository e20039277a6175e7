#!/usr/bin/env bash
# The end-to-end test with the real Claude Code client: installs the pinned
# client (scripts/setup-claude-code.sh) and the commands (scripts/install.sh,
# into a temporary HOME), writes the README's settings file into two
# throw-away projects and drives `claude -p` and `tdc-claude` against a
# scripted Messages API on 127.0.0.1 (tests/e2e/). Nothing leaves the
# machine: the client's proxy is a closed port on 127.0.0.1.
#
#   scripts/e2e.sh            (E2E_KEEP=1 keeps the work directory to look at)
#
# Skipped, with one line, only when npm is not installed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if ! command -v npm >/dev/null 2>&1; then
  echo "[e2e] skipped: npm is not installed (it brings the Claude Code client)"
  exit 0
fi

claude="$("$here/scripts/setup-claude-code.sh")"
work="$(mktemp -d "${TMPDIR:-/tmp}/mossvane-e2e.XXXXXX")"
if [ "${E2E_KEEP:-0}" = 1 ]; then
  echo "[e2e] work directory kept: $work"
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/home"
echo "[e2e] installing the commands into $work/home/.local/mossvane"
"$here/scripts/install.sh" "$work/home/.local/mossvane" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  exit 1
}

echo "[e2e] driving $("$claude" --version)"
# The driver bounds each client run and all of them together (five minutes);
# this is the backstop.
timeout -k 10 330 python3 "$here/tests/e2e/claude_code_e2e.py" \
  --claude "$claude" --home "$work/home" --readme "$here/README.md" --work "$work"
