#!/usr/bin/python3
"""The launcher page in real WebKit: WebKitWebDriver drives MiniBrowser through selenium.

The page is served from a loopback HTTP server next to a stand-in studio page and an
"origin" page that the launcher is navigated from, so the history left behind by the
hand-over can be checked. Boot events are delivered with exactly the script the native
bridge evaluates. One browser session serves every case.

Usage: launcher_page_test.py --page <index.html> --artifacts <folder> [unittest args]
Exit status 77 (skipped) when WebKitWebDriver is not installed.
"""
# linux-only-file: drives WebKitGTK's MiniBrowser; its processes are found through /proc.

import argparse
import http.server
import json
import os
import shutil
import signal
import sys
import threading
import time
import unittest
import warnings

DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
SKIP = 77
SETUP_SECONDS = 60  # starting the driver and the browser
CASE_SECONDS = 60  # one case, however many driver commands it sends
COMMAND_SECONDS = 45  # one driver command (an HTTP request to WebKitWebDriver)

ARGS = None  # parsed command line, set in main()

STUDIO_HTML = b"""<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Studio stand-in</title>
</head><body><p id="studio">studio</p></body></html>"""
ORIGIN_HTML = b"""<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Origin</title>
</head><body><p>origin</p></body></html>"""

INITIAL_LOG = "Initializing Vantle Studio..."
HINT = ("First launch downloads portable Python 3.12, GPU PyTorch (CUDA 12.8 on NVIDIA / MPS "
        "on Apple Silicon), and FFmpeg once into your local app data folder. Subsequent "
        "launches open in ~2 seconds.")

ACCENT = "rgb(232, 125, 46)"
WELL = "rgb(8, 8, 9)"
BORDER = "rgb(39, 39, 43)"
DIM = "rgb(120, 120, 130)"


class PageServer:
    """Loopback HTTP server for the launcher, the studio stand-in and the origin page."""

    def __init__(self, launcher_bytes):
        routes = {
            "/": launcher_bytes,
            "/index.html": launcher_bytes,
            "/studio/": STUDIO_HTML,
            "/origin": ORIGIN_HTML,
        }
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = self.path.split("?", 1)[0]
                requests.append(path)
                body = routes.get(path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def bridge_script(event):
    """The script the native bridge evaluates for one event: compact JSON, UTF-8 as is."""
    text = json.dumps(event, separators=(",", ":"), ensure_ascii=False)
    return "window.__onBootEvent && window.__onBootEvent(" + text + ");"


def full_event(**fields):
    """A BootEvent as the bridge writes it: all five members, absent ones null."""
    return {k: fields.get(k) for k in ("message", "pct", "log", "error", "url")}


def descendants(root):
    """Pids of every process below `root`, children before their own children."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(name))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class Watchdog:
    """Ends the test with a message naming the step that hung, instead of blocking until
    CTest's time-out: on expiry every process this script started (the driver, the browser
    and its web processes) is killed and the script exits 1."""

    def __init__(self):
        self.lock = threading.Lock()
        self.what = None
        self.deadline = None
        threading.Thread(target=self.run, daemon=True).start()

    def arm(self, what, seconds):
        with self.lock:
            self.what, self.deadline = what, time.monotonic() + seconds

    def disarm(self):
        with self.lock:
            self.what = self.deadline = None

    def run(self):
        while True:
            time.sleep(0.5)
            with self.lock:
                expired = self.deadline is not None and time.monotonic() > self.deadline
                what = self.what
            if expired:
                sys.stderr.write("launcher page test: %s hung; killing the driver and the "
                                 "browser\n" % what)
                sys.stderr.flush()
                for pid in descendants(os.getpid()):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                os._exit(1)


WATCHDOG = None  # started in main()


class LauncherPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.remote.remote_connection import RemoteConnection
        from selenium.webdriver.webkitgtk.options import Options

        WATCHDOG.arm("starting WebKitWebDriver and MiniBrowser", SETUP_SECONDS)
        # A driver that stops answering fails the command instead of blocking it.
        RemoteConnection.set_timeout(COMMAND_SECONDS)
        with open(ARGS.page, "rb") as f:
            cls.server = PageServer(f.read())
        options = Options()
        options.binary_location = MINIBROWSER
        options.add_argument("--automation")
        cls.driver = webdriver.WebKitGTK(executable_path=DRIVER, options=options)
        cls.driver.set_script_timeout(30)
        cls.driver.set_page_load_timeout(30)
        cls.driver.set_window_size(1440, 900)
        WATCHDOG.disarm()

    @classmethod
    def tearDownClass(cls):
        WATCHDOG.arm("closing the browser session", SETUP_SECONDS)
        cls.driver.quit()
        cls.server.close()
        WATCHDOG.disarm()

    def setUp(self):
        WATCHDOG.arm("case " + self.id(), CASE_SECONDS)

    # ---- helpers -------------------------------------------------------------------

    def load(self):
        self.driver.get(self.server.base + "/")
        self.wait_for("return typeof window.__onBootEvent === 'function'")
        # Script errors anywhere on the page fail the case that caused them.
        self.js("""window.__pageErrors = [];
            window.addEventListener('error', e => window.__pageErrors.push(String(e.message)));
            window.addEventListener('unhandledrejection',
                e => window.__pageErrors.push('unhandled rejection: ' + String(e.reason)));""")

    def assert_no_page_errors(self):
        self.assertEqual(self.js("return window.__pageErrors || []"), [],
                         "script errors on the page")

    def tearDown(self):
        try:
            self.assert_no_page_errors()
        finally:
            WATCHDOG.disarm()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def push(self, **fields):
        self.js(bridge_script(full_event(**fields)))

    def wait_for(self, script, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            from selenium.common.exceptions import NoSuchFrameException
            try:
                value = self.js(script)
            except NoSuchFrameException:
                # Asked while the page was being replaced (a navigation it waits for):
                # the next look asks the new document.
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail("timed out waiting for: " + script)
            time.sleep(0.02)

    def next_frames(self, n=2):
        """Returns once the page has rendered n more frames."""
        self.driver.execute_async_script("""const done = arguments[arguments.length - 1];
            let n = arguments[0];
            (function step() { if (n-- <= 0) done(); else requestAnimationFrame(step); })();""", n)

    def state(self):
        return self.js("""const $ = id => document.getElementById(id);
            return {msg: $('statusMsg').textContent, pct: $('statusPct').textContent,
                    bar: $('barFill').style.width, log: $('logBox').textContent,
                    err: $('errBox').textContent,
                    errShown: getComputedStyle($('errBox')).display,
                    actionsShown: getComputedStyle($('actionsRow')).display};""")

    def set_bridge(self, answer):
        """Installs a recording stand-in for the shell's page API. answer: resolve,
        reject or throw."""
        self.js("""const answer = arguments[0];
            window.__calls = [];
            window.__ZEFRA__ = {invoke: function () {
                window.__calls.push(Array.from(arguments));
                if (answer === 'throw') throw new Error('bridge down');
                return answer === 'reject' ? Promise.reject(new Error('refused'))
                                           : Promise.resolve(null);
            }};""", answer)

    def click_retry(self):
        from selenium.webdriver.common.by import By
        self.driver.find_element(By.ID, "btnRetry").click()

    # ---- document and look ---------------------------------------------------------

    def test_initial_document(self):
        self.load()
        d = self.js("""const $ = id => document.getElementById(id);
            const card = document.querySelector('.card');
            const meta = n => document.querySelector('meta[name="' + n + '"]');
            return {
              title: document.title, lang: document.documentElement.lang,
              charset: document.characterSet,
              viewport: meta('viewport') && meta('viewport').content,
              heading: document.querySelector('.head h1').textContent,
              sub: $('subLabel').textContent, subClass: $('subLabel').className,
              pctClass: $('statusPct').className, barClass: $('barFill').className,
              logClass: $('logBox').className, errClass: $('errBox').className,
              hintClass: $('firstRunHint').className, actionsClass: $('actionsRow').className,
              button: $('btnRetry').textContent, buttonParent: $('btnRetry').parentElement.id,
              hint: $('firstRunHint').textContent,
              hintShown: getComputedStyle($('firstRunHint')).display,
              children: Array.from(card.children).map(e => e.id || e.className),
              cardIsOnlyChild: document.body.children.length === 1 ||
                  Array.from(document.body.children).every(
                      e => e === card || e.tagName === 'SCRIPT'),
              markHidden: document.querySelector('.head > .mark').getAttribute('aria-hidden'),
              headOrder: Array.from(document.querySelector('.head').children)
                  .map(e => e.className || e.tagName),
              external: document.querySelectorAll(
                  'script[src], link, img, iframe, object, embed, [style*="url("]').length,
              // The browser asks for /favicon.ico on its own; the page loads nothing.
              resources: performance.getEntriesByType('resource').map(e => e.name)
                  .filter(n => !n.endsWith('/favicon.ico')),
            };""")
        self.assertEqual(d["title"], "Vantle Studio")
        self.assertEqual(d["lang"], "en")
        self.assertEqual(d["charset"], "UTF-8")
        self.assertEqual(d["viewport"], "width=device-width, initial-scale=1.0")
        self.assertEqual(d["heading"], "Vantle Studio")
        self.assertEqual(d["sub"], "Native Desktop Engine")
        self.assertEqual(d["subClass"], "sub")
        self.assertEqual(d["pctClass"], "pct")
        self.assertEqual(d["barClass"], "bar-fill")
        self.assertEqual(d["logClass"], "log")
        self.assertEqual(d["errClass"], "err-box")
        self.assertEqual(d["hintClass"], "hint")
        self.assertEqual(d["actionsClass"], "actions")
        self.assertEqual(d["button"], "Retry Setup")
        self.assertEqual(d["buttonParent"], "actionsRow")
        self.assertEqual(d["hint"], HINT)
        self.assertNotEqual(d["hintShown"], "none")
        self.assertEqual(d["children"], ["head", "status-row", "progressBar", "statusSub",
                                         "logBox", "toolsRow", "errBox", "errHint",
                                         "firstRunHint", "actionsRow", "repairConfirm"])
        self.assertTrue(d["cardIsOnlyChild"])
        self.assertEqual(d["headOrder"][0], "mark")
        self.assertEqual(d["markHidden"], "true")
        self.assertEqual(d["external"], 0)
        self.assertEqual(d["resources"], [])
        self.assertEqual(self.state(), {
            "msg": "Starting local GPU engine...", "pct": "0%", "bar": "",
            "log": INITIAL_LOG, "err": "", "errShown": "none", "actionsShown": "none"})
        fill = self.js("""const f = document.getElementById('barFill');
            return f.getBoundingClientRect().width / f.parentElement.clientWidth;""")
        self.assertAlmostEqual(fill, 0.08, places=2)

    def test_look(self):
        self.load()
        self.push(error="shown for its style")  # error box and actions row take their look
        # (element, property, expected computed value); element is a selector or ':root';
        # a number stands for a length in px, compared to a hundredth.
        table = [
            (":root", "--bg", "#0d0d0f"), (":root", "--well", "#080809"),
            (":root", "--surface", "#141416"), (":root", "--border", "#27272b"),
            (":root", "--border-hi", "#3a3a41"), (":root", "--text", "#ececef"),
            (":root", "--text-2", "#b4b4bc"), (":root", "--dim", "#787882"),
            (":root", "--accent", "#e87d2e"), (":root", "--red", "#f08080"),
            ("body", "background-color", "rgb(13, 13, 15)"),
            ("body", "color", "rgb(236, 236, 239)"),
            ("body", "display", "flex"), ("body", "align-items", "center"),
            ("body", "justify-content", "center"),
            ("body", "-webkit-user-select", "none"),
            ("body", "-webkit-font-smoothing", "antialiased"),
            ("body", "font-family",
             '-apple-system, BlinkMacSystemFont, Inter, "Segoe UI", sans-serif'),
            (".card", "width", "480px"),
            (".card", "background-color", "rgb(20, 20, 22)"),
            (".card", "border", "1px solid " + BORDER),
            (".card", "border-radius", "6px"), (".card", "padding", "28px 28px 24px"),
            (".card", "display", "flex"), (".card", "flex-direction", "column"),
            (".card", "row-gap", "14px"),
            (".head", "display", "flex"), (".head", "align-items", "center"),
            (".head", "column-gap", "12px"),
            (".mark", "width", "38px"), (".mark", "height", "38px"),
            (".mark", "border-radius", "6px"), (".mark", "background-color", WELL),
            (".mark", "border", "1px solid rgb(58, 58, 65)"), (".mark", "color", ACCENT),
            (".mark", "flex-shrink", "0"), (".mark", "justify-content", "center"),
            (".mark", "align-items", "center"),
            (".mark svg", "width", "20px"), (".mark svg", "height", "20px"),
            (".mark svg", "fill", "none"), (".mark svg", "stroke", ACCENT),
            (".mark svg", "stroke-width", "1.75px"),
            (".head h1", "font-size", "16px"), (".head h1", "font-weight", "600"),
            (".head h1", "letter-spacing", "-0.24px"),
            (".sub", "font-size", "11.5px"), (".sub", "color", DIM),
            (".sub", "margin-top", "2px"),
            (".sub", "font-family", "ui-monospace, SFMono-Regular, Menlo, monospace"),
            (".status-row", "display", "flex"),
            (".status-row", "justify-content", "space-between"),
            (".status-row", "align-items", "center"), (".status-row", "column-gap", "10px"),
            (".status-row", "font-size", "12px"),
            (".status-row", "color", "rgb(180, 180, 188)"),
            (".pct", "font-size", "11.5px"), (".pct", "color", ACCENT),
            (".pct", "font-family", "ui-monospace, SFMono-Regular, Menlo, monospace"),
            (".bar-bg", "height", "4px"), (".bar-bg", "background-color", WELL),
            (".bar-bg", "border", "1px solid " + BORDER),
            (".bar-bg", "border-radius", "2px"), (".bar-bg", "overflow", "hidden"),
            (".bar-fill", "height", "2px"), (".bar-fill", "background-color", ACCENT),
            (".bar-fill", "transition-property", "width"),
            (".bar-fill", "transition-duration", "0.2s"),
            (".bar-fill", "transition-timing-function", "ease"),
            (".log", "height", "112px"), (".log", "background-color", WELL),
            (".log", "border", "1px solid " + BORDER), (".log", "border-radius", "4px"),
            (".log", "padding", "8px 10px"), (".log", "font-size", "10.5px"),
            (".log", "font-family", "ui-monospace, SFMono-Regular, Menlo, monospace"),
            (".log", "color", DIM), (".log", "overflow-y", "auto"),
            (".log", "white-space", "pre-wrap"), (".log", "overflow-wrap", "anywhere"),
            (".log", "-webkit-user-select", "text"),
            (".err-box", "display", "block"),
            (".err-box", "background-color", "rgba(207, 70, 71, 0.12)"),
            (".err-box", "border", "1px solid rgba(207, 70, 71, 0.4)"),
            (".err-box", "border-radius", "4px"), (".err-box", "padding", "9px 11px"),
            (".err-box", "font-size", "11.5px"), (".err-box", "color", "rgb(240, 128, 128)"),
            (".err-box", "line-height", 11.5 * 1.45),
            (".err-box", "-webkit-user-select", "text"),
            (".hint", "font-size", "11px"), (".hint", "color", DIM),
            (".hint", "line-height", 11 * 1.45),
            (".actions", "display", "flex"), (".actions", "justify-content", "flex-end"),
            (".actions", "column-gap", "8px"),
            ("#btnRetry", "background-color", ACCENT),
            ("#btnRetry", "color", "rgb(14, 14, 16)"),
            ("#btnRetry", "border", "1px solid " + ACCENT),
            ("#btnRetry", "border-radius", "4px"), ("#btnRetry", "padding", "6px 14px"),
            ("#btnRetry", "font-size", "12px"), ("#btnRetry", "font-weight", "600"),
            ("#btnRetry", "cursor", "pointer"), ("#btnRetry", "filter", "none"),
        ]
        got = self.js("""return arguments[0].map(([sel, prop]) => {
                const el = sel === ':root' ? document.documentElement
                                           : document.querySelector(sel);
                return el ? getComputedStyle(el).getPropertyValue(prop).trim() : null;
            });""", [[s, p] for s, p, _ in table])
        def same(want, have):
            if isinstance(want, float) and have and have.endswith("px"):
                return abs(float(have[:-2]) - want) < 0.01
            return have == want

        mismatches = [(s, p, want, have) for (s, p, want), have in zip(table, got)
                      if not same(want, have)]
        self.assertEqual(mismatches, [])

        # The actions row's quiet buttons (everything but retry) are drawn alike, in the
        # page's own font rather than the web view's default button style.
        quiet = self.js("""const props = ['background-color', 'color', 'border', 'border-radius',
                'padding', 'font-family', 'font-size', 'font-weight', 'cursor'];
            return ['btnRepair', 'btnCopyDiag'].map(id => {
                const st = getComputedStyle(document.getElementById(id));
                return props.map(p => p + ': ' + st.getPropertyValue(p));
            });""")
        self.assertEqual(quiet[1], quiet[0])
        self.assertIn("background-color: rgba(0, 0, 0, 0)", quiet[0])
        self.assertIn("font-family: " + '-apple-system, BlinkMacSystemFont, Inter, "Segoe UI", '
                      "sans-serif", quiet[0])

        geometry = self.js("""const r = document.querySelector('.card').getBoundingClientRect();
            const all = Array.from(document.querySelectorAll('*'));
            const svg = document.querySelector('.mark svg');
            const card = document.querySelector('.card');
            card.style.width = '5000px';  // as wide as it may get: 92% of the viewport
            const widest = card.getBoundingClientRect().width / innerWidth;
            card.style.width = '';
            return {
              widest: widest,
              dx: r.left + r.width / 2 - innerWidth / 2,
              dy: r.top + r.height / 2 - innerHeight / 2,
              bodyHeight: document.body.getBoundingClientRect().height - innerHeight,
              notBorderBox: all.filter(e => getComputedStyle(e).boxSizing !== 'border-box')
                  .map(e => e.tagName),
              withMargin: all.filter(e => e.closest('.sub') === null &&
                  getComputedStyle(e).margin !== '0px').map(e => e.tagName),
              viewBox: svg.getAttribute('viewBox'),
              shapes: Array.from(svg.children).map(e => e.tagName + ' ' +
                  Array.from(e.attributes).map(a => a.name + '=' + a.value).join(' ')),
            };""")
        self.assertAlmostEqual(geometry["widest"], 0.92, places=3)
        self.assertLessEqual(abs(geometry["dx"]), 1)
        self.assertLessEqual(abs(geometry["dy"]), 1)
        self.assertEqual(geometry["bodyHeight"], 0)
        self.assertEqual(geometry["notBorderBox"], [])
        self.assertEqual(geometry["withMargin"], [])
        self.assertEqual(geometry["viewBox"], "0 0 24 24")
        self.assertEqual(geometry["shapes"], [
            "rect x=2 y=4 width=20 height=16 rx=2",
            "line x1=12 y1=2 x2=12 y2=22",
            "line x1=2 y1=9 x2=6 y2=9", "line x1=2 y1=15 x2=6 y2=15",
            "line x1=18 y1=9 x2=22 y2=9", "line x1=18 y1=15 x2=22 y2=15"])

        # Hovering the button brightens it.
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        ActionChains(self.driver).move_to_element(
            self.driver.find_element(By.ID, "btnRetry")).perform()
        self.assertEqual(self.js("return getComputedStyle(document.getElementById('btnRetry'))"
                                 ".filter"), "brightness(1.08)")

    # ---- a first launch the user can follow -----------------------------------------

    def fake_clock(self, start_ms=1_000_000):
        """Date.now() under the test's control (the step timer reads it on every tick)."""
        self.js("window.__now = arguments[0]; Date.now = () => window.__now;", start_ms)

    def advance(self, ms):
        self.js("window.__now += arguments[0];", ms)

    def sub_line(self):
        return self.js("""const $ = id => document.getElementById(id);
            return {download: $('downloadInfo').textContent, time: $('stepTime').textContent,
                    shown: getComputedStyle($('statusSub')).display,
                    now: $('progressBar').getAttribute('aria-valuenow'),
                    valuetext: $('progressBar').getAttribute('aria-valuetext')};""")

    def test_download_sub_line(self):
        self.load()
        self.assertEqual(self.sub_line()["shown"], "none")
        self.push(message="Downloading portable Python manager (uv)...", pct=12,
                  log="[ 12%] Downloading portable Python manager (uv)...")
        # (download member, pct, sub-line expected); bad figures leave the line as it was.
        mb = 1024 * 1024
        cases = [
            ({"received": 0, "total": None, "speed": 0}, None, "0 B \u00b7 0 B/s"),
            ({"received": 1536, "total": 3 * mb, "speed": 2048}, 12,
             "1.5 KB of 3.0 MB \u00b7 2.0 KB/s"),
            ({"received": 2 * mb, "total": 3 * mb, "speed": 350 * 1024}, 20,
             "2.0 MB of 3.0 MB \u00b7 350 KB/s"),
            ({"received": 5 * 1024 * mb, "total": None, "speed": 12 * mb}, None,
             "5.0 GB \u00b7 12.0 MB/s"),
            ({"received": "12", "total": 3, "speed": 1}, None, "5.0 GB \u00b7 12.0 MB/s"),
            ({"received": -1}, None, "5.0 GB \u00b7 12.0 MB/s"),
            (None, None, "5.0 GB \u00b7 12.0 MB/s"),
            ({"received": 3 * mb, "total": 3 * mb, "speed": 0}, 24,
             "3.0 MB of 3.0 MB \u00b7 0 B/s"),
        ]
        pct = "12%"
        for download, step, want in cases:
            with self.subTest(download=download):
                event = full_event(pct=step)
                event["download"] = download
                self.js(bridge_script(event))
                if step is not None:
                    pct = "%d%%" % step
                sub = self.sub_line()
                self.assertEqual(sub["download"], want)
                self.assertEqual(sub["shown"], "flex")
                s = self.state()
                self.assertEqual((s["pct"], s["bar"], sub["now"] + "%"), (pct, pct, pct))
                self.assertEqual(s["log"].count("\n"), 1, "progress is not logged")
        self.assertEqual(self.sub_line()["valuetext"],
                         "24%, 3.0 MB of 3.0 MB \u00b7 0 B/s")
        # The next step starts without the last download's figures.
        self.push(message="Creating Python 3.12 environment...", pct=24)
        sub = self.sub_line()
        self.assertEqual((sub["download"], sub["valuetext"], sub["now"]), ("", None, "24"))

    def test_elapsed_time_of_each_step(self):
        self.load()
        self.fake_clock()
        self.assertEqual(self.sub_line()["time"], "")
        self.push(message="Installing PyTorch...", pct=42, log="[ 42%] Installing PyTorch...")
        self.assertEqual(self.sub_line()["time"], "0 s")
        # (time passed since the step began, text the page's own ticking shows)
        for at, want in [(9_400, "9 s"), (130_000, "2 min 10 s"), (3_725_000, "1 h 2 min")]:
            with self.subTest(at=at):
                self.js("window.__now = arguments[0] + 1000000;", at)
                self.wait_for("return document.getElementById('stepTime').textContent === "
                              + json.dumps(want))
        # A new step counts from zero; log lines and progress do not start a step.
        self.push(message="Installing studio requirements...", pct=68)
        self.assertEqual(self.sub_line()["time"], "0 s")
        self.advance(61_000)
        self.push(log="Resolved 23 packages in 1.21s")
        self.wait_for("return document.getElementById('stepTime').textContent === '1 min 1 s'")
        # A failure stops the clock where it stood; retry clears it.
        self.push(message="Setup failed", log="ERROR: boom", error="boom")
        self.advance(50_000)
        self.next_frames(2)
        # Long enough for a few of the page's ticks.
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1]; setTimeout(done, 600);")
        self.assertEqual(self.sub_line()["time"], "1 min 1 s")
        self.click_retry()
        self.assertEqual(self.sub_line(), {"download": "", "time": "", "shown": "none",
                                           "now": "68", "valuetext": None})

    def test_error_hints(self):
        self.load()
        error = "Command exited with status exit status: 6"
        hint = ("The download server could not be reached. Check the internet connection; "
                "behind a proxy, start the app with HTTPS_PROXY, HTTP_PROXY, ALL_PROXY or "
                "NO_PROXY set (see the README), then retry.")
        hint_state = """const h = document.getElementById('errHint');
            const e = document.getElementById('errBox');
            return [h.textContent, getComputedStyle(h).display,
                    e.compareDocumentPosition(h) & Node.DOCUMENT_POSITION_FOLLOWING];"""
        event = full_event(message="Setup failed", log="ERROR: " + error, error=error)
        event["hint"] = hint
        self.js(bridge_script(event))
        self.assertEqual(self.state()["err"], error)  # the error text stays exactly as sent
        self.assertEqual(self.js(hint_state), [hint, "block", 4])
        # An error without a hint (or with a bad one) shows none; retry hides it.
        for bad in (None, "", 7):
            with self.subTest(hint=bad):
                self.js(bridge_script(event))
                ev = full_event(error="Backend did not become ready")
                ev["hint"] = bad
                self.js(bridge_script(ev))
                self.assertEqual(self.js(hint_state)[:2], ["", "none"])
        self.js(bridge_script(event))
        self.click_retry()
        self.assertEqual(self.js(hint_state)[1], "none")

    def set_answers(self, answers, clipboard):
        """A recording page API answering each command from `answers` (a value, or
        'reject'), and navigator.clipboard as `clipboard`: 'none' (absent), 'ok' (records
        the text) or 'reject'."""
        self.js("""const answers = arguments[0], clipboard = arguments[1];
            window.__calls = [];
            window.__ZEFRA__ = {invoke: function () {
                window.__calls.push(Array.from(arguments));
                const a = answers[arguments[0]];
                return a === 'reject' ? Promise.reject(new Error('refused'))
                                      : Promise.resolve(a === undefined ? null : a);
            }};
            window.__copied = [];
            const clip = clipboard === 'none' ? undefined : {writeText: function (t) {
                window.__copied.push(t);
                return clipboard === 'ok' ? Promise.resolve()
                                          : Promise.reject(new Error('not allowed'));
            }};
            Object.defineProperty(navigator, 'clipboard', {value: clip, configurable: true});""",
                answers, clipboard)

    def click(self, element_id):
        from selenium.webdriver.common.by import By
        self.driver.find_element(By.ID, element_id).click()

    def note_text(self):
        return self.js("return document.getElementById('toolsNote').textContent")

    def test_network_settings_panel(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        saved = {"proxy_mode": "manual", "proxy_address": "http://proxy.example:3128",
                 "proxy_user": "bob", "password_saved": True, "index_mirror": "",
                 "torch_mirror": "", "python_mirror": "", "downloads_mirror": "",
                 "extra_certificates": ""}
        refusal = ("\"http://proxy example\" is not a proxy address; write it as "
                   "http://host:port, for example http://proxy.example:3128.")
        # Reachable on the first screen and on an error screen alike.
        for error_screen in (False, True):
            with self.subTest(error_screen=error_screen):
                self.load()
                self.set_answers({"network_settings": {"settings": saved, "problem": None},
                                  "check_network_settings": {"error": refusal},
                                  "save_network_settings": {"error": refusal}}, "none")
                if error_screen:
                    self.push(message="Setup failed", log="ERROR: proxy", error="proxy")
                opener = self.driver.find_element(By.ID, "btnNetwork")
                self.assertTrue(opener.is_displayed())
                # By keyboard: focus, Enter.
                self.js("document.getElementById('btnNetwork').focus()")
                ActionChains(self.driver).send_keys(Keys.ENTER).perform()
                self.wait_for("return document.getElementById('netProxy').value !== ''")
                panel = self.js("""const $ = id => document.getElementById(id);
                    return {shown: getComputedStyle($('netPanel')).display,
                            expanded: $('btnNetwork').getAttribute('aria-expanded'),
                            role: $('netPanel').getAttribute('role'),
                            mode: document.querySelector('input[name=proxy_mode]:checked').value,
                            proxy: $('netProxy').value, user: $('netUser').value,
                            password: $('netPassword').value,
                            placeholder: $('netPassword').placeholder,
                            focused: document.activeElement.name};""")
                self.assertEqual(panel, {"shown": "flex", "expanded": "true", "role": "dialog",
                                         "mode": "manual", "proxy": "http://proxy.example:3128",
                                         "user": "bob", "password": "",
                                         "placeholder": "saved (leave empty to keep)",
                                         "focused": "proxy_mode"})

                # A malformed address is refused on the spot, with the shell's sentence.
                field = self.driver.find_element(By.ID, "netProxy")
                field.clear()
                field.send_keys("http://proxy example")
                ActionChains(self.driver).send_keys(Keys.TAB).perform()
                self.wait_for("return document.getElementById('netError').textContent !== ''")
                self.assertEqual(self.js("return document.getElementById('netError').textContent"),
                                 refusal)
                self.assertEqual(field.get_attribute("aria-invalid"), "true")
                checked = self.js("return window.__calls.filter(c => c[0] === 'check_network_settings')")
                self.assertEqual(checked[-1][1]["settings"]["proxy_address"], "http://proxy example")
                # The password left empty keeps the saved one.
                self.assertTrue(checked[-1][1]["settings"]["keep_password"])

                # Saving what the shell refuses keeps the panel open with the sentence.
                self.click("btnNetSave")
                self.next_frames(2)
                self.assertEqual(self.js("return window.__calls.at(-1)[0]"), "save_network_settings")
                self.assertTrue(self.driver.find_element(By.ID, "netPanel").is_displayed())
                self.assertEqual(self.js("return document.getElementById('netError').textContent"),
                                 refusal)

                # A good address saves and closes; focus goes back to the button.
                self.set_answers({"check_network_settings": None,
                                  "save_network_settings": {"settings": saved}}, "none")
                field.clear()
                field.send_keys("http://proxy.example:8080")
                field.send_keys(Keys.ENTER)
                self.wait_for("return getComputedStyle(document.getElementById('netPanel'))"
                              ".display === 'none'")
                sent = self.js("return window.__calls.filter(c => c[0] === 'save_network_settings')")
                self.assertEqual(len(sent), 1)
                self.assertEqual(sent[0][1]["settings"]["proxy_address"], "http://proxy.example:8080")
                self.assertEqual(self.js("return document.activeElement.id"), "btnNetwork")
                self.assertEqual(self.note_text(),
                                 "Network settings saved; the next attempt uses them.")
                if error_screen:
                    # Retry is still there and starts the next attempt at once.
                    self.click_retry()
                    self.assertEqual(self.js("return window.__calls.at(-1)"), ["retry_boot"])

                # Escape closes it too.
                self.set_answers({"network_settings": {"settings": saved, "problem": None}},
                                 "none")
                self.click("btnNetwork")
                self.wait_for("return getComputedStyle(document.getElementById('netPanel'))"
                              ".display === 'flex'")
                ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
                self.wait_for("return getComputedStyle(document.getElementById('netPanel'))"
                              ".display === 'none'")

    def test_network_settings_password_place(self):
        """Where no keyring answers the panel says the file keeps the password; a save the
        shell finishes on its own thread is waited for."""
        from selenium.webdriver.common.by import By
        note = ("No keyring answers on this desktop, so the proxy password is kept in "
                "network.json in the data folder, readable by you only.")
        in_keyring = {"proxy_mode": "manual", "proxy_address": "http://proxy.example:3128",
                      "proxy_user": "bob", "password_saved": True, "password_store": "keyring",
                      "password_note": None}
        in_file = dict(in_keyring, password_store="file", password_note=note)
        self.load()
        note_of = "return document.getElementById('netPasswordNote')"
        for settings, shown in ((in_keyring, ""), (in_file, note)):
            with self.subTest(store=settings["password_store"]):
                self.set_answers({"network_settings": {"settings": settings, "problem": None}},
                                 "none")
                self.click("btnNetwork")
                self.wait_for("return document.getElementById('netProxy').value !== ''")
                self.assertEqual(self.js(note_of + ".textContent"), shown)
                self.assertEqual(self.js(note_of + ".getClientRects().length > 0"), shown != "")
                self.click("btnNetCancel")

        # The save answers "pending"; the page asks for the result until it is there.
        self.js("""window.__calls = []; let asked = 0;
            const saved = arguments[0];
            window.__ZEFRA__ = {invoke: function (name) {
                window.__calls.push(Array.from(arguments));
                if (name === 'network_settings')
                    return Promise.resolve({settings: saved, problem: null});
                if (name === 'save_network_settings') return Promise.resolve({pending: true});
                if (name === 'network_save_result')
                    return Promise.resolve(++asked < 3 ? {pending: true} : {settings: saved});
                return Promise.resolve(null);
            }};""", in_file)
        self.click("btnNetwork")
        self.wait_for("return document.getElementById('netProxy').value !== ''")
        password = self.driver.find_element(By.ID, "netPassword")
        password.send_keys("new secret")
        self.click("btnNetSave")
        self.wait_for("return getComputedStyle(document.getElementById('netPanel'))"
                      ".display === 'none'")
        names = self.js("return window.__calls.map(c => c[0])")
        self.assertEqual(names.count("network_save_result"), 3, names)
        self.assertEqual(self.note_text(), "Network settings saved; the next attempt uses them.")
        # A refusal that comes with the result keeps the panel open with the sentence.
        self.js("""const saved = arguments[0];
            window.__ZEFRA__ = {invoke: function (name) {
                if (name === 'network_settings')
                    return Promise.resolve({settings: saved, problem: null});
                if (name === 'save_network_settings') return Promise.resolve({pending: true});
                if (name === 'network_save_result')
                    return Promise.resolve({error: 'The keyring is locked.'});
                return Promise.resolve(null);
            }};""", in_file)
        self.click("btnNetwork")
        self.wait_for("return document.getElementById('netProxy').value !== ''")
        self.click("btnNetSave")
        self.wait_for("return document.getElementById('netError').textContent !== ''")
        self.assertEqual(self.js("return document.getElementById('netError').textContent"),
                         "The keyring is locked.")
        self.assertTrue(self.driver.find_element(By.ID, "netPanel").is_displayed())

    def test_copy_log(self):
        lines = ["[ 12%] Downloading portable Python manager (uv)...", "Résolu — ✓",
                 "ERROR: boom"]
        whole = "\n".join([INITIAL_LOG] + lines)
        # (the page's clipboard, text it was given, note shown); the shell is never asked.
        cases = [
            ("ok", [whole], "Log copied"),
            ("reject", [whole], "Could not copy the log: not allowed"),
            ("none", [], "Could not copy the log: no clipboard here"),
        ]
        for clipboard, copied, note in cases:
            with self.subTest(clipboard=clipboard):
                self.load()
                for line in lines:
                    self.push(log=line)
                self.set_answers({}, clipboard)
                self.click("btnCopyLog")
                self.wait_for("return document.getElementById('toolsNote').textContent !== ''")
                self.assertEqual(self.note_text(), note)
                self.assertEqual(self.js("return window.__copied"), copied)
                self.assertEqual(self.js("return window.__calls"), [])
        # The real clipboard, from a real click in the shell's window: tests/gui.

    def test_open_data_folder(self):
        # The data folder's button and the logs folder's beside it ask the same way.
        for button, command, folder in [("btnOpenData", "open_data_folder", "data"),
                                        ("btnOpenLogs", "open_logs_folder", "logs")]:
            for answer, note in [(None, ""), ({"error": "no application for folders"},
                                              f"Could not open the {folder} folder: "
                                              "no application for folders"),
                                 ("reject", f"Could not open the {folder} folder: refused")]:
                with self.subTest(button=button, answer=answer):
                    self.load()
                    self.set_answers({command: answer}, "none")
                    self.click(button)
                    self.next_frames(2)
                    self.assertEqual(self.js("return window.__calls"), [[command]])
                    self.assertEqual(self.note_text(), note)

    def test_accessibility(self):
        self.load()
        a = self.js("""const $ = id => document.getElementById(id);
            const attrs = (el, names) => names.map(n => el.getAttribute(n));
            return {bar: attrs($('progressBar'), ['role', 'aria-valuemin', 'aria-valuemax',
                                                  'aria-valuenow', 'aria-label']),
                    status: attrs($('statusMsg'), ['role', 'aria-live']),
                    err: attrs($('errBox'), ['role']),
                    hint: attrs($('errHint'), ['aria-live']),
                    note: attrs($('toolsNote'), ['role', 'aria-live'])};""")
        self.assertEqual(a, {"bar": ["progressbar", "0", "100", "0", "Setup progress"],
                             "status": ["status", "polite"], "err": ["alert"],
                             "hint": ["polite"], "note": ["status", "polite"]})
        self.push(message="Installing PyTorch...", pct=42)
        self.assertEqual(self.sub_line()["now"], "42")

        # The keyboard reaches the actions, repair and retry in order, each with a visible
        # ring; Enter activates them.
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.set_answers({}, "none")
        self.push(message="Setup failed", log="ERROR: boom", error="boom")
        self.js("document.activeElement && document.activeElement.blur()")
        focus = """const el = document.activeElement;
            return [el.id, getComputedStyle(el).outlineStyle, getComputedStyle(el).outlineWidth];"""
        seen = []
        for _ in range(6):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            seen.append(self.js(focus))
        self.assertEqual(seen, [["btnCopyLog", "solid", "2px"], ["btnOpenData", "solid", "2px"],
                                ["btnOpenLogs", "solid", "2px"], ["btnNetwork", "solid", "2px"],
                                ["btnRepair", "solid", "2px"], ["btnRetry", "solid", "2px"]])
        self.js("document.activeElement.blur()")
        ActionChains(self.driver).send_keys(Keys.TAB).send_keys(Keys.TAB).perform()
        self.assertEqual(self.js(focus)[0], "btnOpenData")
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        self.next_frames(2)
        self.assertEqual(self.js("return window.__calls"), [["open_data_folder"]])
        # A mouse click leaves no ring.
        self.click("btnCopyLog")
        self.assertEqual(self.js(focus)[:2], ["btnCopyLog", "none"])

        # Reduced motion switches the bar's animation off (the rule is read from the sheet:
        # the driver cannot ask for the preference).
        rules = self.js("""const out = [];
            for (const sheet of document.styleSheets)
              for (const r of sheet.cssRules)
                if (r.media && r.media.mediaText === '(prefers-reduced-motion: reduce)')
                  for (const inner of r.cssRules)
                    out.push(inner.selectorText + ' ' + inner.style.transition);
            return out;""")
        self.assertEqual(rules, [".bar-fill none"])

    # ---- event handling ------------------------------------------------------------

    def test_pct(self):
        self.load()
        # (pct sent, label and bar expected afterwards); a non-number keeps the last value.
        cases = [
            (12.5, "13%"), (99.5, "100%"), (-3, "0%"), (250, "100%"), (0, "0%"),
            (42, "42%"), (7.49, "7%"), (-0.5, "0%"), (100, "100%"),
            (64, "64%"), ("50", "64%"), (None, "64%"), (True, "64%"), ({}, "64%"),
        ]
        for sent, want in cases:
            with self.subTest(pct=sent):
                self.push(pct=sent)
                s = self.state()
                self.assertEqual((s["pct"], s["bar"]), (want, want))
        self.js("window.__onBootEvent({message: 'no pct member'})")
        self.assertEqual(self.state()["pct"], "64%")

    def test_message(self):
        self.load()
        self.push(message="Preparing isolated local AI runtime (first launch only)...", pct=8)
        for kept in ("", None, 17, ["x"]):
            with self.subTest(message=kept):
                self.push(message=kept)
                self.assertEqual(self.state()["msg"],
                                 "Preparing isolated local AI runtime (first launch only)...")
        self.push(message="Launching local GPU server...")
        self.assertEqual(self.state()["msg"], "Launching local GPU server...")

    def test_log_lines(self):
        self.load()
        lines = ["[  8%] Preparing isolated local AI runtime (first launch only)...",
                 "Résolu 12 paquets — ✓", "a\ttab"]
        for line in lines:
            self.push(log=line)
        for ignored in ("", None, 3):
            self.push(log=ignored)
        self.js("window.__onBootEvent({})")
        self.assertEqual(self.state()["log"], "\n".join([INITIAL_LOG] + lines))
        self.assertIsNone(self.js("return window.__onBootEvent({log: 'x'})"))

    def test_redrawn_lines_update_in_place(self):
        self.load()

        def push_line(line, redrawn=False):
            event = full_event(log=line)
            if redrawn:
                event["redrawn"] = True
            self.js(bridge_script(event))

        push_line("Collecting torch")
        for pct in range(0, 101, 25):
            push_line("downloading %d%%" % pct, redrawn=True)
        self.assertEqual(self.state()["log"],
                         "\n".join([INITIAL_LOG, "Collecting torch", "downloading 100%"]))
        # The writer's line after the bar takes its place; the next stays.
        push_line("downloaded")
        push_line("next step")
        lines = [INITIAL_LOG, "Collecting torch", "downloaded", "next step"]
        self.assertEqual(self.state()["log"], "\n".join(lines))
        # Minutes of redraws stay one line in the box.
        self.js("for (let i = 0; i < 20000; i++) "
                "window.__onBootEvent({log: 'bar ' + i, redrawn: true});")
        self.next_frames(2)
        self.assertEqual(self.state()["log"], "\n".join(lines + ["bar 19999"]))

    def test_texts_are_never_markup(self):
        self.load()
        markup = '<img src=x onerror="window.__pwned=1"><b>bold</b> &amp; <i>'
        self.push(message=markup, log=markup, error=markup)
        s = self.state()
        self.assertEqual(s["msg"], markup)
        self.assertEqual(s["err"], markup)
        self.assertEqual(s["log"], INITIAL_LOG + "\n" + markup)
        self.assertEqual(self.js("return document.querySelectorAll('.card b, .card i, "
                                 ".card img').length"), 0)
        self.assertIsNone(self.js("return window.__pwned === undefined ? null : 1"))

    def test_error_keeps_everything_else_and_second_replaces(self):
        self.load()
        self.push(message="Installing PyTorch...", pct=42, log="[ 42%] Installing PyTorch...")
        before = self.state()
        self.push(message="Setup failed", log="ERROR: uv exited with exit status: 2",
                  error="uv exited with exit status: 2")
        s = self.state()
        self.assertEqual(s["msg"], "Setup failed")
        self.assertEqual((s["pct"], s["bar"]), (before["pct"], before["bar"]))
        self.assertEqual(s["log"], before["log"] + "\nERROR: uv exited with exit status: 2")
        self.assertEqual((s["errShown"], s["actionsShown"]), ("block", "flex"))
        self.assertEqual(s["err"], "uv exited with exit status: 2")
        self.push(error="second failure")
        s = self.state()
        self.assertEqual(s["err"], "second failure")
        self.assertEqual(self.js("return document.querySelectorAll('.err-box').length"), 1)
        self.push(error="")  # an empty error changes nothing
        self.assertEqual(self.state()["err"], "second failure")

    def test_retry_without_bridge(self):
        self.load()
        self.assertIsNone(self.js("return window.__ZEFRA__ === undefined ? null : 1"))
        self.push(message="Setup failed", pct=68, log="ERROR: boom", error="boom")
        self.click_retry()
        s = self.state()
        self.assertEqual(s, {"msg": "Setup failed", "pct": "68%", "bar": "68%",
                             "log": "Retrying setup...", "err": "boom",
                             "errShown": "none", "actionsShown": "none"})

    def test_retry_with_bridge(self):
        for answer in ("resolve", "reject", "throw"):
            with self.subTest(answer=answer):
                self.load()
                self.set_bridge(answer)
                self.push(message="Installing studio requirements...", pct=68,
                          log="[ 68%] Installing studio requirements...")
                self.push(message="Setup failed", log="ERROR: boom", error="boom")
                self.assertEqual(self.js("return window.__calls"), [])
                self.click_retry()
                s = self.state()
                self.assertEqual((s["errShown"], s["actionsShown"], s["log"]),
                                 ("none", "none", "Retrying setup..."))
                self.assertEqual((s["msg"], s["pct"], s["bar"]), ("Setup failed", "68%", "68%"))
                self.assertEqual(self.js("return window.__calls"), [["retry_boot"]])
                self.next_frames(2)  # a rejection would be reported by now

                # One error allows one retry; the next error offers it again, and the new
                # run's lines follow the reset log.
                from selenium.webdriver.common.by import By
                self.assertFalse(self.driver.find_element(By.ID, "btnRetry").is_displayed())
                self.push(message="Local AI runtime ready...", pct=40,
                          log="[ 40%] Local AI runtime ready...")
                self.push(message="Setup failed", log="ERROR: again", error="again")
                self.assertEqual(self.state()["log"], "Retrying setup...\n"
                                 "[ 40%] Local AI runtime ready...\nERROR: again")
                self.click_retry()
                self.assertEqual(self.js("return window.__calls"),
                                 [["retry_boot"], ["retry_boot"]])
                self.next_frames(2)
                self.assert_no_page_errors()

    def test_retry_after_long_log_restarts_the_text(self):
        self.load()
        self.js("for (let i = 0; i < 12000; i++) window.__onBootEvent({log: 'old ' + i});")
        self.push(error="boom")
        self.click_retry()
        for line in ("new 1", "new 2"):
            self.push(log=line)
        self.next_frames(2)
        self.assertEqual(self.state()["log"], "Retrying setup...\nnew 1\nnew 2")
        self.assertTrue(self.js("""const b = document.getElementById('logBox');
            return b.scrollTop + b.clientHeight >= b.scrollHeight - 1;"""))

    # ---- runtime repair --------------------------------------------------------------

    def repair_state(self):
        return self.js("""const $ = id => document.getElementById(id);
            const shown = id => getComputedStyle($(id)).display;
            return {actions: shown('actionsRow'), question: shown('repairConfirm'),
                    err: shown('errBox'), log: $('logBox').textContent,
                    calls: window.__calls || null};""")

    def test_repair_asks_in_the_page_before_it_invokes(self):
        for answer in ("resolve", "reject", "throw"):
            with self.subTest(answer=answer):
                self.load()
                self.set_bridge(answer)
                # The page never falls back to the browser's own dialogs.
                self.js("window.confirm = window.alert = function () {"
                        " window.__pageErrors.push('native dialog'); return true; };")
                self.push(message="Setup failed", log="ERROR: broken", error="broken")
                self.assertEqual(self.js("return document.getElementById('btnRepair')"
                                         ".textContent"), "Repair runtime")
                self.assertEqual(self.js("return document.getElementById('btnRepair')"
                                         ".parentElement.id"), "actionsRow")
                s = self.repair_state()
                self.assertEqual((s["actions"], s["question"]), ("flex", "none"))

                # Asked, then cancelled: nothing invoked, the actions are back.
                self.click("btnRepair")
                s = self.repair_state()
                self.assertEqual((s["actions"], s["question"], s["calls"]), ("none", "flex", []))
                self.click("btnRepairCancel")
                s = self.repair_state()
                self.assertEqual((s["actions"], s["question"], s["calls"]), ("flex", "none", []))

                # Asked and confirmed: one repair_runtime, the error screen cleared.
                self.click("btnRepair")
                self.click("btnRepairConfirm")
                s = self.repair_state()
                self.assertEqual(s, {"actions": "none", "question": "none", "err": "none",
                                     "log": "Repairing runtime...",
                                     "calls": [["repair_runtime"]]})
                self.next_frames(2)  # a rejection would be reported by now

                # The repair's run logs below; its failure offers both actions again.
                self.push(message="Installing portable Python 3.12...", pct=24,
                          log="[ 24%] Installing portable Python 3.12...")
                self.push(message="Setup failed", log="ERROR: again", error="again")
                s = self.repair_state()
                self.assertEqual((s["actions"], s["question"], s["err"]), ("flex", "none", "block"))
                self.assertEqual(s["log"], "Repairing runtime...\n"
                                 "[ 24%] Installing portable Python 3.12...\nERROR: again")
                self.assert_no_page_errors()

    def test_new_error_closes_an_open_question(self):
        self.load()
        self.set_bridge("resolve")
        self.push(error="first")
        self.click("btnRepair")
        self.push(error="second")
        s = self.repair_state()
        self.assertEqual((s["actions"], s["question"], s["calls"]), ("flex", "none", []))

    def test_repair_without_bridge_only_resets(self):
        self.load()
        self.push(message="Setup failed", log="ERROR: boom", error="boom")
        self.click("btnRepair")
        self.click("btnRepairConfirm")
        s = self.repair_state()
        self.assertEqual(s, {"actions": "none", "question": "none", "err": "none",
                             "log": "Repairing runtime...", "calls": None})

    def test_repair_clears_the_hint_and_the_sub_line(self):
        self.load()
        self.fake_clock()
        self.set_bridge("resolve")
        self.push(message="Downloading portable Python manager (uv)...", pct=12)
        event = full_event(pct=18)
        event["download"] = {"received": 2048, "total": 4096, "speed": 1024}
        self.js(bridge_script(event))
        self.advance(7_000)
        self.wait_for("return document.getElementById('stepTime').textContent === '7 s'")
        event = full_event(message="Setup failed", log="ERROR: no network",
                           error="no network")
        event["hint"] = "Check the internet connection, then retry."
        self.js(bridge_script(event))
        self.assertEqual(self.js("return getComputedStyle(document.getElementById('errHint'))"
                                 ".display"), "block")
        self.assertEqual(self.sub_line()["download"], "2.0 KB of 4.0 KB \u00b7 1.0 KB/s")

        self.click("btnRepair")
        self.click("btnRepairConfirm")
        sub = self.sub_line()
        self.assertEqual((sub["download"], sub["time"], sub["shown"]), ("", "", "none"))
        self.assertEqual(self.js("return getComputedStyle(document.getElementById('errHint'))"
                                 ".display"), "none")
        self.assertEqual(self.js("return window.__calls"), [["repair_runtime"]])
        # The repair's first step starts the clock again from zero.
        self.push(message="Repairing local AI runtime...", pct=0)
        self.assertEqual(self.sub_line()["time"], "0 s")

    # ---- hand-over -------------------------------------------------------------------

    def test_url_replaces_the_launcher_in_history(self):
        base = self.server.base
        self.driver.get(base + "/origin")
        self.js("location.href = arguments[0]", base + "/")
        self.wait_for("return typeof window.__onBootEvent === 'function'")
        length = self.js("return history.length")
        # The url wins over a message and pct in the same event; an error in it is shown
        # before the page goes.
        seen = self.js("""window.__onBootEvent(arguments[0]);
            const $ = id => document.getElementById(id);
            return [$('statusMsg').textContent, $('statusPct').textContent,
                    $('barFill').style.width, $('errBox').textContent,
                    getComputedStyle($('errBox')).display,
                    getComputedStyle($('actionsRow')).display];""",
                       full_event(message="Ready", pct=30, log="Studio ready at x",
                                  error="late failure", url=base + "/studio/"))
        self.assertEqual(seen, ["Opening Studio...", "100%", "100%", "late failure",
                                "block", "flex"])
        self.wait_for("return document.title === 'Studio stand-in'")
        self.assertEqual(self.js("return history.length"), length)
        self.assertIn("/studio/", self.server.requests)
        self.driver.back()
        self.wait_for("return document.title === 'Origin'")
        self.assertEqual(self.driver.current_url, base + "/origin")

    def test_inside_the_shell_the_url_is_left_to_the_shell(self):
        # The shell loads the studio itself; a navigation of the page's own raced that load.
        self.load()
        self.set_bridge("resolve")
        self.push(message="Ready", pct=100, log="Studio ready at x",
                  url=self.server.base + "/studio/")
        self.next_frames(5)
        self.assertEqual(self.driver.current_url, self.server.base + "/")
        self.assertNotIn("/studio/", self.server.requests)
        state = self.state()
        self.assertEqual((state["msg"], state["pct"]), ("Opening Studio...", "100%"))

    def test_empty_url_stays(self):
        self.load()
        self.push(message="Launching local GPU server...", pct=86, url="")
        self.push(url=None)
        self.next_frames(2)
        self.assertEqual(self.driver.current_url, self.server.base + "/")
        self.assertEqual(self.state()["msg"], "Launching local GPU server...")

    # ---- long log --------------------------------------------------------------------

    PROBE = """const done = arguments[arguments.length - 1];
        const box = document.getElementById('logBox');
        const costs = [];
        for (let k = 0; k < 21; k++) {
          const t = performance.now();
          window.__onBootEvent({message: null, pct: null, log: 'probe ' + k,
                                error: null, url: null});
          box.scrollTop = box.scrollHeight;  // forces the layout a frame would do
          costs.push(performance.now() - t);
        }
        costs.sort((a, b) => a - b);
        done(costs[10]);"""

    def test_long_log(self):
        self.load()
        early = self.driver.execute_async_script(self.PROBE)
        started = time.monotonic()
        # 100,000 lines in batches, each followed by rendered frames as in a real run;
        # every fifth line is long enough to wrap.
        for batch in range(10):
            self.driver.execute_async_script("""const done = arguments[arguments.length - 1];
                const first = arguments[0];
                for (let i = first; i < first + 10000; i++)
                  window.__onBootEvent({message: null, pct: null, error: null, url: null,
                      log: 'line ' + i + (i % 5 ? '' : ' wrapped'.repeat(12))});
                requestAnimationFrame(() => requestAnimationFrame(done));""", batch * 10000)
            filling = time.monotonic() - started
            self.assertLess(filling, 60, "%d lines took %.0f s" % ((batch + 1) * 10000, filling))
        late = self.driver.execute_async_script(self.PROBE)
        # Appending must not cost more as the log grows: with the text re-laid out as a
        # whole on each line this is hundreds of times the early cost.
        self.assertLess(late, 8 * early + 25,
                        "one line at 100,000 lines: %.1f ms, at the start: %.1f ms"
                        % (late, early))

        t = time.monotonic()
        self.push(log="the newest line")
        self.next_frames(2)
        self.assertLess(time.monotonic() - t, 2.0)
        box = self.js("""const b = document.getElementById('logBox');
            const r = b.getBoundingClientRect();
            const probes = Array.from({length: 21}, (_, k) => 'probe ' + k);
            const lines = Array.from({length: 100000},
                (_, i) => 'line ' + i + (i % 5 ? '' : ' wrapped'.repeat(12)));
            const want = [arguments[0]].concat(probes, lines, probes, ['the newest line'])
                .join('\\n');
            const at = document.caretRangeFromPoint(r.left + 14, r.bottom - 12);
            return {height: r.height, offsetHeight: b.offsetHeight,
                    bottom: b.scrollHeight - b.scrollTop - b.clientHeight,
                    textMatches: b.textContent === want,
                    atBottom: at && at.startContainer.textContent,
                    overflowX: b.scrollWidth - b.clientWidth,
                    cardHeight: document.querySelector('.card').getBoundingClientRect().height};
            """, INITIAL_LOG)
        self.assertEqual(box["height"], 112)
        self.assertEqual(box["offsetHeight"], 112)
        self.assertLessEqual(box["bottom"], 1)
        self.assertTrue(box["textMatches"], "the log lost, doubled or reordered lines")
        self.assertEqual(box["atBottom"].strip(), "the newest line")
        self.assertEqual(box["overflowX"], 0)
        self.assertLess(box["cardHeight"], 900)

    def test_lines_are_drawn_without_gaps(self):
        # Lines read exactly as one plain text of the same lines would: no blank line and
        # no lost break anywhere, long lines and long words wrapped inside the box.
        self.load()
        lines = ["line %d%s" % (i, " wrapped" * 12 if i % 7 == 0 else "")
                 for i in range(150)] + ["x" * 400]
        self.js("arguments[0].forEach(l => window.__onBootEvent({log: l}))", lines)
        self.next_frames(2)
        heights = self.js("""const box = document.getElementById('logBox');
            const ref = document.createElement('div');
            ref.className = 'log';
            ref.textContent = box.textContent;
            box.parentElement.appendChild(ref);
            const out = [box.scrollHeight, ref.scrollHeight,
                         box.scrollWidth - box.clientWidth];
            ref.remove();
            return out;""")
        self.assertEqual(heights[0], heights[1])
        self.assertEqual(heights[2], 0)
        self.assertEqual(self.state()["log"], "\n".join([INITIAL_LOG] + lines))

    # ---- artifact --------------------------------------------------------------------

    def test_screenshot_after_events(self):
        self.load()
        steps = [(8, "Preparing isolated local AI runtime (first launch only)..."),
                 (24, "Creating Python 3.12 environment..."),
                 (42, "Installing PyTorch...")]
        for pct, message in steps:
            self.push(message=message, pct=pct, log="[%3d%%] %s" % (pct, message))
            self.push(log="Resolved 23 packages in 1.21s")
        self.push(message="Setup failed", log="ERROR: uv exited with exit status: 2",
                  error="uv exited with exit status: 2")
        self.next_frames(3)
        time.sleep(0.3)  # the bar's width animation
        os.makedirs(ARGS.artifacts, exist_ok=True)
        path = os.path.join(ARGS.artifacts, "launcher_page.png")
        self.assertTrue(self.driver.save_screenshot(path))
        self.assertGreater(os.path.getsize(path), 1000)

        # A download under way, then its failure with a hint.
        self.load()
        self.push(message="Downloading portable FFmpeg + FFprobe...", pct=78,
                  log="[ 78%] Downloading portable FFmpeg + FFprobe...")
        event = full_event(pct=81)
        event["download"] = {"received": 31 * 1024 * 1024, "total": 80 * 1024 * 1024,
                             "speed": 2400 * 1024}
        self.js(bridge_script(event))
        self.next_frames(3)
        time.sleep(0.3)
        path = os.path.join(ARGS.artifacts, "launcher_page_download.png")
        self.assertTrue(self.driver.save_screenshot(path))
        event = full_event(message="Setup failed",
                           log="ERROR: Failed to download ffmpeg: Command exited with status "
                               "exit status: 6",
                           error="Failed to download ffmpeg: Command exited with status "
                                 "exit status: 6")
        event["hint"] = ("The download server could not be reached. Check the internet "
                         "connection; behind a proxy, start the app with HTTPS_PROXY, "
                         "HTTP_PROXY, ALL_PROXY or NO_PROXY set (see the README), then retry.")
        self.js(bridge_script(event))
        self.next_frames(3)
        path = os.path.join(ARGS.artifacts, "launcher_page_hint.png")
        self.assertTrue(self.driver.save_screenshot(path))
        self.assertGreater(os.path.getsize(path), 1000)


def ensure_display():
    """Re-runs this script under a virtual screen when there is none."""
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return
    if os.environ.get("ZEFRA_PAGE_TEST_XVFB"):
        sys.exit("no display even under xvfb-run")
    xvfb = shutil.which("xvfb-run")
    if xvfb is None:
        sys.exit("launcher page test: no display and no xvfb-run")
    os.environ["ZEFRA_PAGE_TEST_XVFB"] = "1"
    os.execv(xvfb, [xvfb, "-a", "-s", "-screen 0 1920x1080x24 -noreset", sys.executable] + sys.argv)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    if not os.access(DRIVER, os.X_OK):
        print("SKIPPED: %s is not installed (Debian package webkit2gtk-driver)" % DRIVER)
        return SKIP
    ensure_display()
    global WATCHDOG
    WATCHDOG = Watchdog()
    # The packaged selenium warns about its own internals on every session.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="selenium")
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
