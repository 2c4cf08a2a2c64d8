"""Reads what shipping cares about from a thin 64-bit Mach-O: processor, load commands, the
minimum system (LC_BUILD_VERSION) and the code signature, with the signature's page hashes
checked against the file (a strip or other rewrite after the linker signed breaks them)."""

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
CS_ADHOC, CS_LINKER_SIGNED = 0x2, 0x20000
CS_HASHTYPE_SHA256 = 2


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

    def code_directory(self):
        """The CodeDirectory's fields, or None when the file carries no signature."""
        if not self.signature:
            return None
        base = self.signature[0]
        magic, _length, count = struct.unpack_from(">III", self.data, base)
        if magic != CSMAGIC_EMBEDDED_SIGNATURE:
            raise ValueError("signature is no embedded signature (magic %#x)" % magic)
        for i in range(count):
            _type, blob = struct.unpack_from(">II", self.data, base + 12 + 8 * i)
            at = base + blob
            if struct.unpack_from(">I", self.data, at)[0] != CSMAGIC_CODEDIRECTORY:
                continue
            (_m, _l, version, flags, hash_off, ident_off, n_special, n_code, code_limit,
             hash_size, hash_type, _platform, page_log2) = struct.unpack_from(
                 ">IIIIIIIIIBBBB", self.data, at)
            return {
                "at": at, "version": version, "flags": flags, "hash_offset": hash_off,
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
            if hashlib.sha256(page).digest()[:cd["hash_size"]] != self.data[slot:slot + cd["hash_size"]]:
                bad.append(i)
        return bad
