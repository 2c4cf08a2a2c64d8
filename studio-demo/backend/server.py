"""Demo studio backend: a plain ASGI application, no web framework.

The shell starts it as `python -m uvicorn backend.server:app --host 127.0.0.1 --port N`
with this build folder as working folder and import path. Routes:

    GET  /                  the studio page, frontend/index.html
    GET  /api/status        what runs here, as JSON (versions, data folder, FFmpeg, PyTorch)
    POST /api/restart       answers, then ends the process with exit code 42: the shell
                            starts the backend again on the same port
    POST /api/stage-update  copies this build into the data folder's waiting slot with a
                            higher version, answers, then exits with 42: the shell promotes
                            the copy and starts it

POST routes want a JSON body (Content-Type: application/json). A plain HTML form on another
site cannot send that without the browser asking first, so such a page cannot restart the
studio behind the user's back.

Only the shell's own window is answered. The shell starts the backend with a new secret in
ZEFRA_SESSION_SECRET and gives its window the same secret as the cookie "zefra_session" of
this origin; any other program on the machine, or a page in the user's browser, lacks it. A
request without that cookie, or whose Host is not 127.0.0.1:<port> (a name of another site
that resolves to this machine, DNS rebinding), gets 403 and a short page. Run without the
variable (by an older shell), the cookie is not asked for.

Lines written to standard error show up in the launcher's log while it is on screen;
standard output is discarded by the shell.
"""

import asyncio
import hmac
import json
import os
import re
import shutil
import subprocess
import sys
import threading
from pathlib import Path

from backend.version import STUDIO_VERSION

BUILD_DIR = Path(__file__).resolve().parent.parent
PAGE_FILE = BUILD_DIR / "frontend" / "index.html"
# Requests answered since start, by "METHOD /path": shows which pages the window loaded.
REQUESTS = {}

# The shell restarts a backend that ends itself with this code, promoting a waiting build.
RESTART_EXIT_CODE = 42
# Time for the answer to leave the socket before the process ends.
EXIT_DELAY_SECONDS = 0.3
# What the shell gives this backend and its window (see the module's notes).
SECRET_VARIABLE = "ZEFRA_SESSION_SECRET"
SESSION_COOKIE = "zefra_session"
REFUSED_PAGE = (b"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Not here</title>"
                b"</head><body><p>This studio answers only its own window. Open it from the "
                b"Vantle Studio app.</p></body></html>")
# The data-folder slot the shell promotes builds from.
PENDING_SLOT = "studio_override_pending"
FFMPEG_TIMEOUT_SECONDS = 5


def log(message):
    print(f"[studio] {message}", file=sys.stderr, flush=True)


# ---- What the status page shows ---------------------------------------------------------


def ffmpeg_info():
    """Which ffmpeg the studio would use and its version; never raises."""
    folder = os.environ.get("ZEFRA_FFMPEG_DIR")
    if folder:
        source = "ZEFRA_FFMPEG_DIR"
        candidate = os.path.join(folder, "ffmpeg")
        path = candidate if os.access(candidate, os.X_OK) else None
    else:
        source = "PATH"
        path = shutil.which("ffmpeg")
    info = {"source": source, "path": path, "version": None, "error": None}
    if path is None:
        info["error"] = "ffmpeg not found"
        return info
    try:
        done = subprocess.run(
            [path, "-version"],
            # The session secret is this backend's alone: no program it starts gets it.
            env={k: v for k, v in os.environ.items() if k != SECRET_VARIABLE},
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            errors="replace",
            timeout=FFMPEG_TIMEOUT_SECONDS,
        )
    except (OSError, subprocess.SubprocessError) as exc:
        info["error"] = str(exc)
        return info
    first_line = done.stdout.splitlines()[0] if done.stdout else ""
    match = re.match(r"ffmpeg version (\S+)", first_line)
    info["version"] = match.group(1) if match else (first_line or None)
    if done.returncode != 0:
        info["error"] = f"ffmpeg -version exited with {done.returncode}"
    return info


def torch_info():
    """Whether PyTorch imports and the device it would pick (MPS, then CUDA, then CPU)."""
    try:
        import torch
    except Exception as exc:  # missing, or installed but broken: both mean "not usable"
        return {"available": False, "version": None, "device": None,
                "error": f"{type(exc).__name__}: {exc}"}
    mps = getattr(torch.backends, "mps", None)
    if mps is not None and mps.is_available():
        device = "mps"
    elif torch.cuda.is_available():
        device = "cuda"
    else:
        device = "cpu"
    return {"available": True, "version": torch.__version__, "device": device, "error": None}


def status():
    return {
        "studio_version": STUDIO_VERSION,
        "shell_version": os.environ.get("ZEFRA_SHELL_VERSION"),
        "managed": os.environ.get("ZEFRA_QUARNEL_MANAGED") == "1",
        "data_dir": os.environ.get("ZEFRA_DATA_DIR"),
        "build_dir": str(BUILD_DIR),
        "python": sys.version.split()[0],
        "pid": os.getpid(),
        "ffmpeg": ffmpeg_info(),
        "torch": torch_info(),
        "requests": dict(REQUESTS),
    }


# ---- Update contract ---------------------------------------------------------------------


def bump_patch(version):
    numbers = [int(n) for n in re.findall(r"\d+", version)[:3]]
    numbers += [0] * (3 - len(numbers))
    numbers[2] += 1
    return ".".join(str(n) for n in numbers)


def stage_update(data_dir):
    """Copies this build into the waiting slot with the next patch version.

    The copy is written beside the slot and renamed into place, so the shell never finds a
    half-written build there. Returns the new version.
    """
    new_version = bump_patch(STUDIO_VERSION)
    pending = data_dir / PENDING_SLOT
    staging = data_dir / f".{PENDING_SLOT}.{os.getpid()}.tmp"
    data_dir.mkdir(parents=True, exist_ok=True)
    shutil.rmtree(staging, ignore_errors=True)
    try:
        shutil.copytree(BUILD_DIR, staging,
                        ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
        version_file = staging / "backend" / "version.py"
        text = version_file.read_text(encoding="utf-8")
        line = f'STUDIO_VERSION = "{new_version}"'
        text, found = re.subn(r"^STUDIO_VERSION\s*=.*$", line, text, count=1, flags=re.M)
        if not found:
            text += line + "\n"
        version_file.write_text(text, encoding="utf-8")
        if pending.is_symlink() or pending.is_file():
            pending.unlink()
        elif pending.exists():
            shutil.rmtree(pending)
        os.rename(staging, pending)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise
    return new_version


def exit_soon(code):
    """Ends the process shortly after the current answer has been sent."""
    timer = threading.Timer(EXIT_DELAY_SECONDS, os._exit, args=(code,))
    timer.daemon = True
    timer.start()


# ---- HTTP ------------------------------------------------------------------------------


async def respond(send, status_code, body, content_type):
    await send({
        "type": "http.response.start",
        "status": status_code,
        "headers": [
            (b"content-type", content_type.encode("ascii")),
            (b"content-length", str(len(body)).encode("ascii")),
            (b"cache-control", b"no-store"),
        ],
    })
    await send({"type": "http.response.body", "body": body})


async def respond_json(send, status_code, value):
    await respond(send, status_code, json.dumps(value).encode("utf-8"),
                  "application/json; charset=utf-8")


async def read_body(receive):
    body = b""
    while True:
        message = await receive()
        if message["type"] == "http.disconnect":
            return body
        body += message.get("body", b"")
        if not message.get("more_body", False):
            return body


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
    if not server or header(scope, "host") != f"127.0.0.1:{server[1]}":
        return False
    secret = os.environ.get(SECRET_VARIABLE)
    if not secret:
        return True
    given = cookie(scope, SESSION_COOKIE)
    return given is not None and hmac.compare_digest(given.encode(), secret.encode())


async def page(scope, receive, send):
    # Read on every request so edits to the page show on reload.
    await respond(send, 200, PAGE_FILE.read_bytes(), "text/html; charset=utf-8")


async def get_status(scope, receive, send):
    # ffmpeg and the PyTorch import block; keep them off the event loop.
    value = await asyncio.get_running_loop().run_in_executor(None, status)
    await respond_json(send, 200, value)


async def restart(scope, receive, send):
    log("restart requested; exiting with code 42")
    await respond_json(send, 200, {"ok": True, "action": "restart"})
    exit_soon(RESTART_EXIT_CODE)


async def stage(scope, receive, send):
    data_dir = os.environ.get("ZEFRA_DATA_DIR")
    if not data_dir:
        await respond_json(send, 409, {"ok": False, "error": "ZEFRA_DATA_DIR is not set"})
        return
    try:
        version = await asyncio.get_running_loop().run_in_executor(
            None, stage_update, Path(data_dir))
    except OSError as exc:
        log(f"staging an update failed: {exc}")
        await respond_json(send, 500, {"ok": False, "error": str(exc)})
        return
    log(f"staged build {version} in {PENDING_SLOT}; exiting with code 42")
    await respond_json(send, 200, {"ok": True, "action": "stage-update", "version": version})
    exit_soon(RESTART_EXIT_CODE)


ROUTES = {
    ("GET", "/"): page,
    ("GET", "/api/status"): get_status,
    ("POST", "/api/restart"): restart,
    ("POST", "/api/stage-update"): stage,
}


async def lifespan(receive, send):
    while True:
        message = await receive()
        if message["type"] == "lifespan.startup":
            log(f"studio {STUDIO_VERSION} starting from {BUILD_DIR}")
            await send({"type": "lifespan.startup.complete"})
        elif message["type"] == "lifespan.shutdown":
            await send({"type": "lifespan.shutdown.complete"})
            return


async def app(scope, receive, send):
    if scope["type"] == "lifespan":
        await lifespan(receive, send)
        return
    if scope["type"] != "http":
        return  # no websockets here
    method, path = scope["method"], scope["path"]
    if not from_own_window(scope):
        await respond(send, 403, REFUSED_PAGE, "text/html; charset=utf-8")
        return
    key = f"{method} {path}"
    REQUESTS[key] = REQUESTS.get(key, 0) + 1
    handler = ROUTES.get((method, path))
    if handler is None:
        if any(route_path == path for _, route_path in ROUTES):
            await respond_json(send, 405, {"ok": False, "error": "method not allowed"})
        else:
            await respond_json(send, 404, {"ok": False, "error": "not found"})
        return
    if method == "POST":
        await read_body(receive)
        if not header(scope, "content-type").startswith("application/json"):
            await respond_json(send, 415, {"ok": False, "error": "expected application/json"})
            return
    await handler(scope, receive, send)
