#!/usr/bin/env python3
"""The loopback stand-ins of `make demo` for the Mac smoke test (packaging/macos/smoke-test.sh),
in Python alone, so they run with a Mac's own python3 (3.9 or newer) and no build.

    stand_ins.py --root DIR [--host HOST]     lay out DIR, serve it, wait, stop
    stand_ins.py --print-addresses [--host HOST]

HOST is macos-arm64 (the default), macos-x86_64, linux-x86_64 or linux-arm64: whose download
addresses are served (those of src/common/settings.cpp's downloads_for, which the build's
tests compare with this file's). DIR/www gets what the shell downloads on a first launch, laid
out like the release servers: uv's archive holding tests/fixtures/fake_uv, and each FFmpeg tool
behind its redirect, each with its checksum file. DIR/tools gets a curl that sends every https
address to the server (and sh, tar, gzip, unzip, chmod). The server is
tests/fixtures/http_server.py, its requests logged to DIR/requests.log. Once it listens this
prints one line

    STAND-INS port=<port> pid=<server pid> tools=<DIR/tools> url=http://127.0.0.1:<port>/

and then waits until its standard input ends or it is sent SIGTERM or SIGINT, stops the server
and exits 0.
"""

import argparse
import hashlib
import io
import os
import re
import signal
import subprocess
import sys
import tarfile
import zipfile

CHECKOUT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "..", "..", ".."))
HOSTS = {  # host: (uv release archive, FFmpeg platform folder), as settings.cpp names them
    "macos-arm64": ("uv-aarch64-apple-darwin.tar.gz", "macos/arm64"),
    "macos-x86_64": ("uv-x86_64-apple-darwin.tar.gz", "macos/amd64"),
    "linux-x86_64": ("uv-x86_64-unknown-linux-gnu.tar.gz", "linux/amd64"),
    "linux-arm64": ("uv-aarch64-unknown-linux-gnu.tar.gz", "linux/arm64"),
}
TOOLS = ("sh", "curl", "tar", "gzip", "unzip", "chmod")


def setting(name):
    """A download constant of src/common/settings.h."""
    with open(os.path.join(CHECKOUT, "src", "common", "settings.h"), encoding="utf-8") as f:
        m = re.search(r'constexpr std::string_view %s = "([^"]*)";' % name, f.read())
    if not m:
        sys.exit("stand_ins.py: no %s in src/common/settings.h" % name)
    return m.group(1)


def addresses(host):
    """{"uv": address, "ffmpeg": [addresses in the order tried], "ffprobe": [...]}."""
    uv_archive, platform = HOSTS[host]
    ffmpeg_base = setting("kFfmpegHost") + "/redirect/latest/" + platform + "/"
    found = {"uv": setting("kUvReleasePath") + uv_archive}
    for tool in ("ffmpeg", "ffprobe"):
        found[tool] = [ffmpeg_base + kind + "/" + tool + ".zip" for kind in ("snapshot", "release")]
    return found


def local_path(address):
    """"https://host/path" -> "/host/path", where the server keeps that address."""
    if not address.startswith("https://"):
        sys.exit("stand_ins.py: not an https address: " + address)
    return "/" + address[len("https://"):]


def publish(www, path, data):
    """Writes `data` at `path` under `www` with its checksum beside it, as the publishers do."""
    target = os.path.join(www, path.lstrip("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(data)
    with open(target + ".sha256", "w", encoding="utf-8") as f:
        f.write("%s  %s\n" % (hashlib.sha256(data).hexdigest(), os.path.basename(target)))


def member(name, text, mode=0o755):
    info = tarfile.TarInfo(name)
    info.size, info.mode = len(text), mode
    return info, io.BytesIO(text)


def uv_archive():
    with open(os.path.join(CHECKOUT, "tests", "fixtures", "fake_uv"), "rb") as f:
        fake_uv = f.read()
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, text in (("uv", fake_uv), ("uvx", b"#!/bin/sh\nexit 0\n")):
            tar.addfile(*member("uv-test-build/" + name, text))
    return out.getvalue()


def tool_zip(tool):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        info = zipfile.ZipInfo(tool)
        info.create_system = 3  # Unix, so the mode below is kept
        info.external_attr = 0o100755 << 16
        z.writestr(info, '#!/bin/sh\necho "%s fake"\n' % tool)
    return out.getvalue()


def curl_script(https_to):
    # The same rewrite as tests/support/http_fixture.cpp's curl_scheme_rewrite: the loopback
    # server speaks plain http, so an https-only restriction becomes an http-only one.
    return ("#!/bin/sh\n"
            "# Sends every https address to the loopback stand-in server.\n"
            "n=$#\n"
            "while [ \"$n\" -gt 0 ]; do\n"
            "  a=$1; shift; n=$((n - 1))\n"
            "  case \"$a\" in\n"
            "    =https) a='=http' ;;\n"
            "    https://*) a=\"%s${a#https://}\" ;;\n"
            "  esac\n"
            "  set -- \"$@\" \"$a\"\n"
            "done\n"
            "exec /usr/bin/curl \"$@\"\n") % https_to


def lay_out(root, host):
    www = os.path.join(root, "www")
    os.makedirs(www, exist_ok=True)
    found = addresses(host)
    publish(www, local_path(found["uv"]), uv_archive())
    redirects = []
    build = 0
    for tool in ("ffmpeg", "ffprobe"):
        data = tool_zip(tool)
        for address in found[tool]:
            redirect = local_path(address)
            # The immutable build folder a "latest" address redirects to, on the same host.
            build += 1
            host_part = redirect[:redirect.index("/", 1)]
            zip_path = "%s/download/build-%d/%s.zip" % (host_part, build, tool)
            publish(www, zip_path, data)
            redirects.append("%s %s\n" % (redirect, zip_path))
    with open(os.path.join(root, "redirects.txt"), "w", encoding="utf-8") as f:
        f.writelines(redirects)


def make_tools(root, port):
    tools = os.path.join(root, "tools")
    os.makedirs(tools, exist_ok=True)
    for tool in TOOLS:
        target = os.path.join(tools, tool)
        if os.path.lexists(target):
            os.unlink(target)
        if tool == "curl":
            with open(target, "w", encoding="utf-8") as f:
                f.write(curl_script("http://127.0.0.1:%d/" % port))
            os.chmod(target, 0o755)
            continue
        for folder in ("/usr/bin", "/bin"):
            if os.path.isfile(os.path.join(folder, tool)):
                os.symlink(os.path.join(folder, tool), target)
                break
    return tools


def serve(root, host):
    root = os.path.abspath(root)
    lay_out(root, host)
    server = subprocess.Popen(
        [sys.executable, os.path.join(CHECKOUT, "tests", "fixtures", "http_server.py"),
         "--log", os.path.join(root, "requests.log"), os.path.join(root, "www"),
         os.path.join(root, "redirects.txt")],
        stdout=subprocess.PIPE, text=True)
    stop = {"now": False}

    def on_signal(_signum, _frame):
        stop["now"] = True
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        first = server.stdout.readline().split()
        if len(first) != 2 or first[0] != "PORT":
            sys.exit("stand_ins.py: the server did not start")
        port = int(first[1])
        tools = make_tools(root, port)
        print("STAND-INS port=%d pid=%d tools=%s url=http://127.0.0.1:%d/"
              % (port, server.pid, tools, port), flush=True)
        while not stop["now"] and sys.stdin.readline():
            pass
    except KeyboardInterrupt:
        pass
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root")
    parser.add_argument("--host", choices=sorted(HOSTS), default="macos-arm64")
    parser.add_argument("--print-addresses", action="store_true")
    args = parser.parse_args()
    if args.print_addresses:
        found = addresses(args.host)
        print(found["uv"])
        for tool in ("ffmpeg", "ffprobe"):
            for address in found[tool]:
                print(tool, address)
        return 0
    if not args.root:
        parser.error("--root is needed")
    return serve(args.root, args.host)


if __name__ == "__main__":
    sys.exit(main())
