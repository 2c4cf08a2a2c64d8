"""A studio backend stand-in, started by the shell the way it starts the real one:
`python -m uvicorn backend.server:app --host 127.0.0.1 --port N` in this folder.

Serves one page on the port. Every request for it and for /tick writes a line on standard
error (the shell shows these as the backend's output); so do three lines at start and the
address once listening, as the real server announces it. The page records into the file
named by ZEFRA_TEST_STUDIO_REPORTS, one line each:
  ready <port>      the page loaded
  boot-event        the page was handed one of the shell's boot events (it never should be)
  tick              the page asked for /tick (and the backend wrote "tick")
At start the file also gets "backend <pid> <port>".
"""

import http.server
import os
import sys
import urllib.parse

PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>studio backend stand-in</title>
</head><body><p>studio</p><script>
function report(text) { fetch("/report?" + encodeURIComponent(text)); }
window.__onBootEvent = function () { report("boot-event"); };
report("ready " + location.port);
// Makes the backend write a line while this page is on show.
setTimeout(function () { fetch("/tick"); }, 200);
</script></body></html>"""


def say(line):
    sys.stderr.write(line + "\n")
    sys.stderr.flush()


def record(line):
    path = os.environ.get("ZEFRA_TEST_STUDIO_REPORTS")
    if path:
        with open(path, "a") as f:
            f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/report":
            record(urllib.parse.unquote(url.query))
            self.send_response(204)
            self.end_headers()
            return
        if url.path == "/tick":
            say("tick")
            record("tick")
            self.send_response(204)
            self.end_headers()
            return
        if url.path != "/":
            self.send_error(404)
            return
        say("served the studio page")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def main():
    port = int(sys.argv[sys.argv.index("--port") + 1])
    for i in (1, 2, 3):
        say("studio line %d" % i)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    record("backend %d %d" % (os.getpid(), port))
    say("Uvicorn running on http://127.0.0.1:%d" % port)
    server.serve_forever()


if __name__ == "__main__":
    main()
