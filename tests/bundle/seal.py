"""The seal of a macOS app bundle, checked the way macOS checks it before it opens a
downloaded app, with no Apple tool: the main executable's code directory binds Info.plist
(special slot 1), Contents/_CodeSignature/CodeResources (slot 3) and its entitlements (slot 5)
by their hashes, and CodeResources lists every other file of the bundle with its hash (nested
code by its code directory hash, links by their target). Anything changed, added or removed
after signing is a problem."""

import hashlib
import os
import pathlib
import plistlib
import xml.parsers.expat

import macho

CODE_RESOURCES = "_CodeSignature/CodeResources"
# Files the bundle's own rules leave out of CodeResources: the signature itself, and what the
# main executable's special slots bind directly.
OMITTED = {"Info.plist", "PkgInfo", CODE_RESOURCES}


def _sealed_entries(resources):
    """files2 of CodeResources as {path inside Contents: entry dict}."""
    entries = {}
    for rel, entry in resources.get("files2", {}).items():
        entries[rel] = entry if isinstance(entry, dict) else {"hash2": entry}
    return entries


def _entry_problems(contents, rel, entry):
    path = contents / rel
    if "symlink" in entry:
        if not path.is_symlink():
            return ["%s: sealed as a link to %s, but it is not a link" % (rel, entry["symlink"])]
        target = os.readlink(path)
        if target != entry["symlink"]:
            return ["%s: links to %s, sealed as %s" % (rel, target, entry["symlink"])]
        return []
    if not path.is_file() or path.is_symlink():
        return [] if entry.get("optional") else ["%s: sealed but missing" % rel]
    if "cdhash" in entry:
        nested = macho.MachO(path.read_bytes())
        if nested.code_directory() is None:
            return ["%s: sealed as signed code, but it carries no signature" % rel]
        problems = ["%s: page %d changed" % (rel, i) for i in nested.bad_pages()]
        if nested.cdhash() != entry["cdhash"]:
            problems.append("%s: its code directory hash is not the sealed one" % rel)
        return problems
    if "hash2" not in entry:
        return ["%s: sealed with neither a hash, a link nor a code hash" % rel]
    if hashlib.sha256(path.read_bytes()).digest() != entry["hash2"]:
        return ["%s: its SHA-256 is not the sealed one" % rel]
    return []


def _legacy_problems(contents, resources):
    """`files`, the SHA-1 list older systems read: each entry that names a plain file."""
    problems = []
    for rel, entry in resources.get("files", {}).items():
        digest = entry.get("hash") if isinstance(entry, dict) else entry
        path = contents / rel
        if digest is None or not path.is_file() or path.is_symlink():
            continue
        if hashlib.sha1(path.read_bytes()).digest() != digest:
            problems.append("%s: its SHA-1 in the legacy file list is not the sealed one" % rel)
    return problems


def _every_file(contents):
    """Paths inside Contents of every file and link (links are not followed)."""
    found = set()
    for folder, dirs, files in os.walk(contents):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            found.add(pathlib.Path(folder, name).relative_to(contents).as_posix())
    return found


def seal_problems(app):
    """Everything about the seal of the bundle at `app` that macOS would reject; [] if none."""
    contents = pathlib.Path(app) / "Contents"
    try:
        info_bytes = (contents / "Info.plist").read_bytes()
        info = plistlib.loads(info_bytes)
        resources_bytes = (contents / CODE_RESOURCES).read_bytes()
        resources = plistlib.loads(resources_bytes)
    except (OSError, ValueError, xml.parsers.expat.ExpatError) as e:
        return ["cannot read the seal: %s" % e]
    executable = "MacOS/" + info["CFBundleExecutable"]
    binary = macho.MachO((contents / executable).read_bytes())
    cd = binary.code_directory()
    if cd is None:
        return ["%s carries no signature" % executable]

    problems = ["%s: page %d changed" % (executable, i) for i in binary.bad_pages()]
    if cd["identifier"] != info["CFBundleIdentifier"]:
        problems.append("signed as %s, the bundle is %s" % (cd["identifier"],
                                                            info["CFBundleIdentifier"]))
    if cd["flags"] & macho.CS_LINKER_SIGNED:
        problems.append("the executable only carries the linker's signature")
    bound = {macho.SLOT_INFO_PLIST: ("Info.plist", info_bytes),
             macho.SLOT_RESOURCES: (CODE_RESOURCES, resources_bytes)}
    blobs = binary.blobs()
    if macho.BLOB_ENTITLEMENTS in blobs:
        bound[macho.SLOT_ENTITLEMENTS] = ("the entitlements", blobs[macho.BLOB_ENTITLEMENTS][1])
    for slot, (what, data) in sorted(bound.items()):
        stored = binary.special_slot(slot)
        if stored is None:
            problems.append("special slot %d (%s) is missing" % (slot, what))
        elif stored != macho.digest(cd["hash_type"], data):
            problems.append("special slot %d does not hold the hash of %s" % (slot, what))

    entries = _sealed_entries(resources)
    for rel, entry in sorted(entries.items()):
        problems += _entry_problems(contents, rel, entry)
    problems += _legacy_problems(contents, resources)
    for rel in sorted(_every_file(contents) - set(entries) - OMITTED - {executable}):
        problems.append("%s: not sealed" % rel)
    return problems
