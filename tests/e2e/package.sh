#!/usr/bin/env bash
# The release package: CPack (target "package") builds
# tallowmere-<version>-win64.zip with exactly tallowmere.exe, README.md and
# LICENSE, and a .sha256 file beside it. The packed exe is the static
# 64-bit GUI program with the version resource, the manifest and the icon,
# stripped, and it runs alone in a folder of its own (no test fakes, no
# MinGW runtime DLLs beside it).
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"

version=$(sed -n 's/^project(tallowmere VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || tm_fail "no project version in CMakeLists.txt"
name="tallowmere-$version-win64"
echo "packing $name"
[ -f "$build/CPackConfig.cmake" ] || tm_fail "no CPackConfig.cmake in $build"
out="$work/out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1 ||
  tm_fail "cpack failed: $(tail -20 "$work/cpack.log")"
zip="$out/$name.zip"
[ -f "$zip" ] || tm_fail "no $name.zip: $(ls "$out")"
[ -f "$zip.sha256" ] || tm_fail "no $name.zip.sha256 beside the archive"
extra=$(find "$out" -maxdepth 1 -type f ! -name "$name.zip" ! -name "$name.zip.sha256" -printf '%f ')
[ -z "$extra" ] || tm_fail "other files written beside the package: $extra"
(cd "$out" && sha256sum --quiet -c "$name.zip.sha256") || tm_fail "the checksum file does not match the archive"

echo "contents"
unzip -l "$zip"
listed=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$listed" = "LICENSE README.md tallowmere.exe " ] ||
  tm_fail "the archive must hold exactly LICENSE, README.md and tallowmere.exe, flat: $listed"
mkdir -p "$work/x"
unzip -q "$zip" -d "$work/x"
cmp -s "$work/x/README.md" "$root/README.md" || tm_fail "README.md differs from the source tree's"
cmp -s "$work/x/LICENSE" "$root/LICENSE" || tm_fail "LICENSE differs from the source tree's"
packed="$work/x/tallowmere.exe"

echo "the packed exe"
python3 "$root/tests/e2e/lib/pe_info.py" "$packed" >"$work/pe.txt" || tm_fail "not a readable PE file"
pe() { sed -n "s/^$1 //p" "$work/pe.txt"; }
[ "$(pe machine)" = 0x8664 ] || tm_fail "not an x64 executable: $(pe machine)"
[ "$(pe subsystem)" = 2 ] || tm_fail "not a GUI program: subsystem $(pe subsystem)"
imports=$(pe import | tr '\n' ' ')
echo "  imports: $imports"
# Static: no MinGW runtime (libstdc++-6, libgcc_s_seh-1, libwinpthread-1).
# The Magewell library is optional and loaded at run time, never imported.
pe import | grep -qiE '^lib|libmwcapture' && tm_fail "imports a DLL a clean Windows does not have: $imports"
# Stripped: the archive carries no debugging information.
x86_64-w64-mingw32-objdump -h "$packed" | grep -qE '\.debug_' && tm_fail "the packed exe still has debug sections"

grep -qx 'resource 14 1' "$work/pe.txt" || tm_fail "no icon group 1"
grep -qx 'resource 16 1' "$work/pe.txt" || tm_fail "no version resource"
grep -qx 'resource 24 1' "$work/pe.txt" || tm_fail "no manifest (RT_MANIFEST 1)"
for key in fixed_file_version fixed_product_version; do
  [ "$(pe $key)" = "$version.0" ] || tm_fail "$key $(pe $key), project version $version"
done
for key in FileVersion ProductVersion; do
  [ "$(pe "string $key")" = "$version" ] || tm_fail "version string $key '$(pe "string $key")', project version $version"
done
[ "$(pe "string ProductName")" = Tallowmere ] || tm_fail "ProductName '$(pe "string ProductName")'"
[ "$(pe "string OriginalFilename")" = tallowmere.exe ] || tm_fail "OriginalFilename '$(pe "string OriginalFilename")'"
echo "  version $(pe fixed_file_version), $(pe "string FileDescription")"

pe manifest | python3 -c '
import sys, xml.etree.ElementTree as ET
version = sys.argv[1]
root = ET.fromstring(sys.stdin.read().encode("utf-8"))
ns = {"a": "urn:schemas-microsoft-com:asm.v1", "c": "urn:schemas-microsoft-com:compatibility.v1",
      "w3": "urn:schemas-microsoft-com:asm.v3", "d": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
ident = root.find("a:assemblyIdentity", ns)
assert ident is not None and ident.get("version") == version + ".0", "assembly version %s" % (ident.attrib if ident is not None else None)
assert ident.get("processorArchitecture") == "amd64", ident.attrib
os_ids = [e.get("Id") for e in root.iterfind("c:compatibility/c:application/c:supportedOS", ns)]
assert "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in os_ids, "Windows 10 not declared: %s" % os_ids
dpi = root.find("w3:application/w3:windowsSettings/d:dpiAwareness", ns)
assert dpi is not None and dpi.text.strip() == "PerMonitorV2", "dpiAwareness %s" % (dpi.text if dpi is not None else None)
print("  manifest: assembly %s, Windows 10, %s" % (ident.get("version"), dpi.text.strip()))
' "$version" || tm_fail "the manifest lacks what the program relies on"

# Alone in a folder, with Wine's own DLLs only (no override names a fake
# that is not there): the static exe starts and its probe ends cleanly.
echo "the packed exe runs alone"
tm_rig
status=0
WINEDLLOVERRIDES="" timeout 60 wine "$packed" --probe >"$work/probe.out" 2>"$work/probe.err" || status=$?
[ "$status" -eq 0 ] || tm_fail "the packed exe's probe ended with status $status: $(tail -5 "$work/probe.err")"
echo "package: ok"
