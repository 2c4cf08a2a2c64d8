"""A probe studio build: an ASGI app, served by Debian's uvicorn as the shell serves a studio.

GET serves frontend/ (the probe page and its media); POST /report appends the request's body
as one line to the file named by ZEFRA_PROBE_REPORTS, so a test reads what the page saw.
No framework: the bare ASGI interface uvicorn speaks.
"""

import os
import pathlib

FRONTEND = pathlib.Path(__file__).resolve().parent.parent / "frontend"
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".mp4": "video/mp4",
         ".webm": "video/webm"}


async def read_body(receive):
    body = b""
    while True:
        message = await receive()
        body += message.get("body", b"")
        if not message.get("more_body"):
            return body


async def send_response(send, status, body=b"", content_type="text/plain"):
    await send({"type": "http.response.start", "status": status,
                "headers": [(b"content-type", content_type.encode()),
                            (b"content-length", str(len(body)).encode()),
                            (b"cache-control", b"no-store")]})
    await send({"type": "http.response.body", "body": body})


async def app(scope, receive, send):
    if scope["type"] == "lifespan":
        while True:
            message = await receive()
            if message["type"] == "lifespan.startup":
                await send({"type": "lifespan.startup.complete"})
            elif message["type"] == "lifespan.shutdown":
                await send({"type": "lifespan.shutdown.complete"})
                return
    if scope["type"] != "http":
        return
    path = scope["path"]
    if scope["method"] == "POST" and path == "/report":
        line = (await read_body(receive)).decode("utf-8", "replace").replace("\n", " ")
        reports = os.environ.get("ZEFRA_PROBE_REPORTS")
        if reports:
            with open(reports, "a", encoding="utf-8") as f:
                f.write(line + "\n")
        await send_response(send, 204)
        return
    name = "index.html" if path == "/" else path.lstrip("/")
    file = (FRONTEND / name).resolve()
    if scope["method"] != "GET" or FRONTEND not in file.parents or not file.is_file():
        await send_response(send, 404, b"not found")
        return
    await send_response(send, 200, file.read_bytes(), TYPES.get(file.suffix, "application/octet-stream"))
