"""The studio backend the benchmarks run under the real uvicorn: a plain ASGI app.

Everything it measures is stamped on the monotonic clock (shared by every process on the
machine) into files in $ZEFRA_BENCH_STAMPS, read by bench/shell_bench.cpp:

    listen.ns      the moment the listening socket opened
    get.ns         the first request of the studio page (GET /)

Routes:
    GET /                      the studio page (frontend/index.html)
    GET /bench/flood?n=N       answers, then writes N lines "flood <i>" and "flood end" to
                               standard error (the bench watches the shell's backend.log)
    GET /bench/flood-null?n=N  writes the same lines to /dev/null; answers the time it took
    GET /bench/flood-result    {start, written}, 404 until the lines are written
"""

import json
import os
import socket
import sys
import threading
import time
from pathlib import Path
from urllib.parse import parse_qs

STAMPS = Path(os.environ.get("ZEFRA_BENCH_STAMPS", "/nonexistent"))
PAGE = (Path(__file__).resolve().parent.parent / "frontend" / "index.html").read_bytes()
CHUNK_LINES = 1000

_listen = socket.socket.listen
_stamped = set()
_flood = {}


def stamp(name):
    if name in _stamped:
        return
    _stamped.add(name)
    tmp = STAMPS / (name + ".tmp")
    tmp.write_text(str(time.monotonic_ns()))
    tmp.rename(STAMPS / name)


def listen_and_stamp(self, *args):
    _listen(self, *args)
    stamp("listen.ns")


# uvicorn opens its socket through asyncio, which calls socket.listen: the earliest moment a
# connection can succeed.
socket.socket.listen = listen_and_stamp


def write_lines(stream, n):
    for first in range(0, n, CHUNK_LINES):
        last = min(n, first + CHUNK_LINES)
        stream.write("".join(f"flood {i}\n" for i in range(first, last)))
    stream.write("flood end\n")
    stream.flush()


def flood_to_stderr(n):
    _flood.clear()
    _flood["start"] = time.monotonic_ns()
    write_lines(sys.stderr, n)
    _flood["written"] = time.monotonic_ns()


async def send(send_fn, status, body, content_type="application/json"):
    await send_fn({"type": "http.response.start", "status": status,
                   "headers": [(b"content-type", content_type.encode()),
                               (b"cache-control", b"no-store")]})
    await send_fn({"type": "http.response.body", "body": body})


async def app(scope, receive, send_fn):
    if scope["type"] == "lifespan":
        while True:
            message = await receive()
            if message["type"] == "lifespan.startup":
                await send_fn({"type": "lifespan.startup.complete"})
            elif message["type"] == "lifespan.shutdown":
                await send_fn({"type": "lifespan.shutdown.complete"})
                return
    if scope["type"] != "http":
        return
    path = scope["path"]
    query = {k: v[0] for k, v in parse_qs(scope["query_string"].decode()).items()}
    if path == "/":
        stamp("get.ns")
        await send(send_fn, 200, PAGE, "text/html; charset=utf-8")
    elif path == "/bench/flood":
        threading.Thread(target=flood_to_stderr, args=(int(query["n"]),), daemon=True).start()
        await send(send_fn, 200, b"{}")
    elif path == "/bench/flood-null":
        start = time.monotonic_ns()
        with open(os.devnull, "w") as null:
            write_lines(null, int(query["n"]))
        await send(send_fn, 200, json.dumps({"ns": time.monotonic_ns() - start}).encode())
    elif path == "/bench/flood-result":
        if "written" in _flood:
            await send(send_fn, 200, json.dumps(_flood).encode())
        else:
            await send(send_fn, 404, b"{}")
    else:
        await send(send_fn, 404, b"{}")
