"""A page of another origin for the window to visit, on a loopback port.

Prints "PORT <n>" once listening, then "REPORT <text>" for every GET /report?<text>.
The page tries the shell's page API and its message channel and reports what happened.
"""

import http.server
import sys
import urllib.parse

PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>elsewhere</title></head>
<body><script>
var out = { href: location.href, api: typeof window.__ZEFRA__ };
var handlers = window.webkit && window.webkit.messageHandlers;
var channel = handlers && handlers.zefra;
out.channel = typeof channel;
function send() { fetch("/report?" + encodeURIComponent(JSON.stringify(out))); }
if (!channel) {
  out.direct = "no channel";
  send();
} else {
  channel.postMessage(JSON.stringify({ cmd: "retry_boot", args: null })).then(
    function (v) { out.direct = "resolved:" + JSON.stringify(v); send(); },
    function (e) { out.direct = "rejected:" + String((e && e.message) || e); send(); });
}
</script></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/report":
            print("REPORT " + urllib.parse.unquote(url.query), flush=True)
            self.send_response(204)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    sys.exit(0)
