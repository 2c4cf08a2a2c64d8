#!/usr/bin/python3
"""The macOS app as `make check-macos` zips it: unpacked with unzip, its layout, Info.plist
against the program's settings, the icon's sizes, the executable's Mach-O (Apple silicon,
the minimum macOS of the plist, system libraries only, an intact ad-hoc signature) and the
seal of the whole bundle (tests/bundle/seal.py), which any changed byte breaks. With
--rcodesign, the signer's own reading of the signature must agree with it.

Usage: app_bundle_test.py --zip <app zip> --source <checkout> [--rcodesign <program>]
"""
import argparse
import hashlib
import os
import pathlib
import plistlib
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import macho  # noqa: E402
import seal  # noqa: E402
import shell_settings  # noqa: E402

ARGS = None
APP = None  # the unpacked .app

# icns entry type -> pixel size: 16 to 512 points at 1x and 2x, what the Finder and a Retina
# Dock ask for.
RETINA_ICON_TYPES = {b"icp4": 16, b"ic11": 32, b"icp5": 32, b"ic12": 64, b"ic07": 128,
                     b"ic13": 256, b"ic08": 256, b"ic14": 512, b"ic09": 512, b"ic10": 1024}


def setting(name):
    return shell_settings.setting(ARGS.source, name)


def version_tuple(text):
    parts = [int(p) for p in text.split(".")]
    return tuple(parts + [0] * (3 - len(parts)))


class AppBundle(unittest.TestCase):
    def setUp(self):
        self.contents = APP / "Contents"
        with open(self.contents / "Info.plist", "rb") as f:
            self.plist = plistlib.load(f)

    def test_layout(self):
        exe = self.contents / "MacOS" / self.plist["CFBundleExecutable"]
        self.assertTrue(exe.is_file(), exe)
        self.assertTrue(os.stat(exe).st_mode & stat.S_IXUSR, "the executable lost its mode")
        self.assertEqual((self.contents / "PkgInfo").read_bytes(), b"APPL????")
        self.assertTrue((self.contents / "Resources" / self.plist["CFBundleIconFile"]).is_file())
        # The studio build, where the shell looks for it inside a bundle.
        for rel in ("backend/server.py", "frontend/index.html"):
            self.assertTrue((self.contents / "Resources" / "resources" / rel).is_file(), rel)
        # Nothing but the bundle's own folders and files at the top of Contents.
        self.assertEqual(sorted(p.name for p in self.contents.iterdir()),
                         ["Info.plist", "MacOS", "PkgInfo", "Resources", "_CodeSignature"])

    def test_plist_matches_the_settings(self):
        expected = {
            "CFBundleIdentifier": setting("kAppIdentifier"),
            "CFBundleName": setting("kProductName"),
            "CFBundleShortVersionString": setting("kShellVersion"),
            "LSMinimumSystemVersion": setting("kMacosMinimum"),
            "CFBundlePackageType": "APPL",
        }
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(self.plist.get(key), value)
        self.assertEqual(self.plist["LSArchitecturePriority"][0], "arm64")
        self.assertEqual(APP.name, setting("kProductName") + ".app")

    def test_icon_has_every_retina_size(self):
        data = (self.contents / "Resources" / self.plist["CFBundleIconFile"]).read_bytes()
        self.assertEqual(data[:4], b"icns")
        self.assertEqual(struct.unpack(">I", data[4:8])[0], len(data))
        found = {}
        off = 8
        while off < len(data):
            kind, length = struct.unpack_from(">4sI", data, off)
            payload = data[off + 8:off + length]
            self.assertEqual(payload[:8], b"\x89PNG\r\n\x1a\n", kind)
            width, height = struct.unpack(">II", payload[16:24])  # IHDR
            found[kind] = (width, height)
            off += length
        for kind, size in RETINA_ICON_TYPES.items():
            with self.subTest(kind.decode()):
                self.assertEqual(found.get(kind), (size, size))

    def test_executable_is_for_apple_silicon_and_signed(self):
        exe = self.contents / "MacOS" / self.plist["CFBundleExecutable"]
        binary = macho.MachO(exe.read_bytes())
        self.assertEqual(binary.cpu, macho.CPU_TYPE_ARM64)
        self.assertEqual(binary.platform, macho.PLATFORM_MACOS)
        self.assertEqual(version_tuple(binary.minos),
                         version_tuple(self.plist["LSMinimumSystemVersion"]))
        self.assertTrue(binary.dylibs)
        for lib in binary.dylibs:
            with self.subTest(lib):
                self.assertTrue(lib.startswith(("/usr/lib/", "/System/Library/Frameworks/")), lib)
        self.assertEqual(binary.rpaths, [])
        for framework in ("AppKit", "Foundation", "WebKit"):
            self.assertTrue(any("/%s.framework/" % framework in lib for lib in binary.dylibs),
                            framework)
        cd = binary.code_directory()
        self.assertIsNotNone(cd, "no code signature")
        self.assertTrue(cd["flags"] & macho.CS_ADHOC, "not signed ad hoc")
        self.assertEqual(cd["hash_type"], macho.CS_HASHTYPE_SHA256)
        self.assertEqual(cd["code_limit"], binary.signature[0])
        self.assertEqual(binary.bad_pages(), [], "the signature no longer matches the file")


class Seal(unittest.TestCase):
    def setUp(self):
        self.contents = APP / "Contents"
        self.exe = self.contents / "MacOS" / "vantle-studio"
        self.binary = macho.MachO(self.exe.read_bytes())

    def test_the_whole_app_is_sealed_ad_hoc_with_the_hardened_runtime(self):
        self.assertEqual(seal.seal_problems(APP), [])
        cd = self.binary.code_directory()
        self.assertTrue(cd["flags"] & macho.CS_ADHOC, "not signed ad hoc")
        self.assertTrue(cd["flags"] & macho.CS_RUNTIME, "no hardened runtime")
        self.assertEqual(cd["identifier"], setting("kAppIdentifier"))
        sealed = plistlib.loads((self.contents / seal.CODE_RESOURCES).read_bytes())["files2"]
        # The studio build and the icon are in the seal, each with its SHA-256.
        for rel in ("Resources/AppIcon.icns", "Resources/resources/backend/server.py",
                    "Resources/resources/frontend/index.html"):
            with self.subTest(rel):
                self.assertEqual(sealed[rel]["hash2"],
                                 hashlib.sha256((self.contents / rel).read_bytes()).digest())

    def test_a_changed_added_or_removed_file_breaks_the_seal(self):
        page_size = self.binary.code_directory()["page_size"]

        def flip(offset):
            def change(path):
                data = bytearray(path.read_bytes())
                data[offset if offset >= 0 else len(data) + offset] ^= 0x01
                path.write_bytes(bytes(data))
            return change

        def flip_after(marker):
            """Flips a letter of the first value after `marker`: the plist stays well-formed."""
            def change(path):
                data = bytearray(path.read_bytes())
                at = re.search(re.escape(marker) + rb"\s*<(string|data)>\s*", data).end()
                data[at] ^= 0x20 if chr(data[at]).isalpha() else 0x01
                path.write_bytes(bytes(data))
            return change

        cases = [  # (file inside Contents, change, what the check must say)
            ("Resources/resources/frontend/index.html", flip(100),
             "Resources/resources/frontend/index.html: its SHA-256 is not the sealed one"),
            ("Resources/AppIcon.icns", flip(-1),
             "Resources/AppIcon.icns: its SHA-256 is not the sealed one"),
            ("Info.plist", flip_after(b"<key>CFBundleName</key>"),
             "special slot 1 does not hold the hash of Info.plist"),
            (seal.CODE_RESOURCES, flip_after(b"<key>hash2</key>"),
             "special slot 3 does not hold the hash of _CodeSignature/CodeResources"),
            ("MacOS/vantle-studio", flip(page_size + 10), "MacOS/vantle-studio: page 1 changed"),
            ("Resources/resources/extra.py", lambda p: p.write_text("print(1)\n"),
             "Resources/resources/extra.py: not sealed"),
            ("Resources/resources/backend/server.py", lambda p: p.unlink(),
             "Resources/resources/backend/server.py: sealed but missing"),
        ]
        for rel, change, expected in cases:
            with self.subTest(rel), tempfile.TemporaryDirectory() as tmp:
                copy = pathlib.Path(tmp) / APP.name
                shutil.copytree(APP, copy, symlinks=True)
                change(copy / "Contents" / rel)
                self.assertIn(expected, seal.seal_problems(copy))

    def test_the_signer_reads_the_same_seal(self):
        if not ARGS.rcodesign:
            self.skipTest("no --rcodesign given")
        # rcodesign's verify refuses ad-hoc signatures (it wants a certificate), so its own
        # parse of the signature is compared with the files instead.
        out = subprocess.run([ARGS.rcodesign, "print-signature-info", str(self.exe)],
                             check=True, capture_output=True, text=True, timeout=60).stdout
        slots = dict(re.findall(r"'(\w+) \(\d+\): ([0-9a-f]+)'", out))
        self.assertEqual(slots["Info"],
                         hashlib.sha256((self.contents / "Info.plist").read_bytes()).hexdigest())
        self.assertEqual(slots["Resources"], hashlib.sha256(
            (self.contents / seal.CODE_RESOURCES).read_bytes()).hexdigest())
        self.assertRegex(out, r"flags: CodeSignatureFlags\(ADHOC \| RUNTIME\)")


class MachOReader(unittest.TestCase):
    def test_a_changed_byte_breaks_the_signature(self):
        exe = APP / "Contents" / "MacOS" / "vantle-studio"
        data = bytearray(exe.read_bytes())
        page = macho.MachO(bytes(data)).code_directory()["page_size"]
        data[page + 10] ^= 0xFF  # in the second page: code, past every load command
        self.assertEqual(macho.MachO(bytes(data)).bad_pages(), [1])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--rcodesign", help="the signer, to compare its reading of the seal")
    ARGS, rest = parser.parse_known_args()
    with tempfile.TemporaryDirectory() as tmp:
        # unzip restores the modes and links zip -y stored.
        subprocess.run(["unzip", "-q", ARGS.zip, "-d", tmp], check=True, timeout=120)
        apps = list(pathlib.Path(tmp).glob("*.app"))
        if len(apps) != 1:
            sys.exit("expected one .app in %s, found %s" % (ARGS.zip, apps))
        APP = apps[0]
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
