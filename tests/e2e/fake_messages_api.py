#!/usr/bin/env python3
"""A scripted stand-in for the Messages API, for driving the real Claude Code
client in tests without any traffic leaving the machine.

    fake_messages_api.py --script SCRIPT.json --log REQUESTS.jsonl --port-file PORT [--tag TAG]

Listens on 127.0.0.1 at a free port (written to --port-file once it listens)
and answers:

- POST /v1/messages that carries Claude Code's tools (the agent's own
  conversation): the next turn of the script, streamed as server-sent events
  when the request asks for a stream. A turn is {"tool_use": {"name": ...,
  "input": {...}}} or {"text": "..."}; the Nth turn's tool call has the id
  toolu_TAG_NN (a resumed conversation holds earlier runs' ids too, so each
  run takes its own TAG). A turn with "after": PATH is answered only once
  PATH exists (at most a minute later), so that a test can let other things
  happen between a client's prompt and its next step. Once the script is
  used up every such
  request gets a short closing text, so a client never waits for a turn that
  will not come.
- any other POST /v1/messages (titles, summaries, quota checks): a short text.
- POST /v1/messages/count_tokens: a rough count.
- anything else: 404 with an API-shaped error.

Every request is appended to --log as one JSON line: method, path, whether it
was the agent's conversation ("main") and its parsed body.
"""
import argparse
import itertools
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODEL = "claude-sonnet-4-6"


def is_agent_turn(body):
    """The agent's conversation carries the tools Claude Code offers the model;
    its side requests (titles, summaries, quota checks) carry none of the
    file and shell tools."""
    tools = body.get("tools") or []
    names = {t.get("name") for t in tools if isinstance(t, dict)}
    return "Bash" in names and "Read" in names and body.get("max_tokens", 0) > 1


class Script:
    def __init__(self, turns):
        self.turns = list(turns)
        self.next = 0
        self.lock = threading.Lock()

    def take(self):
        with self.lock:
            if self.next < len(self.turns):
                turn = self.turns[self.next]
                self.next += 1
                return turn, self.next
            self.next += 1
            return {"text": "Done."}, self.next


def content_of(turn, number, tag):
    if "tool_use" in turn:
        t = turn["tool_use"]
        return [{"type": "tool_use", "id": "toolu_%s_%02d" % (tag, number),
                 "name": t["name"], "input": t.get("input", {})}], "tool_use"
    return [{"type": "text", "text": turn.get("text", "")}], "end_turn"


def sse(event, data):
    return ("event: %s\ndata: %s\n\n" % (event, json.dumps(data))).encode()


def stream_of(content, stop_reason, message_id):
    out = [sse("message_start", {
        "type": "message_start",
        "message": {"id": message_id, "type": "message",
                    "role": "assistant", "model": MODEL, "content": [],
                    "stop_reason": None, "stop_sequence": None,
                    "usage": {"input_tokens": 100, "output_tokens": 1}}})]
    for i, block in enumerate(content):
        if block["type"] == "text":
            out.append(sse("content_block_start", {"type": "content_block_start", "index": i,
                                                   "content_block": {"type": "text", "text": ""}}))
            out.append(sse("content_block_delta", {"type": "content_block_delta", "index": i,
                                                   "delta": {"type": "text_delta",
                                                             "text": block["text"]}}))
        else:
            start = dict(block, input={})
            out.append(sse("content_block_start", {"type": "content_block_start", "index": i,
                                                   "content_block": start}))
            out.append(sse("content_block_delta", {"type": "content_block_delta", "index": i,
                                                   "delta": {"type": "input_json_delta",
                                                             "partial_json":
                                                                 json.dumps(block["input"])}}))
        out.append(sse("content_block_stop", {"type": "content_block_stop", "index": i}))
    out.append(sse("message_delta", {"type": "message_delta",
                                     "delta": {"stop_reason": stop_reason, "stop_sequence": None},
                                     "usage": {"output_tokens": 20}}))
    out.append(sse("message_stop", {"type": "message_stop"}))
    return b"".join(out)


def make_handler(script, log_path, tag):
    log_lock = threading.Lock()
    side = itertools.count(1)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def record(self, body, main):
            with log_lock, open(log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps({"method": self.command, "path": self.path,
                                    "main": main, "body": body}) + "\n")

        def send(self, status, payload, content_type="application/json"):
            data = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("request-id", "req_e2e")
            self.end_headers()
            self.wfile.write(data)

        def not_found(self):
            self.send(404, {"type": "error",
                            "error": {"type": "not_found_error", "message": "not found"}})

        def do_GET(self):
            self.record(None, False)
            self.not_found()

        def do_HEAD(self):
            self.record(None, False)
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            try:
                body = json.loads(raw or b"null")
            except ValueError:
                body = {"unparsed": raw.decode("utf-8", "replace")}
            path = self.path.split("?", 1)[0]
            if path == "/v1/messages/count_tokens":
                self.record(body, False)
                self.send(200, {"input_tokens": max(1, len(raw) // 4)})
                return
            if path != "/v1/messages" or not isinstance(body, dict):
                self.record(body, False)
                self.not_found()
                return
            main = is_agent_turn(body)
            self.record(body, main)
            if main:
                turn, number = script.take()
                if turn.get("after"):
                    deadline = time.monotonic() + 60
                    while not os.path.exists(turn["after"]) and time.monotonic() < deadline:
                        time.sleep(0.05)
            else:
                turn, number = {"text": "Scripted session"}, 0
            content, stop_reason = content_of(turn, number, tag)
            message_id = "msg_%s_%02d" % (tag, number) if main else "msg_%s_side%02d" % (tag, next(side))
            if body.get("stream"):
                self.send(200, stream_of(content, stop_reason, message_id), "text/event-stream")
                return
            self.send(200, {"id": message_id, "type": "message",
                            "role": "assistant", "model": MODEL, "content": content,
                            "stop_reason": stop_reason, "stop_sequence": None,
                            "usage": {"input_tokens": 100, "output_tokens": 20}})

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--script", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--tag", default="e2e")
    a = p.parse_args()
    with open(a.script, encoding="utf-8") as f:
        script = Script(json.load(f))
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(script, a.log, a.tag))
    server.daemon_threads = True
    # Written whole, then renamed: whoever sees the file reads the port.
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, a.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
