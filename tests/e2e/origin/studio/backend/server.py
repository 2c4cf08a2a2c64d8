"""A probe studio build: its page reports to this backend what it finds of the last launch.

Routes:
    GET  /               the page (frontend/index.html); reports "cookie <value>" of the cookie
                         "probe" the request carried ("none"), then sets it for a day
    GET  /report?<text>  the page's report, kept in order
    GET  /api/reports    every report since this backend started, as a JSON list
    POST /api/restart    answers, then exits with 42 (the shell starts it again)

Like the demo studio, it answers only requests that carry the window's session cookie
(ZEFRA_SESSION_SECRET), so a report reaches it only from the window.
"""

import asyncio
import hmac
import json
import os
import sys
import urllib.parse
from pathlib import Path

PAGE = (Path(__file__).resolve().parent.parent / "frontend" / "index.html").read_bytes()
REPORTS = []


async def answer(send, status, body, kind=b"text/plain", headers=()):
    await send({"type": "http.response.start", "status": status,
                "headers": [(b"content-type", kind), (b"cache-control", b"no-store"), *headers]})
    await send({"type": "http.response.body", "body": body})


def from_window(scope):
    secret = os.environ.get("ZEFRA_SESSION_SECRET", "")
    for name, value in scope["headers"]:
        if name == b"cookie":
            for part in value.decode("latin-1").split(";"):
                key, _, val = part.strip().partition("=")
                if key == "zefra_session" and secret and hmac.compare_digest(val, secret):
                    return True
    return False


async def app(scope, receive, send):
    if scope["type"] != "http":
        return
    path, method = scope["path"], scope["method"]
    if not from_window(scope):
        return await answer(send, 403, b"not the window")
    if method == "GET" and path == "/":
        sent = "none"
        for name, value in scope["headers"]:
            if name == b"cookie":
                for part in value.decode("latin-1").split(";"):
                    key, _, val = part.strip().partition("=")
                    if key == "probe":
                        sent = val
        REPORTS.append("cookie " + sent)
        return await answer(send, 200, PAGE, b"text/html; charset=utf-8",
                            [(b"set-cookie", b"probe=kept; Max-Age=86400; Path=/")])
    if method == "GET" and path == "/report":
        REPORTS.append(urllib.parse.unquote(scope["query_string"].decode()))
        return await answer(send, 200, b"ok")
    if method == "GET" and path == "/api/reports":
        return await answer(send, 200, json.dumps(REPORTS).encode(), b"application/json")
    if method == "POST" and path == "/api/restart":
        await answer(send, 200, b"restarting")
        asyncio.get_running_loop().call_later(0.3, os._exit, 42)
        return
    await answer(send, 404, b"not found")
