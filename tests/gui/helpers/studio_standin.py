"""A stand-in studio on a loopback port, for the window's navigation, download and crash tests.

Prints "PORT <n>" once listening (on the port given as `--port N`, else any free one), then
"GET <path>" for every request and "REPORT <text>" for every GET /report?<text>.
  /            the studio page; ?step=N starts its case counter at N. One button fills the
               window; every click runs the next case and reports "did <N>". On load it
               reports "ready <N>" (after a redirect attempt no user asked for), and
               "width <innerWidth>" whenever the page's width in CSS pixels changes (zoom).
  /file        an attachment, "clip-export.txt"
"""

import http.server
import sys
import urllib.parse

PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>studio stand-in</title>
<style>html,body{margin:0;height:100%} #go{display:block;width:100vw;height:100vh}</style>
</head><body><button id="go">next case</button><script>
var n = Number(new URLSearchParams(location.search).get("step") || "0");
var port = location.port;
var otherPort = port === "65001" ? 65002 : 65001;
function report(text) { fetch("/report?" + encodeURIComponent(text)); }
function follow(href, target) {
  var a = document.createElement("a");
  a.href = href;
  if (target) a.target = target;
  document.body.appendChild(a);
  a.click();
}
var cases = [
  function () { location.href = "http://127.0.0.2:" + port + "/away"; },
  function () { location.href = "http://127.0.0.1:" + otherPort + "/other-port"; },
  function () { location.href = "file:///etc/hostname"; },
  function () { location.href = "zefra://app/index.html"; },
  function () { window.open("https://example.invalid/docs"); },
  function () { follow("https://example.invalid/blank", "_blank"); },
  function () { window.open("/?step=7"); },
  function () { follow("/?step=8", "_blank"); },
  function () { follow("/file"); },
  function () { follow("/file"); },
  function () { follow("/file"); }
];
document.getElementById("go").addEventListener("click", function () {
  var i = n++;
  if (cases[i]) cases[i]();
  report("did " + i);
});
var width = window.innerWidth;
window.addEventListener("resize", function () {
  if (window.innerWidth !== width) { width = window.innerWidth; report("width " + width); }
});
// Not started by the user: cancelled without a browser window.
if (n === 0) location.href = "http://127.0.0.3:" + port + "/unasked";
setTimeout(function () { report("ready " + n + " " + window.innerWidth); }, 0);
</script></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        print("GET " + url.path, flush=True)
        if url.path == "/report":
            print("REPORT " + urllib.parse.unquote(url.query), flush=True)
            self.send_response(204)
            self.end_headers()
            return
        if url.path == "/":
            body, kind, extra = PAGE, "text/html; charset=utf-8", {}
        elif url.path == "/file":
            body, kind = b"exported clip\n", "application/octet-stream"
            extra = {"Content-Disposition": 'attachment; filename="clip-export.txt"'}
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in extra.items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    port = int(sys.argv[sys.argv.index("--port") + 1]) if "--port" in sys.argv else 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
