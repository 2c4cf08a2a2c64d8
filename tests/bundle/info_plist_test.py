#!/usr/bin/python3
"""The macOS bundle's Info.plist and entitlements as the build writes them, checked against
the program's own definitions (src/common/settings.h, the executable target, the icons).

Usage: info_plist_test.py --build <build folder> --source <checkout>
"""
import argparse
import os
import pathlib
import plistlib
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_settings  # noqa: E402

ARGS = None


def setting(name):
    return shell_settings.setting(ARGS.source, name)


def load(rel):
    with open(pathlib.Path(ARGS.build) / rel, "rb") as f:
        return plistlib.load(f)


class InfoPlist(unittest.TestCase):
    def setUp(self):
        self.plist = load("macos/Info.plist")

    def test_identity_matches_the_program(self):
        expected = {
            "CFBundleIdentifier": setting("kAppIdentifier"),
            "CFBundleName": setting("kProductName"),
            "CFBundleDisplayName": setting("kProductName"),
            "CFBundleShortVersionString": setting("kShellVersion"),
            "CFBundleVersion": setting("kShellVersion"),
            "CFBundlePackageType": "APPL",
            "CFBundleInfoDictionaryVersion": "6.0",
        }
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(self.plist.get(key), value)

    def test_executable_is_the_one_built(self):
        exe = self.plist["CFBundleExecutable"]
        shell = (pathlib.Path(ARGS.source) / "src/shell/CMakeLists.txt").read_text()
        self.assertRegex(shell, r"add_executable\(%s\s" % re.escape(exe))

    def test_icon_is_committed(self):
        icon = self.plist["CFBundleIconFile"]
        self.assertTrue(icon.endswith(".icns"), icon)
        data = (pathlib.Path(ARGS.source) / "icons" / icon).read_bytes()
        self.assertEqual(data[:4], b"icns")

    def test_system_requirements(self):
        expected = {
            # The one definition the link target is made from too.
            "LSMinimumSystemVersion": setting("kMacosMinimum"),
            "LSArchitecturePriority": ["arm64"],
            "LSRequiresNativeExecution": True,
            "NSHighResolutionCapable": True,
            "LSApplicationCategoryType": "public.app-category.video",
            "NSPrincipalClass": "NSApplication",
            # The web view loads the backend from 127.0.0.1 over plain HTTP.
            "NSAppTransportSecurity": {"NSAllowsLocalNetworking": True},
        }
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(self.plist.get(key), value)

    def test_the_pages_devices_have_usage_strings(self):
        # Without them macOS refuses the studio's camera or microphone request outright.
        for key in ("NSMicrophoneUsageDescription", "NSCameraUsageDescription",
                    "NSLocationUsageDescription", "NSLocationWhenInUseUsageDescription"):
            with self.subTest(key):
                self.assertRegex(self.plist.get(key, ""), r"^The studio .+\.$")

    def test_every_placeholder_was_filled(self):
        raw = (pathlib.Path(ARGS.build) / "macos/Info.plist").read_text()
        self.assertNotIn("@", raw)
        for key, value in self.plist.items():
            if isinstance(value, str):
                with self.subTest(key):
                    self.assertTrue(value.strip(), key)


class Entitlements(unittest.TestCase):
    def test_hardened_runtime_without_exceptions(self):
        # Nothing loosens the hardened runtime and no sandbox: the app starts the programs it
        # downloads into Application Support.
        ent = load("macos/app.entitlements")
        self.assertIsInstance(ent, dict)
        loosened = [k for k in ent if k.startswith("com.apple.security.cs.")]
        self.assertEqual(loosened, [])
        self.assertNotIn("com.apple.security.app-sandbox", ent)
        self.assertNotIn("com.apple.security.get-task-allow", ent)

    def test_the_pages_devices_are_allowed(self):
        ent = load("macos/app.entitlements")
        for key in ("com.apple.security.device.audio-input", "com.apple.security.device.camera",
                    "com.apple.security.personal-information.location"):
            with self.subTest(key):
                self.assertIs(ent.get(key), True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
