"""What the release checks need from a Windows PE file, read without any
library: the machine and subsystem, the imported DLLs, the resource types
and ids present, the version resource (fixed part and string table) and the
manifest (read(path) -> PeInfo)."""
import struct
from dataclasses import dataclass, field
from pathlib import Path

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, nsect, _, _, _, optsize, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        if self.magic != 0x20B:
            raise ValueError("not PE32+")
        self.subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        ndirs = struct.unpack_from("<I", data, opt + 108)[0]
        self.dirs = [struct.unpack_from("<II", data, opt + 112 + 8 * i) for i in range(ndirs)]
        self.sections = []
        s = opt + optsize
        for i in range(nsect):
            name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, s + 40 * i)
            self.sections.append((va, max(vsize, rawsize), rawptr))

    def off(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("rva 0x%x outside every section" % rva)

    def cstr(self, rva):
        o = self.off(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("ascii", "replace")

    def imports(self):
        rva, size = self.dirs[1]
        out, o = [], self.off(rva)
        while True:
            fields = struct.unpack_from("<IIIII", self.data, o)
            if not any(fields):
                return out
            out.append(self.cstr(fields[3]))
            o += 20

    def resources(self):
        """{(type, id): bytes} for every id-named leaf (first language)."""
        base_rva = self.dirs[2][0]
        if not base_rva:
            return {}
        base = self.off(base_rva)

        def entries(o):
            named, ids = struct.unpack_from("<HH", self.data, base + o + 12)
            for i in range(named + ids):
                name, value = struct.unpack_from("<II", self.data, base + o + 16 + 8 * i)
                yield name, value

        out = {}
        for tname, tval in entries(0):
            if tname & 0x80000000 or not tval & 0x80000000:
                continue
            for nname, nval in entries(tval & 0x7FFFFFFF):
                if nname & 0x80000000 or not nval & 0x80000000:
                    continue
                for _, lval in entries(nval & 0x7FFFFFFF):
                    if lval & 0x80000000:
                        continue
                    drva, dsize = struct.unpack_from("<II", self.data, base + lval)
                    o = self.off(drva)
                    out.setdefault((tname, nname), self.data[o:o + dsize])
        return out


def version_info(blob):
    """(fixed file version, fixed product version, {string name: value})."""
    def block(o):
        length, vlen, typ = struct.unpack_from("<HHH", blob, o)
        k = o + 6
        end = k
        while struct.unpack_from("<H", blob, end)[0] != 0:
            end += 2
        key = blob[k:end].decode("utf-16-le")
        v = (end + 2 + 3) & ~3
        return length, vlen, typ, key, v

    length, vlen, _, key, v = block(0)
    if key != "VS_VERSION_INFO":
        raise ValueError("version resource key " + key)
    sig, _, fv_ms, fv_ls, pv_ms, pv_ls = struct.unpack_from("<IIIIII", blob, v)
    if sig != 0xFEEF04BD:
        raise ValueError("no VS_FIXEDFILEINFO")
    ver = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}

    # Children of the root: StringFileInfo (string tables of strings) and
    # VarFileInfo (skipped).
    def walk(o, end, depth):
        while o + 6 <= end:
            length, vlen, typ, key, v = block(o)
            if length == 0:
                break
            if depth == 2:
                raw = blob[v:v + 2 * vlen] if typ == 1 else b""
                strings[key] = raw.decode("utf-16-le").rstrip("\0")
            elif depth == 1 or key == "StringFileInfo":
                walk(v, o + length, depth + 1)
            o = (o + length + 3) & ~3

    walk((v + vlen + 3) & ~3, length, 0)
    return ver(fv_ms, fv_ls), ver(pv_ms, pv_ls), strings


@dataclass
class PeInfo:
    machine: int
    subsystem: int
    imports: list
    resources: set                 # {(type, id)}
    fixed_file_version: str = None
    fixed_product_version: str = None
    strings: dict = field(default_factory=dict)
    manifest: str = None           # the RT_MANIFEST 1 text


def read(path):
    """The PE file's facts; ValueError when it is no PE32+ file."""
    pe = Pe(Path(path).read_bytes())
    res = pe.resources()
    info = PeInfo(pe.machine, pe.subsystem, pe.imports(), set(res))
    if (RT_VERSION, 1) in res:
        info.fixed_file_version, info.fixed_product_version, info.strings = version_info(res[(RT_VERSION, 1)])
    if (RT_MANIFEST, 1) in res:
        info.manifest = res[(RT_MANIFEST, 1)].decode("utf-8-sig")
    return info
