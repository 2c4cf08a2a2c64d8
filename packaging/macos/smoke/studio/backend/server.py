"""The Mac smoke test's studio build (packaging/macos/smoke-test.sh puts it into the data
folder's studio_override slot): a plain ASGI application, like the demo studio, whose page
tries what the window must allow and refuse and reports each outcome here. Python 3.9 or newer.

    GET /                    the page (frontend/index.html)
    GET /frame.html          the page of its frames (frontend/frame.html)
    GET /report?<text>       writes "[smoke] REPORT <text>" to standard error, which the shell
                             keeps in backend.log
    GET /smoke-download.txt  an attachment whose text is smoke.json's token

Like the demo studio, it answers only the shell's own window: the shell starts it with a new
secret in ZEFRA_SESSION_SECRET and gives its window that secret as the cookie "zefra_session";
a request without it, or whose Host is not 127.0.0.1:<port>, gets 403. Only frame.html, the
page of frames of other origins (which carry neither), is served to anyone.
"""

import hmac
import json
import os
import sys
import urllib.parse
from pathlib import Path

BUILD_DIR = Path(__file__).resolve().parent.parent
PAGE_FILE = BUILD_DIR / "frontend" / "index.html"
FRAME_FILE = BUILD_DIR / "frontend" / "frame.html"
SETTINGS_FILE = BUILD_DIR / "smoke.json"
SECRET_VARIABLE = "ZEFRA_SESSION_SECRET"
SESSION_COOKIE = "zefra_session"


def log(message):
    print("[smoke] %s" % message, file=sys.stderr, flush=True)


def settings():
    try:
        return json.loads(SETTINGS_FILE.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return {}


async def respond(send, status_code, body, content_type, extra=()):
    headers = [(b"content-type", content_type.encode("ascii")),
               (b"content-length", str(len(body)).encode("ascii")),
               (b"cache-control", b"no-store")]
    headers.extend(extra)
    await send({"type": "http.response.start", "status": status_code, "headers": headers})
    await send({"type": "http.response.body", "body": body})


async def page(scope, send):
    await respond(send, 200, PAGE_FILE.read_bytes(), "text/html; charset=utf-8")


async def frame(scope, send):
    await respond(send, 200, FRAME_FILE.read_bytes(), "text/html; charset=utf-8")


async def report(scope, send):
    text = urllib.parse.unquote(scope.get("query_string", b"").decode("latin-1"))
    log("REPORT " + text.replace("\n", " ")[:2000])
    await respond(send, 204, b"", "text/plain")


async def download(scope, send):
    body = ("Vantle Studio smoke download %s\n" % settings().get("token", "")).encode("utf-8")
    await respond(send, 200, body, "text/plain; charset=utf-8",
                  [(b"content-disposition", b'attachment; filename="smoke-download.txt"')])


def header(scope, name):
    for key, value in scope["headers"]:
        if key.decode("latin-1").lower() == name:
            return value.decode("latin-1")
    return ""


def cookie(scope, name):
    """The value of cookie `name` the request carries, or None."""
    for key, value in scope["headers"]:
        if key.decode("latin-1").lower() != "cookie":
            continue
        for part in value.decode("latin-1").split(";"):
            key_part, _, val = part.strip().partition("=")
            if key_part == name:
                return val
    return None


def from_own_window(scope):
    """True for a request of the shell's own window: to this very address, with the secret."""
    server = scope.get("server")
    if not server or header(scope, "host") != "127.0.0.1:%d" % server[1]:
        return False
    secret = os.environ.get(SECRET_VARIABLE)
    if not secret:
        return True
    given = cookie(scope, SESSION_COOKIE)
    return given is not None and hmac.compare_digest(given.encode(), secret.encode())


ROUTES = {"/": page, "/frame.html": frame, "/report": report, "/smoke-download.txt": download}


async def app(scope, receive, send):
    if scope["type"] == "lifespan":
        while True:
            message = await receive()
            if message["type"] == "lifespan.startup":
                log("smoke studio starting from %s" % BUILD_DIR)
                log("session cookie checked: %s" % (
                    "yes" if os.environ.get(SECRET_VARIABLE) else "no (no %s)" % SECRET_VARIABLE))
                await send({"type": "lifespan.startup.complete"})
            elif message["type"] == "lifespan.shutdown":
                await send({"type": "lifespan.shutdown.complete"})
                return
    if scope["type"] != "http":
        return
    if scope["path"] != "/frame.html" and not from_own_window(scope):
        await respond(send, 403, b"This studio answers only its own window.\n", "text/plain")
        return
    route = ROUTES.get(scope["path"]) if scope["method"] == "GET" else None
    if route is None:
        await respond(send, 404, b"not here\n", "text/plain")
        return
    await route(scope, send)
