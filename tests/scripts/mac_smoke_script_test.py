#!/usr/bin/python3
"""The Mac smoke test's script (packaging/macos/smoke-test.sh) as far as it runs here: shellcheck
and bash's own syntax check, nothing newer than the bash 3.2 macOS ships, its arguments, and its
stand-ins started, used through their curl as the app would, and stopped.

Usage: mac_smoke_script_test.py --checkout <checkout>
"""
import argparse
import hashlib
import io
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

ARGS = None
DEADLINE = 60  # seconds any one run of the script may take

# What bash 3.2 does not have, each with a line that uses it.
BASH4_ONLY = [
    (r"\b(declare|local|typeset)\s+-[a-zA-Z]*[An]", "declare -A seen"),
    (r"\b(mapfile|readarray|coproc)\b", "mapfile -t lines <file"),
    (r"\$\{[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?(,,?|\^\^?)\}", 'echo "${name,,}"'),
    (r"\|&", "make |& tee log"),
    (r";;&|;&", "  a) echo ;;&"),
    (r"\bwait\s+-n\b", "wait -n"),
    (r"\$\{?EPOCH(REAL)?TIME|\$\{?EPOCHSECONDS", "start=$EPOCHREALTIME"),
    (r"printf\s+['\"]?%\(", "printf '%(%F)T' -1"),
    (r"shopt\s+-s\s+(globstar|lastpipe)", "shopt -s globstar"),
    (r"\$\{[A-Za-z_][A-Za-z0-9_]*\[-1\]\}", 'echo "${parts[-1]}"'),
]


def bash4_lines(text):
    """Lines of `text` (comments left out) that need a bash newer than 3.2."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        code = line.split(" #", 1)[0] if not line.lstrip().startswith("#") else ""
        for pattern, _ in BASH4_ONLY:
            if re.search(pattern, code):
                found.append("%d: %s" % (number, line.strip()))
                break
    return found


def script():
    return pathlib.Path(ARGS.checkout) / "packaging" / "macos" / "smoke-test.sh"


def run(args, tmpdir, **kw):
    env = dict(os.environ, TMPDIR=str(tmpdir))
    return subprocess.run(["bash", str(script())] + args, env=env, capture_output=True,
                          text=True, timeout=DEADLINE, **kw)


class Script(unittest.TestCase):
    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp())

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_shellcheck_and_bash_syntax(self):
        shellcheck = shutil.which("shellcheck")
        self.assertIsNotNone(shellcheck, "no shellcheck (scripts/install-deps.sh installs it)")
        checked = subprocess.run([shellcheck, "--shell=bash", str(script())],
                                 capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        parsed = subprocess.run(["bash", "-n", str(script())], capture_output=True, text=True,
                                timeout=DEADLINE)
        self.assertEqual(parsed.returncode, 0, parsed.stderr)

    def test_nothing_newer_than_bash_3_2(self):
        for pattern, sample in BASH4_ONLY:
            with self.subTest(sample):
                self.assertEqual(len(bash4_lines(sample)), 1, "the check misses " + sample)
        self.assertEqual(bash4_lines(script().read_text()), [])

    def test_help(self):
        done = run(["--help"], self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        for word in ("--app", "--stand-ins-only", "--keep", "PASS", "FAIL", "MANUAL",
                     "Accessibility"):
            self.assertIn(word, done.stdout)
        self.assertFalse(done.stdout.lstrip().startswith("!"), "the usage shows the #! line")

    def test_bad_arguments_are_refused_before_anything_starts(self):
        fake_app = self.tmp / "Some.app"
        (fake_app / "Contents").mkdir(parents=True)
        (fake_app / "Contents" / "Info.plist").write_text("<plist/>")
        cases = [  # (arguments, what the script must say)
            (["--app", str(self.tmp / "missing" / "X.app")], "no app at"),
            ([str(self.tmp / "notes.txt")], "no app at"),
            ([str(self.tmp / "missing.zip")], "no zip at"),
            (["--app"], "--app needs a path"),
            (["--frobnicate"], "unknown option --frobnicate"),
            (["a.app", "b.app"], "one app only"),
            ([str(fake_app)], "runs on macOS only"),  # this is not a Mac
        ]
        work = self.tmp / "work"
        work.mkdir()
        for args, message in cases:
            with self.subTest(args):
                done = run(args, work)
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(list(work.iterdir()), [], "a refused run left a folder")

    def test_the_stand_ins_serve_every_download_through_their_curl_and_stop(self):
        work = self.tmp / "work"
        work.mkdir()
        proc = subprocess.Popen(["bash", str(script()), "--stand-ins-only"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True,
                                env=dict(os.environ, TMPDIR=str(work)))
        try:
            seen = []
            line = ""
            while not line.startswith("STAND-INS "):
                line = proc.stdout.readline()
                self.assertNotEqual(line, "", "the script ended first: %s" % "".join(seen))
                seen.append(line)
            fields = dict(f.split("=", 1) for f in line.split()[1:])
            port, pid, tools = int(fields["port"]), int(fields["pid"]), fields["tools"]
            self.assertIn("PASS  the stand-ins serve uv", "".join(seen))

            addresses = subprocess.run(
                [sys.executable, str(script().parent / "smoke" / "stand_ins.py"),
                 "--print-addresses"], capture_output=True, text=True, check=True,
                timeout=DEADLINE).stdout.split("\n")
            uv_url = addresses[0]
            self.assertTrue(uv_url.endswith("/uv-aarch64-apple-darwin.tar.gz"), uv_url)

            def fetch(url):
                return subprocess.run([os.path.join(tools, "curl"), "-fsSL", url],
                                      capture_output=True, check=True, timeout=DEADLINE).stdout

            archive = fetch(uv_url)
            sidecar = fetch(uv_url + ".sha256").decode().split()
            self.assertEqual(sidecar, [hashlib.sha256(archive).hexdigest(),
                                       "uv-aarch64-apple-darwin.tar.gz"])
            fake_uv = (pathlib.Path(ARGS.checkout) / "tests" / "fixtures" / "fake_uv").read_bytes()
            with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
                uv = tar.getmember("uv-test-build/uv")
                self.assertEqual(tar.extractfile(uv).read(), fake_uv)
                self.assertEqual(uv.mode & 0o777, 0o755)
            for entry in (a for a in addresses[1:] if a):
                tool, url = entry.split(" ", 1)
                with self.subTest(url):
                    with zipfile.ZipFile(io.BytesIO(fetch(url))) as z:
                        info = z.getinfo(tool)
                        self.assertEqual((info.external_attr >> 16) & 0o777, 0o755)
                        self.assertEqual(z.read(info), ('#!/bin/sh\necho "%s fake"\n' % tool).encode())

            proc.stdin.close()  # the script stops the stand-ins when its input ends
            rest = proc.stdout.read()
            self.assertEqual(proc.wait(timeout=DEADLINE), 0, "".join(seen) + rest)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
        self.assertIn("PASS  the stand-ins stopped (server pid %d gone)" % pid, rest)
        self.assertRegex(rest, r"(?m)^3 passed, 0 failed$")
        with self.assertRaises(ProcessLookupError):
            os.kill(pid, 0)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=5).close()
        self.assertEqual(list(work.iterdir()), [], "the script left its folder behind")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--checkout", required=True)
    ARGS, rest = parser.parse_known_args()
    sys.exit(0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False).result.wasSuccessful()
             else 1)
