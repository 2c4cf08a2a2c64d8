#!/usr/bin/env python3
"""Fails when a Linux-only call or path appears where the macOS build would compile or run it.

Checked: src/ (every file except *_linux.cpp and the GTK window shell in src/window/gtk/)
and tests/ (every line, unless the line or its file says why it may be Linux-only). Comments
are not code and are skipped. A line is excused by a comment holding "linux-only: <reason>"
on it or on a comment line right above it; a whole file by "linux-only-file: <reason>"
anywhere in it.

Usage: check-portable.py [checkout]   (default: the checkout this script is in)
Exit status: 0 clean, 1 findings (listed as path:line: text), 2 usage error.
"""
import pathlib
import re
import sys

LINUX_ONLY = re.compile(
    r"\b(pipe2|accept4|SOCK_CLOEXEC|SOCK_NONBLOCK|O_PATH|syncfs|close_range|MSG_NOSIGNAL"
    r"|SO_PEERCRED|prctl)\b|/proc\b")
LINE_MARKER = re.compile(r"linux-only:\s*\S")
FILE_MARKER = re.compile(r"linux-only-file:\s*\S")

C_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".js"}
HASH_SUFFIXES = {".py", ".sh", ".cmake", ".txt", ".conf", ""}
# A comment starts a line or follows a blank; "//" after ":" is an address, not a comment.
C_COMMENT = re.compile(r"(^|\s)//.*$")
HASH_COMMENT = re.compile(r"(^|\s)#(?!include\b|\!).*$")


def code_of(line, suffix):
    if suffix in C_SUFFIXES:
        line = C_COMMENT.sub("", line)
        return re.sub(r"/\*.*?\*/", "", line)
    if suffix in HASH_SUFFIXES:
        return HASH_COMMENT.sub("", line)
    return line


def read_text(path):
    try:
        return path.read_text(encoding="utf-8")
    except (UnicodeDecodeError, OSError):
        return None  # binary or unreadable: no source


def findings_in(path, rel, excusable):
    text = read_text(path)
    if text is None:
        return []
    if excusable and FILE_MARKER.search(text):
        return []
    out = []
    suffix = path.suffix if path.name != "CMakeLists.txt" else ".cmake"
    in_block = False
    marked_above = False
    for number, line in enumerate(text.splitlines(), 1):
        excused = marked_above or bool(LINE_MARKER.search(line))
        marked_above = False
        code = line
        if suffix in C_SUFFIXES:
            # Block comments spanning lines.
            if in_block:
                end = code.find("*/")
                if end < 0:
                    continue
                code = code[end + 2:]
                in_block = False
            start = code.find("/*")
            if start >= 0 and code.find("*/", start) < 0:
                code = code[:start]
                in_block = True
        code = code_of(code, suffix)
        if not code.strip():
            marked_above = bool(LINE_MARKER.search(line))  # a comment line
            continue
        if not LINUX_ONLY.search(code):
            continue
        if excusable and excused:
            continue
        out.append(f"{rel}:{number}: {line.strip()}")
    return out


def check(root):
    findings = []
    src = root / "src"
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in (".cpp", ".h"):
            continue
        rel = path.relative_to(root).as_posix()
        if path.name.endswith("_linux.cpp") or rel.startswith("src/window/gtk/"):
            continue
        findings += findings_in(path, rel, excusable=False)
    tests = root / "tests"
    for path in sorted(tests.rglob("*")):
        if path.is_file():
            findings += findings_in(path, path.relative_to(root).as_posix(), excusable=True)
    return findings


def main(argv):
    if len(argv) > 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1]) if len(argv) == 2 else pathlib.Path(__file__).resolve().parent.parent
    if not (root / "src").is_dir():
        print(f"check-portable: {root} has no src folder", file=sys.stderr)
        return 2
    findings = check(root)
    for f in findings:
        print(f)
    if findings:
        print(f"check-portable: {len(findings)} Linux-only call(s) outside *_linux.cpp and "
              "src/window/gtk/. Put the call behind os/posix_calls.h (or another "
              "per-system file); in tests/, say why with a 'linux-only: <reason>' comment on "
              "the line or 'linux-only-file: <reason>' in the file.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
