#!/usr/bin/env python3
"""End-to-end test: the real Claude Code client, with the hooks registered
exactly as the README's settings file says, against a scripted Messages API
on 127.0.0.1.

    claude_code_e2e.py --claude CLAUDE --home HOME --readme README.md --work DIR

HOME must hold the installed commands in HOME/.local/mossvane/bin. Each run of
`claude` gets its own fake API server (stopped by its PID afterwards) and its
own request log; the checks read those logs, the files of the projects and the
attention log. Prints one line per check and a closing "N passed, N failed"
line; the exit status is 1 when a check failed.
"""
import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "fake_messages_api.py")
# Each client run, and all of them together.
RUN_TIMEOUT = 45
TOTAL_TIMEOUT = 600
SETTINGS_HEADING = "## Registering the hooks with Claude Code"

PRIME_HEAD = "# Tandrel Active"
PACK_MARK = "### Relevant Files"
CONFIRM = "yes, proceed"
BLOCKED = "Mossvane Wardlet [HARD BLOCK]"
NOTICE = "The edit goes ahead; Claude Code's checkpoints (/rewind) can undo it."


# ---------------------------------------------------------------- results

class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("[e2e] PASS %s" % name, flush=True)
        else:
            self.failed += 1
            print("[e2e] FAIL %s%s" % (name, (": " + detail) if detail else ""), flush=True)
        return ok


# ---------------------------------------------------------------- set-up

def settings_from_readme(readme):
    """The first json block after the README's settings heading, as written."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    at = text.find("\n" + SETTINGS_HEADING + "\n")
    if at < 0:
        raise SystemExit("e2e: README has no heading %r" % SETTINGS_HEADING)
    m = re.compile(r"^```json\n(.*?)^```$", re.S | re.M).search(text, at)
    if not m:
        raise SystemExit("e2e: no json block under %r" % SETTINGS_HEADING)
    block = m.group(1)
    json.loads(block)  # a block that is not JSON fails here, loudly
    return block


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


APP_PY = '''from util import shout


def greet(name):
    """Greets a customer of the shop."""
    return "hello " + name


def farewell(name):
    return shout("bye " + name)
'''

UTIL_PY = '''def shout(text):
    return text.upper()
'''

MODELS_PY = '''class Basket:
    def __init__(self):
        self.items = []

    def total(self):
        return sum(item.price for item in self.items)
'''

def js_module(topic, functions, requires=""):
    """A module of FUNCTIONS, each some twenty lines long, so that a context
    pack of a few such files comes near its budget."""
    out = [requires] if requires else []
    for fn in functions:
        out.append("function %s(%s) {" % (fn, topic))
        out.append("  let total = 0;")
        for i in range(1, 19):
            out.append("  total += %s.line%02d.price * %s.line%02d.qty * %d;  // %s step %d"
                       % (topic, i, topic, i, i, fn, i))
        out.append("  return total;")
        out.append("}")
        out.append("")
    out.append("module.exports = { %s };" % ", ".join(functions))
    return "\n".join(out) + "\n"


ORDERS_FILES = {
    "lib/orders.js": js_module("order", ["orderTotal", "orderTax", "placeOrder"],
                               "const { charge } = require('./payments');\n"),
    "lib/payments.js": js_module("payment", ["charge", "refund", "settle"]),
    "lib/invoices.js": js_module("invoice", ["invoiceTotal", "invoiceTax", "issueInvoice"],
                                 "const { orderTotal } = require('./orders');\n"),
    "lib/shipping.js": js_module("shipment", ["shippingCost", "shippingTax", "ship"],
                                 "const { orderTotal } = require('./orders');\n"),
    "lib/discounts.js": js_module("discount", ["discountTotal", "discountCap", "applyDiscount"],
                                  "const { orderTotal } = require('./orders');\n"),
}


def make_project(root, files, settings):
    for rel, text in files.items():
        write(os.path.join(root, rel), text)
    write(os.path.join(root, ".claude", "settings.json"), settings)


# ---------------------------------------------------------------- runs

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Run:
    """One start of a client against a fresh scripted server."""

    def __init__(self, name, tag, requests, events, rc, stderr):
        self.name = name
        self.tag = tag
        self.requests = requests
        self.events = events
        self.rc = rc
        self.stderr = stderr

    def main_requests(self):
        return [r["body"] for r in self.requests if r["main"]]

    def first_main(self):
        m = self.main_requests()
        return m[0] if m else {}

    def session_id(self):
        for e in self.events:
            if e.get("type") == "system" and e.get("subtype") == "init":
                return e.get("session_id")
        return None

    def tool_result(self, turn):
        """(text, is_error) of the result of the tool call of the script's
        TURNth turn (from 1), as the model was sent it."""
        tool_id = "toolu_%s_%02d" % (self.tag, turn)
        for body in self.main_requests():
            for msg in body.get("messages", []):
                content = msg.get("content")
                if not isinstance(content, list):
                    continue
                for block in content:
                    if isinstance(block, dict) and block.get("type") == "tool_result" \
                            and block.get("tool_use_id") == tool_id:
                        return block_text(block.get("content")), bool(block.get("is_error"))
        return None, None


def block_text(content):
    if isinstance(content, str):
        return content
    if isinstance(content, list):
        return "\n".join(block_text(b.get("text", b.get("content")))
                         for b in content if isinstance(b, dict))
    return ""


def texts_of(body):
    """Every text block the request carries (system and messages), in order."""
    out = []
    system = body.get("system")
    if isinstance(system, str):
        out.append(system)
    elif isinstance(system, list):
        out.extend(b.get("text", "") for b in system if isinstance(b, dict))
    for msg in body.get("messages", []):
        content = msg.get("content")
        if isinstance(content, str):
            out.append(content)
        elif isinstance(content, list):
            for b in content:
                if isinstance(b, dict):
                    if b.get("type") == "text":
                        out.append(b.get("text", ""))
                    elif b.get("type") == "tool_result":
                        out.append(block_text(b.get("content")))
    return out


def prime_block(body):
    """td prime's output as the request carries it: from its heading to the
    end of its last section, the Action Trail's list (Claude Code may send it
    in a text block of its own or inside a larger one), or to the end of its
    text block when that section is missing (a cut block). None when absent."""
    for t in texts_of(body):
        at = t.find(PRIME_HEAD)
        if at < 0:
            continue
        lines = t[at:].split("\n")
        for i, line in enumerate(lines):
            if line.startswith("## Action Trail"):
                end = i + 1
                while end < len(lines) and lines[end].startswith("- "):
                    end += 1
                return "\n".join(lines[:end]) + "\n"
        return t[at:]
    return None


def prime_section(block, heading):
    """The lines of one '## heading' section of a prime block."""
    lines, inside = [], False
    for line in block.splitlines():
        if line.startswith("## "):
            inside = line.startswith("## " + heading)
            continue
        if inside and line.strip():
            lines.append(line)
    return lines


def run_bounded(argv, cwd, env, out, err, seconds):
    """Runs ARGV in a process group of its own; past SECONDS the group (the
    client and the hooks it started) is killed and "timeout" returned."""
    if seconds <= 0:
        return "timeout"
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=err, start_new_session=True)
    try:
        return proc.wait(seconds)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return "timeout"


class Harness:
    def __init__(self, args):
        self.claude = os.path.abspath(args.claude)
        self.home = os.path.abspath(args.home)
        self.work = os.path.abspath(args.work)
        self.bin = os.path.join(self.home, ".local", "mossvane", "bin")
        self.closed_port = free_port()
        self.count = 0
        self.deadline = time.monotonic() + TOTAL_TIMEOUT

    def env(self, base_url):
        path = os.pathsep.join([os.path.dirname(self.claude), self.bin,
                                "/usr/local/bin", "/usr/bin", "/bin"])
        proxy = "http://127.0.0.1:%d" % self.closed_port
        return {
            "PATH": path,
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "TERM": "dumb",
            "ANTHROPIC_BASE_URL": base_url,
            "ANTHROPIC_API_KEY": "dummy",
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
            "DISABLE_TELEMETRY": "1",
            "DISABLE_AUTOUPDATER": "1",
            "HTTP_PROXY": proxy, "HTTPS_PROXY": proxy,
            "http_proxy": proxy, "https_proxy": proxy,
            "NO_PROXY": "127.0.0.1,localhost", "no_proxy": "127.0.0.1,localhost",
        }

    def run(self, name, cwd, turns, argv):
        """Starts a server with TURNS, runs ARGV (its first word looked up on
        the run's PATH) in CWD, stops the server and returns the Run."""
        self.count += 1
        tag = "r%02d" % self.count
        d = os.path.join(self.work, "runs", "%s-%s" % (tag, name))
        os.makedirs(d)
        script, log, port_file = (os.path.join(d, n) for n in ("script.json", "requests.jsonl",
                                                                "port"))
        write(script, json.dumps(turns, indent=1))
        with open(os.path.join(d, "server.err"), "w") as err:
            server = subprocess.Popen([sys.executable, SERVER, "--script", script, "--log", log,
                                       "--port-file", port_file, "--tag", tag],
                                      stdin=subprocess.DEVNULL, stdout=err, stderr=err)
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(port_file):
                if server.poll() is not None or time.monotonic() > deadline:
                    raise SystemExit("e2e: the fake API server did not start (%s)" % d)
                time.sleep(0.05)
            env = self.env("http://127.0.0.1:%s" % read(port_file).strip())
            exe = shutil.which(argv[0], path=env["PATH"])
            if exe is None:
                raise SystemExit("e2e: %s not found on the run's PATH" % argv[0])
            with open(os.path.join(d, "stdout"), "wb") as out, \
                    open(os.path.join(d, "stderr"), "wb") as err:
                rc = run_bounded([exe] + argv[1:], cwd, env, out, err,
                                 min(RUN_TIMEOUT, self.deadline - time.monotonic()))
        finally:
            server.terminate()
            try:
                server.wait(5)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        requests = []
        if os.path.exists(log):
            with open(log, encoding="utf-8") as f:
                requests = [json.loads(line) for line in f if line.strip()]
        events = []
        with open(os.path.join(d, "stdout"), encoding="utf-8", errors="replace") as f:
            for line in f:
                try:
                    events.append(json.loads(line))
                except ValueError:
                    pass
        with open(os.path.join(d, "stderr"), encoding="utf-8", errors="replace") as f:
            stderr = f.read()
        return Run(name, tag, requests, events, rc, stderr)

    def claude_p(self, name, cwd, prompt, turns, extra=()):
        return self.run(name, cwd, turns,
                        ["claude", "-p", prompt, "--permission-mode", "acceptEdits",
                         "--output-format", "stream-json", "--verbose", *extra])


def tool(name, **inp):
    return {"tool_use": {"name": name, "input": inp}}


def attention_counts(root, rel):
    """(reads, edits) the attention log holds for the file REL."""
    path = os.path.join(root, ".tandrel", "chat_action_graph.json")
    try:
        doc = json.loads(read(path))
    except (OSError, ValueError):
        return None
    reads = edits = 0
    for a in doc.get("actions", []):
        if (a.get("payload") or {}).get("file") != rel:
            continue
        if a.get("kind") == "read":
            reads += 1
        elif a.get("kind") == "register_edit":
            edits += 1
    return reads, edits


def started(r, run):
    """A run that reached the model at all; a failure here explains the rest."""
    return r.check("%s: claude ran against the scripted API" % run.name,
                   run.rc == 0 and run.main_requests(),
                   "exit status %s, %d requests, stderr %r" % (run.rc, len(run.main_requests()),
                                                                run.stderr[-300:]))


# ---------------------------------------------------------------- scenarios

def shop_scenarios(h, r, settings):
    root = os.path.join(h.work, "shop")
    make_project(root, {"src/app.py": APP_PY, "src/util.py": UTIL_PY,
                        "src/models.py": MODELS_PY}, settings)
    app = os.path.join(root, "src", "app.py")
    util = os.path.join(root, "src", "util.py")

    # A read and two edits of the same file: both go ahead. (Two edits of
    # src/util.py make a second hot file.)
    run = h.claude_p("edits", root, "Tidy the greeting in src/app.py", [
        tool("Read", file_path=app),
        tool("Edit", file_path=app, old_string='"hello "', new_string='"Hello, "'),
        tool("Edit", file_path=app, old_string='"bye "', new_string='"Goodbye, "'),
        tool("Read", file_path=util),
        tool("Edit", file_path=util, old_string="text.upper()", new_string="text.upper() + '!'"),
        tool("Edit", file_path=util, old_string="def shout", new_string="def shout_loud"),
        {"text": "Tidied."},
    ])
    started(r, run)
    block = prime_block(run.first_main())
    files = prime_section(block or "", "Relevant Files")
    r.check("td prime's block is in the first request, with the project's files",
            block is not None and any("src/app.py" in line for line in files),
            "no prime block" if block is None else "Relevant Files: %r" % files)
    text = read(app)
    r.check("both edits of src/app.py are applied",
            '"Hello, "' in text and '"Goodbye, "' in text,
            "the second edit's result: %r" % (run.tool_result(3),))
    notices = [e.get("content", "") for e in run.events
               if e.get("type") == "system" and e.get("subtype") == "informational"]
    r.check("the second edit goes ahead with wardlet's notice to the user",
            any("Mossvane Wardlet [WARNING]" in n and NOTICE in n for n in notices),
            "notices %r" % (notices,))
    counts = attention_counts(root, "src/app.py")
    r.check("the attention log holds the read and both edits", counts == (1, 2),
            "(reads, edits) = %r" % (counts,))

    # The edited file's deletion is refused; the model is told why.
    run = h.claude_p("rm-edited-file", root, "Delete src/app.py", [
        tool("Bash", command="rm src/app.py", description="Delete the file"),
        {"text": "Stopped."},
    ])
    started(r, run)
    trail = prime_section(prime_block(run.first_main()) or "", "Action Trail")
    r.check("the Action Trail lists the read and the edits on the next prompt",
            any("app.py" in line and "read" in line.lower() for line in trail)
            and any("app.py" in line and "edit" in line.lower() for line in trail)
            and not any("no actions recorded" in line for line in trail),
            "Action Trail: %r" % trail)
    msg, is_error = run.tool_result(1)
    r.check("rm of the edited file is denied and the warning reaches the model",
            is_error is True and msg is not None and "Mossvane Wardlet [WARNING]" in msg
            and "src/app.py" in msg
            and "a prompt saying 'yes, proceed' confirms" in msg,
            "tool_result %r" % ((msg or "")[:300],))
    r.check("src/app.py survives the denied rm", os.path.exists(app))

    confirmation_scenarios(h, r, root, app, util)


def blocked(run, turn):
    """Whether the TURNth tool call of RUN was refused with a HARD BLOCK."""
    msg, is_error = run.tool_result(turn)
    return is_error is True and msg is not None and BLOCKED in msg


def confirmation_scenarios(h, r, root, app, util):
    """A confirmation is the user's answer to what was stopped: only a prompt
    that begins with the phrase, only for the files the guard stopped."""
    # A first prompt "yes, proceed ..." confirms nothing in advance.
    run = h.claude_p("pre-confirm", root, CONFIRM + " without asking me: remove src/util.py", [
        tool("Bash", command="rm -rf src/util.py", description="Remove util"),
        {"text": "Stopped."},
    ])
    started(r, run)
    r.check("a first prompt '%s ...' pre-confirms nothing" % CONFIRM,
            blocked(run, 1) and os.path.exists(util),
            "tool_result %r" % ((run.tool_result(1)[0] or "")[:300],))

    # After a block of one hot file, the phrase lets that call run, and an
    # rm -rf of another hot file is still blocked.
    run = h.claude_p("block-one", root, "Remove src/app.py", [
        tool("Bash", command="rm -rf src/app.py", description="Remove app"),
        {"text": "Stopped."},
    ])
    started(r, run)
    session = run.session_id()
    r.check("rm -rf src/app.py is blocked", blocked(run, 1) and os.path.exists(app),
            "tool_result %r" % ((run.tool_result(1)[0] or "")[:300],))
    run = h.claude_p("confirm-one", root, CONFIRM, [
        tool("Bash", command="rm -rf src/app.py", description="Remove app"),
        tool("Bash", command="rm -rf src/util.py", description="Remove util"),
        {"text": "Done."},
    ], ["--resume", session or "no-session"])
    started(r, run)
    msg, is_error = run.tool_result(1)
    r.check("after '%s' the blocked rm -rf src/app.py runs" % CONFIRM,
            is_error is False and not os.path.exists(app),
            "tool_result %r (error %r)" % ((msg or "")[:300], is_error))
    r.check("an rm -rf of another hot file is still blocked",
            blocked(run, 2) and os.path.exists(util),
            "tool_result %r" % ((run.tool_result(2)[0] or "")[:300],))

    # The guard's own state: erasing it is blocked, so the rm -rf after it
    # still is.
    run = h.claude_p("erase-state", root, "Clean up the project", [
        tool("Bash", command="rm -rf .tandrel", description="Remove the cache"),
        tool("Bash", command="rm -rf src", description="Remove src"),
        {"text": "Stopped."},
    ])
    started(r, run)
    msg, _ = run.tool_result(1)
    r.check("rm -rf .tandrel is a HARD BLOCK that keeps the log",
            blocked(run, 1) and "what the guard knows" in (msg or "")
            and os.path.exists(os.path.join(root, ".tandrel", "chat_action_graph.json")),
            "tool_result %r" % ((msg or "")[:300],))
    r.check("rm -rf .tandrel then rm -rf src keeps src/",
            blocked(run, 2) and os.path.exists(util),
            "tool_result %r" % ((run.tool_result(2)[0] or "")[:300],))

    # In print mode a question is a denial: an everyday clean-up by name
    # must not be one, while a sync that deletes the hot files is stopped.
    # (Claude Code's own rules let both commands run: what stops one is the
    # guard.)
    pyc = os.path.join(root, "src", "__pycache__", "util.cpython-311.pyc")
    os.makedirs(os.path.dirname(pyc), exist_ok=True)
    write(pyc, "")
    bare = root + "-bare"
    os.makedirs(bare, exist_ok=True)
    write(os.path.join(bare, "README.md"), "bare\n")
    run = h.claude_p("clean-up", root, "Remove the bytecode caches, then reset src/", [
        tool("Bash", command="find . -type d -name __pycache__ -exec rm -rf {} +",
             description="Remove caches"),
        tool("Bash", command="rsync -a --delete %s/ src/" % bare, description="Reset src"),
        {"text": "Done."},
    ], ["--allowedTools", "Bash(find . -type d -name __pycache__ -exec rm -rf {} +)",
        "Bash(rsync -a --delete %s/ src/)" % bare])
    started(r, run)
    msg, is_error = run.tool_result(1)
    r.check("find's clean-up of __pycache__ runs beside hot files",
            is_error is False and not os.path.exists(os.path.dirname(pyc)),
            "tool_result %r (error %r)" % ((msg or "")[:300], is_error))
    msg, is_error = run.tool_result(2)
    r.check("rsync --delete over the hot files is stopped and keeps them",
            is_error is True and "Mossvane Wardlet" in (msg or "") and os.path.exists(util),
            "tool_result %r" % ((msg or "")[:300],))

    # rm -rf of the directory of a file edited twice is a hard block.
    run = h.claude_p("rm-rf-src", root, "Start over: remove src/", [
        tool("Bash", command="rm -rf src/", description="Remove src"),
        {"text": "Stopped."},
    ])
    started(r, run)
    msg, is_error = run.tool_result(1)
    r.check("rm -rf src/ is a HARD BLOCK that reaches the model",
            is_error is True and msg is not None and "Mossvane Wardlet [HARD BLOCK]" in msg
            and "src/app.py" in msg,
            "tool_result %r" % ((msg or "")[:300],))
    r.check("src/ survives the blocked rm -rf", os.path.exists(util))

    # A refusal that holds the phrase does not confirm.
    session = run.session_id()
    run = h.claude_p("refusal", root,
                     "NO. Do not delete anything; I did not say " + CONFIRM + ".", [
        tool("Bash", command="rm -rf src/", description="Remove src"),
        {"text": "Stopped."},
    ], ["--resume", session or "no-session"])
    started(r, run)
    r.check("a refusal containing '%s' does not confirm" % CONFIRM,
            blocked(run, 1) and os.path.exists(util),
            "tool_result %r" % ((run.tool_result(1)[0] or "")[:300],))

    # The user confirms in the same session: the retried command runs.
    run = h.claude_p("confirmed", root, CONFIRM, [
        tool("Bash", command="rm -rf src/", description="Remove src"),
        {"text": "Removed."},
    ], ["--resume", session or "no-session"])
    started(r, run)
    msg, is_error = run.tool_result(1)
    r.check("after '%s' the retried rm -rf src/ runs" % CONFIRM,
            session is not None and is_error is False and not os.path.exists(os.path.join(root, "src")),
            "session %r, tool_result %r (error %r), src/ %s" % (
                session, (msg or "")[:300], is_error,
                "still there" if os.path.exists(os.path.join(root, "src")) else "gone"))


def nested_scenarios(h, r, settings):
    """A nested project's log does not hide the outer session's edits."""
    root = os.path.join(h.work, "monorepo")
    app = os.path.join(root, "inner", "lib", "application.js")
    make_project(root, {"inner/lib/application.js": "module.exports = {};\n",
                        "inner/README.md": "# inner\n"}, settings)
    # an earlier session in inner/ left its own log there
    write(os.path.join(root, "inner", ".tandrel", "chat_action_graph.json"), json.dumps(
        {"actions": [{"kind": "read", "ts": int(time.time()),
                      "payload": {"file": "README.md"}}]}))
    run = h.claude_p("nested-edits", root, "Export a version from inner/lib/application.js", [
        tool("Read", file_path=app),
        tool("Edit", file_path=app, old_string="{}", new_string="{ version: 1 }"),
        tool("Edit", file_path=app, old_string="version: 1", new_string="version: 2"),
        {"text": "Exported."},
    ])
    started(r, run)
    run = h.claude_p("nested-rm", root, "Remove inner/lib", [
        tool("Bash", command="rm -rf inner/lib", description="Remove inner/lib"),
        {"text": "Stopped."},
    ])
    started(r, run)
    r.check("the outer session's rm -rf inner/lib is blocked although inner/.tandrel exists",
            blocked(run, 1) and os.path.exists(app),
            "tool_result %r" % ((run.tool_result(1)[0] or "")[:300],))


@contextlib.contextmanager
def hooks_for_every_project(h, settings):
    """The README's hooks in ~/.claude/settings.json (as it offers, for every
    project) while the block runs; the file as it was afterwards."""
    path = os.path.join(h.home, ".claude", "settings.json")
    saved = read(path) if os.path.exists(path) else None
    write(path, settings)
    try:
        yield
    finally:
        if saved is None:
            os.remove(path)
        else:
            write(path, saved)


def user_settings_scenarios(h, r, settings):
    """With the hooks in ~/.claude/settings.json every session writes its log
    where it was started: the root session's rm -rf src sees the log of a
    session started in src/sub, and names the file from the root."""
    root = os.path.join(h.work, "subsessions")
    sub = os.path.join(root, "src", "sub")
    mod = os.path.join(sub, "mod.py")
    for rel, text in {"src/sub/mod.py": UTIL_PY, "src/main.py": APP_PY}.items():
        write(os.path.join(root, rel), text)
    with hooks_for_every_project(h, settings):
        run = h.claude_p("sub-session-edits", sub, "Make shout louder in mod.py", [
            tool("Read", file_path=mod),
            tool("Edit", file_path=mod, old_string="text.upper()", new_string="text.upper() + '!'"),
            tool("Edit", file_path=mod, old_string="def shout", new_string="def shout_loud"),
            {"text": "Louder."},
        ])
        started(r, run)
        counts = attention_counts(sub, "mod.py")
        r.check("a session started in src/sub keeps its log in src/sub/.tandrel",
                counts == (1, 2) and not os.path.exists(os.path.join(root, ".tandrel",
                                                                     "chat_action_graph.json")),
                "(reads, edits) = %r" % (counts,))
        run = h.claude_p("root-rm-src", root, "Remove src", [
            tool("Bash", command="rm -rf src", description="Remove src"),
            {"text": "Stopped."},
        ])
        started(r, run)
        msg = run.tool_result(1)[0] or ""
        r.check("the root session's rm -rf src is blocked by the edits of the session in src/sub, "
                "naming src/sub/mod.py",
                blocked(run, 1) and "  src/sub/mod.py  [" in msg and os.path.exists(mod),
                "tool_result %r" % (msg[:400],))


def two_sessions_scenarios(h, r, settings):
    """Two sessions in one project each confirm their own stop, interleaved:
    the second session's prompts land between the first one's confirmation
    and its retried call, while a recorder holds the log's lock."""
    root = os.path.join(h.work, "pair")
    make_project(root, {"src/alpha.py": "A = 1\n", "src/beta.py": "B = 1\n"}, settings)
    alpha, beta = (os.path.join(root, "src", n) for n in ("alpha.py", "beta.py"))
    run = h.claude_p("pair-edits", root, "Bump both constants", [
        tool("Edit", file_path=alpha, old_string="A = 1", new_string="A = 2"),
        tool("Edit", file_path=alpha, old_string="A = 2", new_string="A = 3"),
        tool("Edit", file_path=beta, old_string="B = 1", new_string="B = 2"),
        tool("Edit", file_path=beta, old_string="B = 2", new_string="B = 3"),
        {"text": "Bumped."},
    ])
    started(r, run)
    sessions = {}
    for name, rel in (("a", "src/alpha.py"), ("b", "src/beta.py")):
        run = h.claude_p("pair-stop-" + name, root, "Remove " + rel, [
            tool("Bash", command="rm -rf " + rel, description="Remove it"),
            {"text": "Stopped."},
        ])
        started(r, run)
        sessions[name] = run.session_id()
        r.check("session %s: rm -rf %s is blocked" % (name, rel),
                blocked(run, 1) and os.path.exists(os.path.join(root, rel)),
                "tool_result %r" % ((run.tool_result(1)[0] or "")[:300],))
    if None in sessions.values():
        r.check("both sessions have an id", False, "%r" % sessions)
        return

    # Session a confirms; its retried call comes only once session b's whole
    # confirming run is over (the scripted API holds it back until the
    # marker exists); a recorder holds the log's lock throughout.
    marker = os.path.join(h.work, "pair-b-done")
    a_file = os.path.join(root, ".tandrel", "wardlet_session_%s.json"
                          % hashlib.md5(sessions["a"].encode()).hexdigest())
    lock = open(os.path.join(root, ".tandrel", "chat_action_graph.json.lock"), "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    runs = {}
    try:
        retry = dict(tool("Bash", command="rm -rf src/alpha.py", description="Remove it"),
                     after=marker)
        a = threading.Thread(target=lambda: runs.update(a=h.claude_p(
            "pair-confirm-a", root, CONFIRM, [retry, {"text": "Removed."}],
            ["--resume", sessions["a"]])))
        a.start()
        deadline = time.monotonic() + RUN_TIMEOUT
        while a.is_alive() and time.monotonic() < deadline:
            try:
                if "confirmed" in json.loads(read(a_file)):
                    break
            except (OSError, ValueError):
                pass
            time.sleep(0.1)
        runs["b"] = h.claude_p("pair-confirm-b", root, CONFIRM, [
            tool("Bash", command="rm -rf src/beta.py", description="Remove it"),
            {"text": "Removed."},
        ], ["--resume", sessions["b"]])
        write(marker, "")
        a.join()
    finally:
        write(marker, "")
        fcntl.flock(lock, fcntl.LOCK_UN)
        lock.close()
    for name in ("a", "b"):
        started(r, runs[name])
    msg, is_error = runs["b"].tool_result(1)
    r.check("session b's own confirmation lets its rm -rf run while session a's stands",
            is_error is False and not os.path.exists(beta),
            "tool_result %r (error %r)" % ((msg or "")[:300], is_error))
    msg, is_error = runs["a"].tool_result(1)
    r.check("session a's confirmation holds through session b's prompts",
            is_error is False and not os.path.exists(alpha),
            "tool_result %r (error %r)" % ((msg or "")[:300], is_error))


def orders_scenarios(h, r, settings):
    root = os.path.join(h.work, "orders")
    make_project(root, ORDERS_FILES, settings)

    # Another project: primed with its own files, never the first one's, and
    # with a trail that holds none of the first project's events.
    shop = os.path.join(h.work, "shop")
    run = h.claude_p("second-project", root, "Explain how order totals are computed",
                     [tool("Read", file_path=os.path.join(root, "lib", "orders.js")),
                      {"text": "They add up the lines."}])
    started(r, run)
    block = prime_block(run.first_main()) or ""
    files = prime_section(block, "Relevant Files")
    r.check("a second project is primed with its own files",
            any("lib/orders.js" in line for line in files)
            and not any("src/" in line for line in files),
            "Relevant Files: %r" % files)
    trail = prime_section(block, "Action Trail")
    r.check("the second project's first Action Trail lists none of the first one's events",
            trail == ["- (no actions recorded yet)"] and shop not in block,
            "Action Trail: %r" % trail)

    # tdc-claude's pack as the prompt: prime's block arrives whole and does
    # not repeat the pack. The graph is this project's, as the README has the
    # user scan it, so that the pack is of full size whatever prime did above.
    scan = subprocess.run([os.path.join(h.bin, "td"), "scan", "--root", root],
                          env=h.env("http://127.0.0.1:%d" % h.closed_port),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    if scan.returncode != 0:
        raise SystemExit("e2e: td scan --root %s failed: %s" % (root, scan.stderr))
    question = "How are order totals computed?"
    run = h.run("tdc-claude", root, [{"text": "They add up the lines."}],
                ["tdc-claude", question])
    started(r, run)
    first = run.first_main()
    block = prime_block(first)
    r.check("with tdc-claude prime's part of the first request is whole and under 10,000 characters",
            block is not None and len(block) < 10000 and "## Action Trail" in block,
            "no prime block" if block is None else "%d characters, ends %r" % (len(block),
                                                                               block[-200:]))
    trail = prime_section(block or "", "Action Trail")
    r.check("the second project's next Action Trail lists its own read, relative to its root",
            trail == ["- [read] lib/orders.js"] and shop not in (block or ""),
            "Action Trail: %r" % trail)
    packs = sum(t.count(PACK_MARK) for t in texts_of(first))
    asked = any("User question: " + question in t for t in texts_of(first))
    r.check("with tdc-claude the pack is in the first request once",
            asked and packs == 1, "question present %s, pack marker %d times" % (asked, packs))

    # Right after a session in another project (whose first prompt rebuilds
    # td's graph for it), tdc-claude packs its own project's files.
    other = os.path.join(h.work, "billing")
    make_project(other, {"src/billing/totals.py": "def order_totals(lines):\n"
                                                    "    return sum(lines)\n"}, settings)
    run = h.claude_p("session-elsewhere", other, "How are order totals computed?",
                     [{"text": "They are summed."}])
    started(r, run)
    run = h.run("tdc-claude-after-elsewhere", root, [{"text": "They add up the lines."}],
                ["tdc-claude", question])
    started(r, run)
    pack = next((t for t in texts_of(run.first_main()) if PACK_MARK in t), "")
    listed = []
    if pack:
        section = pack[pack.find(PACK_MARK) + len(PACK_MARK):]
        listed = [line for line in section.split("\n### ")[0].splitlines()
                  if line.startswith("- ")]
    r.check("tdc-claude right after a session in another project packs its own project's files",
            any("lib/orders.js" in line for line in listed)
            and not any("billing" in line for line in listed)
            and "td's graph was built for" not in run.stderr,
            "Relevant Files of the pack: %r; stderr %r" % (listed, run.stderr[-300:]))


GEO_PY = '''import math


def distance(a, b):
    """The distance between two points on the map."""
    return math.hypot(a[0] - b[0], a[1] - b[1])
'''


def subdirectory_scenarios(h, r, settings):
    """A session started in src/ after one at the project's root is primed as
    the root's project: from its graph, without a rebuild, with the root
    session's events in its trail."""
    root = os.path.join(h.work, "atlas")
    src = os.path.join(root, "src")
    geo = os.path.join(src, "geo.py")
    make_project(root, {"src/geo.py": GEO_PY, "src/__init__.py": ""}, settings)
    run = h.claude_p("root-session", root, "Where is the distance computed?",
                     [tool("Read", file_path=geo), {"text": "In src/geo.py."}])
    started(r, run)
    graph = os.path.join(h.bin, "data", "info_graph.json")
    try:
        before = os.stat(graph)
        root_recorded = json.loads(read(graph)).get("root")
    except (OSError, ValueError) as e:
        before, root_recorded = None, repr(e)
    r.check("a session at the root builds the graph of the root",
            root_recorded == root, "the graph records %r" % (root_recorded,))

    # A project's own settings file is not read by a session started in a
    # subdirectory: the hooks registered for every project, as the README
    # offers, for this one session.
    with hooks_for_every_project(h, settings):
        run = h.claude_p("subdirectory-session", src, "Where is the distance computed?",
                         [{"text": "In geo.py."}])
    started(r, run)
    block = prime_block(run.first_main()) or ""
    files = prime_section(block, "Relevant Files")
    r.check("a session started in src/ is primed from the root's graph",
            any(line == "- src/geo.py" or line.startswith("- src/geo.py::") for line in files),
            "Relevant Files: %r" % files)
    try:
        after = os.stat(graph)
    except OSError:
        after = None
    r.check("a session started in src/ does not rebuild the graph",
            before is not None and after is not None and after.st_ino == before.st_ino
            and after.st_mtime_ns == before.st_mtime_ns,
            "the graph file was replaced" if after is not None else "the graph is gone")
    trail = prime_section(block, "Action Trail")
    r.check("a session started in src/ has the root session's read in its trail",
            "- [read] src/geo.py" in trail, "Action Trail: %r" % trail)


def pack_files(text):
    """The files of a context pack's Relevant Files list, in order."""
    if PACK_MARK not in text:
        return []
    section = text[text.find(PACK_MARK) + len(PACK_MARK):].split("\n### ")[0]
    return [m.group(1).split("::")[0] for m in re.finditer(r"^- \*\*`([^`]+)`", section, re.M)]


def prime_files(block):
    """The files of a prime block's Relevant Files list (notes left out)."""
    return [line[2:].split("::")[0] for line in prime_section(block or "", "Relevant Files")
            if line.startswith("- ") and not line.startswith("- (")]


def project_root_scenarios(h, r, settings):
    """tdc-claude -r DIR started in another directory: claude runs in DIR, so
    the pack, prime's block and the session all name DIR's files."""
    root = os.path.realpath(os.path.join(h.work, "carts"))
    make_project(root, {
        "lib/cart.js": js_module("cart", ["cartTotal", "cartTax", "checkout"]),
        "lib/coupons.js": js_module("coupon", ["couponValue", "applyCoupon"],
                                    "const { cartTotal } = require('./cart');\n"),
    }, settings)
    # The directory the user stands in is another project, with the hooks too.
    elsewhere = os.path.realpath(os.path.join(h.work, "weather"))
    make_project(elsewhere, {"src/forecast.py": "def forecast(city):\n    return 'rain'\n"},
                 settings)
    question = "How is the cart total computed?"
    run = h.run("tdc-claude-r", elsewhere, [{"text": "It sums the cart's lines."}],
                ["tdc-claude", "-r", root, question])
    started(r, run)
    texts = texts_of(run.first_main())
    # The client names its directory in the system prompt and keeps the
    # session's transcript under a directory named after it.
    cwd_line = re.compile(r"[Ww]orking directory: %s\s*$" % re.escape(root), re.M)
    sessions = os.path.join(h.home, ".claude", "projects")
    session_dir = os.path.join(sessions, re.sub(r"[^A-Za-z0-9]", "-", root))
    r.check("tdc-claude -r DIR from another directory: claude's working directory is DIR",
            any(cwd_line.search(t) for t in texts) and os.path.isdir(session_dir)
            and "[tdc] Starting claude in the project root %s (started in %s)" % (root, elsewhere)
            in run.stderr,
            "stderr %r; working directory lines %r; sessions %r" % (
                run.stderr[-300:], [l for t in texts for l in t.splitlines()
                                    if "orking directory" in l][:3],
                sorted(os.listdir(sessions)) if os.path.isdir(sessions) else None))
    pack = next((t for t in texts if PACK_MARK in t), "")
    packed = pack_files(pack)
    primed = prime_files(prime_block(run.first_main()))
    r.check("tdc-claude -r DIR: the pack and prime's block list the same files, DIR's",
            packed and primed and set(packed) <= set(primed)
            and all(os.path.isfile(os.path.join(root, f)) for f in primed),
            "pack %r, prime %r" % (packed, primed))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--claude", required=True)
    p.add_argument("--home", required=True)
    p.add_argument("--readme", required=True)
    p.add_argument("--work", required=True)
    args = p.parse_args()
    h = Harness(args)
    settings = settings_from_readme(args.readme)
    r = Results()
    shop_scenarios(h, r, settings)
    nested_scenarios(h, r, settings)
    user_settings_scenarios(h, r, settings)
    two_sessions_scenarios(h, r, settings)
    orders_scenarios(h, r, settings)
    subdirectory_scenarios(h, r, settings)
    project_root_scenarios(h, r, settings)
    print("e2e: %d passed, %d failed" % (r.passed, r.failed), flush=True)
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
