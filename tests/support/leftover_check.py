#!/usr/bin/python3
"""The suite's last test: fails when a process started by this ctest run is still running.

Every test runs under run_test.sh, which gives its whole process tree the variable
ZEFRA_TEST_RUN naming the ctest run; this finds the processes carrying the same value.
Processes of other runs on the same machine carry another value and are left alone.
What is found is listed, then killed, so a failed run leaves nothing behind either.
"""
# linux-only-file: finds the run's processes by their environment in /proc; a macOS run needs a ps/sysctl form.

import os
import signal
import sys
import time

# A test's last children may still be on their way out.
GRACE_SECONDS = float(os.environ.get("ZEFRA_LEFTOVER_GRACE_SECONDS", "10"))


def ancestors(pid):
    chain = set()
    while pid > 1 and pid not in chain:
        chain.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            break
    return chain


def describe(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")
        cmd = b" ".join(a for a in args if a).decode(errors="replace")
        with open(f"/proc/{pid}/stat") as f:
            ppid = f.read().rsplit(")", 1)[1].split()[1]
    except OSError:
        return None
    return f"pid {pid} (parent {ppid}): {cmd[:300]}"


def survivors(entry, own):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in own:
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                env = f.read().split(b"\0")
            with open(f"/proc/{name}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue  # ended meanwhile, or not ours to read
        if entry in env and state != "Z":
            found.append(int(name))
    return found


def main():
    marker = os.environ.get("ZEFRA_TEST_RUN", "")
    if not marker:
        print("ZEFRA_TEST_RUN is not set: run this through tests/support/run_test.sh")
        return 1
    entry = b"ZEFRA_TEST_RUN=" + marker.encode()
    own = ancestors(os.getpid())
    deadline = time.monotonic() + GRACE_SECONDS
    found = survivors(entry, own)
    while found and time.monotonic() < deadline:
        time.sleep(0.2)
        found = survivors(entry, own)
    if not found:
        print(f"no process of run {marker} is left")
        return 0
    print(f"processes started by test run {marker} are still running:")
    for pid in found:
        text = describe(pid)
        if text:
            print("  " + text)
    for pid in found:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return 1


if __name__ == "__main__":
    sys.exit(main())
