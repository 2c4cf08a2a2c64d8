#!/usr/bin/python3
"""scripts/check-portable.py: what it catches and what it lets pass, on temporary trees.

Usage: check_portable_test.py --script <check-portable.py> --checkout <source folder>
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
DEADLINE = 60  # seconds for one run of the check


def run_check(root):
    return subprocess.run([sys.executable, ARGS.script, str(root)], capture_output=True,
                          text=True, timeout=DEADLINE)


def plant(root, rel, text):
    path = root / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


class PlantedFiles(unittest.TestCase):
    # (what, file, content, caught)
    CASES = [
        ("call in portable source", "src/a/x.cpp", "int r = ::pipe2(fds, O_CLOEXEC);\n", True),
        ("flag in a header", "src/a/x.h", "int f = SOCK_NONBLOCK;\n", True),
        ("/proc path in source", "src/a/x.cpp", 'std::ifstream in("/proc/self/stat");\n', True),
        ("call in a Linux file", "src/a/x_linux.cpp", "int r = ::pipe2(fds, O_CLOEXEC);\n", False),
        ("call in the GTK shell", "src/window/gtk/y.cpp", 'auto p = "/proc/self/exe";\n',
         False),
        # Every other folder of the window is built for macOS too.
        ("call in the window core", "src/window/window_core.cpp", "int f = O_PATH;\n", True),
        ("call in the Cocoa glue", "src/window/cocoa/y.cpp", "int f = O_PATH;\n", True),
        ("folder named like the GTK one", "src/window/gtk_extra/y.cpp", "int f = O_PATH;\n",
         True),
        ("call in the OS layer", "src/os/process/y.cpp", "int r = ::pipe2(fds, 0);\n", True),
        ("Linux file of the OS layer", "src/os/process/y_linux.cpp", "int r = ::pipe2(fds, 0);\n",
         False),
        ("call in the network", "src/network/y.cpp", 'auto p = "/proc/net/route";\n', True),
        ("GTK glue test", "tests/window/gtk/t.cpp", 'auto p = "/proc/self/exe";\n', True),
        ("name in a comment only", "src/a/x.cpp", "// no syncfs on macOS\nint x = 0;\n", False),
        ("name in a block comment", "src/a/x.cpp", "/* accept4\n  close_range */ int x;\n",
         False),
        ("similar names", "src/a/x.cpp", 'auto p = "/process"; int pipe2x = 0;\n', False),
        ("marker does not excuse src", "src/a/x.cpp",
         "int f = O_PATH;  // linux-only: reasons\n", True),
        ("call in a test", "tests/t.cpp", "int s = socket(AF_INET, SOCK_CLOEXEC, 0);\n", True),
        ("test line says why", "tests/t.cpp",
         "int s = socket(AF_INET, SOCK_CLOEXEC, 0);  // linux-only: flag of the kernel\n", False),
        ("test says why on the line above", "tests/t.cpp",
         "  // linux-only: the subreaper\n  ::prctl(PR_SET_CHILD_SUBREAPER, 1);\n", False),
        ("marker above excuses one line only", "tests/t.cpp",
         "// linux-only: the subreaper\n::prctl(1);\n::prctl(2);\n", True),
        ("marker without a reason", "tests/t.cpp", "::prctl(1);  // linux-only:\n", True),
        ("test file says why", "tests/t.py",
         '# linux-only-file: reads /proc\nopen("/proc/1/stat")\n', False),
        ("python test", "tests/t.py", 'for n in os.listdir("/proc"):\n', True),
        ("shell script", "tests/t.sh", 'sed x "/proc/$PPID/stat"\n', True),
    ]

    def test_cases(self):
        for what, rel, content, caught in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                (root / "src").mkdir()
                (root / "tests").mkdir()
                plant(root, rel, content)
                r = run_check(root)
                self.assertEqual(r.returncode, 1 if caught else 0, r.stdout + r.stderr)
                if caught:
                    self.assertIn(rel + ":", r.stdout)


class CheckoutCopy(unittest.TestCase):
    def test_clean_until_a_call_is_planted(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            for part in ("src", "tests"):
                shutil.copytree(pathlib.Path(ARGS.checkout) / part, root / part)
            r = run_check(root)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            target = root / "src/backend/wait_for_backend.cpp"
            text = target.read_text()
            target.write_text(text + "\nint planted() { return ::accept4(3, nullptr, nullptr, 0); }\n")
            r = run_check(root)
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
            line = len(text.splitlines()) + 2
            self.assertIn(f"src/backend/wait_for_backend.cpp:{line}:", r.stdout)
            self.assertEqual(len(r.stdout.splitlines()), 1, r.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--checkout", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
