"""Reads what shipping cares about from a thin 64-bit Mach-O: processor, load commands, the
minimum system (LC_BUILD_VERSION) and the code signature: the signature's page hashes checked
against the file (a strip or other rewrite after signing breaks them), its special slots (the
hashes that bind Info.plist, the bundle's resources and the entitlements to the code) and the
code directory's own hash (how a bundle's seal names nested code)."""

import hashlib
import struct

MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPE_ARM64 = 0x0100000C
PLATFORM_MACOS = 1
LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB = 0x0C, 0x80000018, 0x8000001F
LC_LAZY_LOAD_DYLIB, LC_LOAD_UPWARD_DYLIB = 0x20, 0x80000023
LC_CODE_SIGNATURE, LC_BUILD_VERSION, LC_VERSION_MIN_MACOSX, LC_RPATH = 0x1D, 0x32, 0x24, 0x8000001C
DYLIB_COMMANDS = {LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB,
                  LC_LOAD_UPWARD_DYLIB}
CSMAGIC_EMBEDDED_SIGNATURE, CSMAGIC_CODEDIRECTORY = 0xFADE0CC0, 0xFADE0C02
CS_ADHOC, CS_RUNTIME, CS_LINKER_SIGNED = 0x2, 0x10000, 0x20000
CS_HASHTYPE_SHA1, CS_HASHTYPE_SHA256, CS_HASHTYPE_SHA256_TRUNCATED, CS_HASHTYPE_SHA384 = 1, 2, 3, 4
# The code directory's special slots: the hash of what each binds, stored before the pages'.
SLOT_INFO_PLIST, SLOT_REQUIREMENTS, SLOT_RESOURCES, SLOT_ENTITLEMENTS = 1, 2, 3, 5
# Blob types of the signature's superblob that the special slots hash.
BLOB_REQUIREMENTS, BLOB_ENTITLEMENTS = 2, 5


def digest(hash_type, data):
    """`data` hashed the way a code directory of `hash_type` stores its hashes."""
    if hash_type == CS_HASHTYPE_SHA1:
        return hashlib.sha1(data).digest()
    if hash_type == CS_HASHTYPE_SHA256:
        return hashlib.sha256(data).digest()
    if hash_type == CS_HASHTYPE_SHA256_TRUNCATED:
        return hashlib.sha256(data).digest()[:20]
    if hash_type == CS_HASHTYPE_SHA384:
        return hashlib.sha384(data).digest()
    raise ValueError("unknown code directory hash type %d" % hash_type)


def version_text(v):
    return "%d.%d.%d" % (v >> 16, (v >> 8) & 0xFF, v & 0xFF)


class MachO:
    def __init__(self, data):
        self.data = data
        magic, self.cpu, _sub, self.filetype, ncmds, _size, _flags, _r = struct.unpack_from(
            "<IiiIIIII", data, 0)
        if magic != MH_MAGIC_64:
            raise ValueError("not a thin 64-bit Mach-O (magic %#x)" % magic)
        self.dylibs, self.rpaths = [], []
        self.minos = self.platform = None
        self.signature = None  # (offset, size)
        off = 32
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<II", data, off)
            if cmd in DYLIB_COMMANDS:
                name_off = struct.unpack_from("<I", data, off + 8)[0]
                self.dylibs.append(data[off + name_off:off + size].split(b"\0")[0].decode())
            elif cmd == LC_RPATH:
                name_off = struct.unpack_from("<I", data, off + 8)[0]
                self.rpaths.append(data[off + name_off:off + size].split(b"\0")[0].decode())
            elif cmd == LC_BUILD_VERSION:
                self.platform, minos = struct.unpack_from("<II", data, off + 8)
                self.minos = version_text(minos)
            elif cmd == LC_VERSION_MIN_MACOSX:
                self.platform = PLATFORM_MACOS
                self.minos = version_text(struct.unpack_from("<I", data, off + 8)[0])
            elif cmd == LC_CODE_SIGNATURE:
                self.signature = struct.unpack_from("<II", data, off + 8)
            off += size

    def blobs(self):
        """The signature's superblob as {blob type: (offset in the file, bytes)}; {} unsigned."""
        if not self.signature:
            return {}
        base = self.signature[0]
        magic, _length, count = struct.unpack_from(">III", self.data, base)
        if magic != CSMAGIC_EMBEDDED_SIGNATURE:
            raise ValueError("signature is no embedded signature (magic %#x)" % magic)
        found = {}
        for i in range(count):
            kind, blob = struct.unpack_from(">II", self.data, base + 12 + 8 * i)
            at = base + blob
            length = struct.unpack_from(">I", self.data, at + 4)[0]
            found[kind] = (at, self.data[at:at + length])
        return found

    def code_directory(self):
        """The (first) CodeDirectory's fields, or None when the file carries no signature."""
        for at, blob in self.blobs().values():
            if struct.unpack_from(">I", blob)[0] != CSMAGIC_CODEDIRECTORY:
                continue
            (_m, length, version, flags, hash_off, ident_off, n_special, n_code, code_limit,
             hash_size, hash_type, _platform, page_log2) = struct.unpack_from(
                 ">IIIIIIIIIBBBB", self.data, at)
            return {
                "at": at, "length": length, "version": version, "flags": flags,
                "hash_offset": hash_off,
                "identifier": self.data[at + ident_off:].split(b"\0")[0].decode(),
                "special_slots": n_special, "code_slots": n_code, "code_limit": code_limit,
                "hash_size": hash_size, "hash_type": hash_type, "page_size": 1 << page_log2,
            }
        return None

    def bad_pages(self):
        """Indexes of the pages whose bytes no longer match the signature's hashes."""
        cd = self.code_directory()
        bad = []
        for i in range(cd["code_slots"]):
            start = i * cd["page_size"]
            page = self.data[start:min(start + cd["page_size"], cd["code_limit"])]
            slot = cd["at"] + cd["hash_offset"] + i * cd["hash_size"]
            if digest(cd["hash_type"], page) != self.data[slot:slot + cd["hash_size"]]:
                bad.append(i)
        return bad

    def special_slot(self, n):
        """The hash in special slot `n` (SLOT_*), or None when the directory has no such slot.
        A slot whose thing is absent holds zeros."""
        cd = self.code_directory()
        if n > cd["special_slots"]:
            return None
        at = cd["at"] + cd["hash_offset"] - n * cd["hash_size"]
        return self.data[at:at + cd["hash_size"]]

    def cdhash(self):
        """The code directory's own hash, cut to 20 bytes: what CodeResources records for
        nested code and what macOS identifies the signed code by."""
        cd = self.code_directory()
        return digest(cd["hash_type"], self.data[cd["at"]:cd["at"] + cd["length"]])[:20]
