"""The release package: CPack (target "package") builds
tallowmere-<version>-win64.zip with exactly tallowmere.exe, README.md and
LICENSE, and a .sha256 file beside it. The packed exe is the static 64-bit
GUI program with the version resource, the manifest and the icon, stripped,
and it runs alone in a folder of its own (no test fakes, no MinGW runtime
DLLs beside it)."""
import hashlib
import re
import shutil
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from dataclasses import dataclass
from pathlib import Path

import pytest

from tm import pe
from tm.rig import ROOT


@dataclass
class Package:
    version: str
    name: str
    zip: Path
    unpacked: Path

    @property
    def exe(self):
        return self.unpacked / "tallowmere.exe"


@pytest.fixture(scope="module")
def package(request):
    m = re.search(r"^project\(tallowmere VERSION ([0-9][0-9.]*)", (ROOT / "CMakeLists.txt").read_text(), re.M)
    assert m, "no project version in CMakeLists.txt"
    version = m.group(1)
    name = f"tallowmere-{version}-win64"
    build = request.config.getoption("--build")
    assert build, "the package test needs --build (the folder with CPackConfig.cmake)"
    config = Path(build) / "CPackConfig.cmake"
    assert config.is_file(), f"no CPackConfig.cmake in {build}"
    work = Path(tempfile.mkdtemp(prefix="tm-e2e-package.", dir="/tmp"))
    try:
        out = work / "out"
        r = subprocess.run(["cpack", "--config", str(config), "-B", str(out)], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        assert r.returncode == 0, f"cpack failed: {r.stdout[-3000:]}"
        written = sorted(p.name for p in out.iterdir() if p.is_file())
        assert written == sorted([f"{name}.zip", f"{name}.zip.sha256"]), \
            f"cpack wrote {written}, want exactly {name}.zip and its .sha256 beside it"
        unpacked = work / "x"
        with zipfile.ZipFile(out / f"{name}.zip") as z:
            z.extractall(unpacked)
        yield Package(version, name, out / f"{name}.zip", unpacked)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_archive_holds_the_three_files_and_its_checksum(package):
    # sha256sum's form: "<hex>  <name>", one line.
    line = package.zip.with_name(package.zip.name + ".sha256").read_text(encoding="utf-8").strip()
    digest = hashlib.sha256(package.zip.read_bytes()).hexdigest()
    assert re.fullmatch(rf"{digest} [ *]{re.escape(package.zip.name)}", line), \
        f"the checksum file does not match the archive: {line!r}, archive {digest}"
    with zipfile.ZipFile(package.zip) as z:
        listed = sorted(z.namelist())
    assert listed == ["LICENSE", "README.md", "tallowmere.exe"], \
        f"the archive must hold exactly LICENSE, README.md and tallowmere.exe, flat: {listed}"
    for name in ("README.md", "LICENSE"):
        assert (package.unpacked / name).read_bytes() == (ROOT / name).read_bytes(), \
            f"{name} differs from the source tree's"


def test_packed_exe_is_the_static_gui_program_with_its_resources(package):
    try:
        info = pe.read(package.exe)
    except (ValueError, struct.error) as e:
        raise AssertionError(f"not a readable PE file: {e}")
    assert info.machine == 0x8664, f"not an x64 executable: machine 0x{info.machine:04x}"
    assert info.subsystem == 2, f"not a GUI program: subsystem {info.subsystem}"
    # Static: no MinGW runtime (libstdc++-6, libgcc_s_seh-1, libwinpthread-1).
    # The Magewell library is optional and loaded at run time, never imported.
    foreign = [d for d in info.imports if re.match(r"lib", d, re.I) or "libmwcapture" in d.lower()]
    assert not foreign, f"imports a DLL a clean Windows does not have: {info.imports}"
    # Stripped: the archive carries no debugging information. (objdump: the
    # long section names of MinGW sit in the COFF string table.)
    sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", str(package.exe)], check=True,
                              capture_output=True, text=True).stdout
    assert ".debug_" not in sections, "the packed exe still has debug sections"

    for (kind, ident), what in {(pe.RT_GROUP_ICON, 1): "icon group 1", (pe.RT_VERSION, 1): "version resource",
                                (pe.RT_MANIFEST, 1): "manifest (RT_MANIFEST 1)"}.items():
        assert (kind, ident) in info.resources, f"no {what}: resources {sorted(info.resources)}"
    v = package.version
    assert (info.fixed_file_version, info.fixed_product_version) == (f"{v}.0", f"{v}.0"), \
        f"fixed versions {info.fixed_file_version} {info.fixed_product_version}, project version {v}"
    want = {"FileVersion": v, "ProductVersion": v, "ProductName": "Tallowmere", "OriginalFilename": "tallowmere.exe"}
    got = {k: info.strings.get(k) for k in want}
    assert got == want, f"version strings {got}, want {want}"


def test_manifest_says_what_the_program_relies_on(package):
    text = pe.read(package.exe).manifest
    assert text, "no manifest"
    root = ET.fromstring(text.encode("utf-8"))
    ns = {"a": "urn:schemas-microsoft-com:asm.v1", "c": "urn:schemas-microsoft-com:compatibility.v1",
          "w3": "urn:schemas-microsoft-com:asm.v3", "d": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
    ident = root.find("a:assemblyIdentity", ns)
    assert ident is not None, "no assemblyIdentity"
    assert ident.get("version") == package.version + ".0", f"assembly version {ident.attrib}"
    assert ident.get("processorArchitecture") == "amd64", ident.attrib
    os_ids = [e.get("Id") for e in root.iterfind("c:compatibility/c:application/c:supportedOS", ns)]
    assert "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in os_ids, f"Windows 10 not declared: {os_ids}"
    dpi = root.find("w3:application/w3:windowsSettings/d:dpiAwareness", ns)
    assert dpi is not None and dpi.text.strip() == "PerMonitorV2", \
        f"dpiAwareness {dpi.text if dpi is not None else None}"


def test_packed_exe_runs_alone(package, e2e):
    # Alone in a folder, with Wine's own DLLs only (no override names a fake
    # that is not there): the static exe starts and its probe ends cleanly.
    assert sorted(p.name for p in package.exe.parent.iterdir()) == ["LICENSE", "README.md", "tallowmere.exe"]
    r = e2e.run(["wine", str(package.exe), "--probe"], env={"WINEDLLOVERRIDES": ""}, timeout=120)
    assert r.returncode == 0, f"the packed exe's probe ended with status {r.returncode}: {r.err[-1000:]}"
