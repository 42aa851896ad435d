#!/usr/bin/env bash
# End to end: the probe report of the real tallowmere.exe under Wine, with
# the virtual capture card (tests/fakes/mf), the fake Magewell library
# (tests/fakes/magewell) and the rig's PulseAudio endpoints. No devices;
# several devices with their scores, Magewell status and signal and a tie;
# five seconds of 60 fps frames; a card that delivers one frame; a busy card;
# and --frames without --probe, which opens the window as usual.
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
unset TM_VIRTUAL_CARD TM_FAKE_MAGEWELL

# A text in the report's quoted form: backslash and quote escaped.
quoted() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

# probe <card file or -> <magewell file or -> <args...>: runs the program,
# leaves the report in $app_out and its run time in $run_ms.
probe() {
  local card=$1 mw=$2 changes=()
  shift 2
  [ "$card" != - ] && changes+=("TM_VIRTUAL_CARD=$card")
  [ "$mw" != - ] && changes+=("TM_FAKE_MAGEWELL=Z:${mw//\//\\}")
  tm_run "${changes[@]}" -- "$@"
}

# The capture endpoints as PulseAudio describes them, plus the endpoint
# Wine's winepulse adds for the default source: "PulseAudio" under Wine 8,
# "PulseAudio Input" under Wine 10.
expected_sources() {
  local default_source
  case ${TM_WINE:?} in
    8) default_source="PulseAudio" ;;
    10) default_source="PulseAudio Input" ;;
    *) tm_fail "no expected default-source name for Wine $TM_WINE" ;;
  esac
  { pactl list sources | sed -n 's/^[[:space:]]*Description: //p'; echo "$default_source"; } | LC_ALL=C sort
}

# The "Tonquelle:" lines must name exactly those endpoints, in whatever
# order (Wine's enumeration order changes from run to run).
check_sources() {
  local got want
  got=$(sed -n 's/^Tonquelle: //p' "$app_out" | LC_ALL=C sort)
  want=$(expected_sources)
  [ "$got" = "$want" ] || tm_fail "sound sources: got [$got], want [$want]"
}

# The report without its "Tonquelle:" lines.
without_sources() { grep -v '^Tonquelle: ' "$app_out" || true; }

expect_report() {
  local got
  got=$(without_sources)
  if [ "$got" != "$1" ]; then
    diff <(printf '%s\n' "$1") <(printf '%s\n' "$got") >&2 || true
    tm_fail "$2"
  fi
}

# Lines 8 to 12 of a --frames report: everything after "Passende Tonquelle".
measurement() { sed -n '/^Passende Tonquelle: /,$p' "$app_out" | tail -n +2; }

# Those lines in m, five of them, the first one a 1920 x 1080 NV12 frame.
measured_1080p() {
  mapfile -t m < <(measurement)
  [ "${#m[@]}" -eq 5 ] || tm_fail "wanted lines 8 to 12, got ${#m[@]} lines"
  [ "${m[0]}" = "Erstes Bild: Nv12 1920x1080, 3110400 Bytes, Farbe ColorInfo { matrix: Bt709, full_range: false, hdr: Sdr, interlaced: None, pixel_aspect: (1, 1) }" ] ||
    tm_fail "first frame: ${m[0]}"
}

# --- No device: only the choice (None) and the sound sources, no measurement.
probe - - --probe --frames
expect_report "Automatisch gewählt: None" "report without devices"
check_sources
[ "$(head -n 1 "$app_out")" = "Automatisch gewählt: None" ] || tm_fail "the choice must come first without devices"
echo "probe.sh: no device ok ($run_ms ms)"

# --- No standard handles at all, as a GUI program gets them from a plain
# start in cmd.exe: the report finds the console (CONOUT$) itself. Under
# Wine a process only has a console when it runs on a terminal, so this
# runs under script(1); Wine's console renderer adds cursor sequences and
# CRs, and may draw a blank as erase + cursor-right.
script -qec "wine '$bin/env_launcher.exe' --no-std-handles -- '$(winepath -w "$exe")' --probe" /dev/null </dev/null >"$work/raw" 2>"$app_err" ||
  tm_fail "the probe without standard handles failed"
sed -e 's/\x1b\[K\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/raw" | tr -d '\r' |
  grep -E '^(Automatisch gewählt|Tonquelle): ' >"$app_out" || true
[ "$(head -n 1 "$app_out")" = "Automatisch gewählt: None" ] || tm_fail "no report on the console"
check_sources
echo "probe.sh: no standard handles: the report reaches the console"

# --- Several devices: scores, Magewell status and signal, the later of two
# equal best scores, the card's sound input found by its words.
guid='{e5323777-f976-4f5b-9b55-b94699c46e44}'
obs="\\\\?\\root#image#0000#$guid\\global"
elgato="\\\\?\\usb#vid_0fd9&pid_0066&mi_00#7&aa1&0&0000#$guid\\global"
xi="\\\\?\\usb#vid_2935&pid_0001&mi_00#7&1f2a&0&0000#$guid\\global"
quad="\\\\?\\pci#VEN_1CD7&DEV_0012&SUBSYS_00011CD7&REV_00#4&1f7c9e3&0&0010#$guid\\global"
eco="\\\\?\\usb#vid_2935&pid_0009&mi_00#7&3b&0&0000#$guid\\global"
camlink="\\\\?\\usb#vid_0fd9&pid_007b&mi_00#8&c0&0&0000#$guid\\global"
cat >"$work/cards.txt" <<EOF
device "OBS Virtual Camera" "$obs"
  type NV12 1280x720 30/1
device "Elgato Cam Link 4K" "$elgato"
  type NV12 1920x1080 60/1
device "XI100DUSB-HDMI" "$xi"
  type NV12 1920x1080 60000/1001
device "00-00 Pro Capture Quad" "$quad"
  type NV12 1920x1080 60/1
device "Magewell Eco" "$eco"
  type NV12 1280x720 60/1
device "x" "y" badname nolink
  type NV12 640x480 30/1
device "Cam Link 4K Capture" "$camlink"
  type NV12 1920x1080 60/1
EOF
# The Magewell paths differ from the Media Foundation links in case and in
# the interface GUID; the third Magewell device has no channel at all.
mwguid='{65e8773d-8f56-11d0-a3b9-00a0c9223196}'
cat >"$work/mw.txt" <<EOF
channel path=\\\\?\\USB#VID_2935&PID_0001&MI_00#7&1f2a&0&0000#$mwguid state=3 width=1920 height=1080 interlaced=1 duration=166833
channel path=\\\\?\\pci#ven_1cd7&dev_0012&subsys_00011cd7&rev_00#4&1f7c9e3&0&0010#$mwguid state=1 width=4096 height=2160 duration=83333
EOF
probe "$work/cards.txt" "$work/mw.txt" --probe
# Word 7 holds the bytes 28..31: the interlace byte, then three bytes of the
# unaligned frame duration (166833 = 0x28BB1, 83333 = 0x14585).
expected=$(cat <<EOF
Gerät: "OBS Virtual Camera" (Karte? -45)
  $(quoted "$obs")
Gerät: "Elgato Cam Link 4K" (Karte? 20)
  $(quoted "$elgato")
Gerät: "XI100DUSB-HDMI" (Karte? 10)
  $(quoted "$xi")
  Magewell-Status roh: Some([3, 0, 0, 1920, 1080, 0, 0, 42709249, 0, 0, 0, 0, 0, 0, 0, 0])
  Magewell-Signal: Some(Signal { width: 1920, height: 1080, fps: 59.940179700658746, interlaced: true })
Gerät: "00-00 Pro Capture Quad" (Karte? 10)
  $(quoted "$quad")
  Magewell-Status roh: Some([1, 0, 0, 4096, 2160, 0, 0, 21333248, 0, 0, 0, 0, 0, 0, 0, 0])
  Magewell-Signal: None
Gerät: "Magewell Eco" (Karte? 10)
  $(quoted "$eco")
  Magewell-Status roh: None
  Magewell-Signal: None
Gerät: "" (Karte? 0)
  ""
Gerät: "Cam Link 4K Capture" (Karte? 20)
  $(quoted "$camlink")
Automatisch gewählt: Some("Cam Link 4K Capture")
Passende Tonquelle: Some("Digital Audio Interface (Cam Link 4K)")
EOF
)
expect_report "$expected" "report with several devices"
check_sources
# The sound sources sit between the choice and the match, which ends the report.
choice=$(grep -n '^Automatisch gewählt: ' "$app_out" | cut -d: -f1)
sources=$(grep -c '^Tonquelle: ' "$app_out")
[ "$(sed -n "$((choice + 1)),$((choice + sources))p" "$app_out" | grep -vc '^Tonquelle: ')" -eq 0 ] ||
  tm_fail "the sound sources must follow the choice"
[ "$(tail -n 1 "$app_out")" = 'Passende Tonquelle: Some("Digital Audio Interface (Cam Link 4K)")' ] ||
  tm_fail "the match must end the report"
echo "probe.sh: several devices ok ($run_ms ms)"

# --- Five seconds of a 60 fps card.
cat >"$work/card60.txt" <<EOF
device "Game Capture HD60 X" "$elgato"
  type NV12 1920x1080 60/1
  type YUY2 1280x720 60/1
  type NV12 1280x720 60/1
  type MJPG 1920x1080 30/1
  type NV12 640x480 30/1
EOF
probe "$work/card60.txt" - --probe --frames
[ "$run_ms" -ge 5000 ] || tm_fail "the measurement took only $run_ms ms"
measured_1080p
[ "${m[1]}" = "Zustand: Running" ] || tm_fail "state: ${m[1]}"
re='^Format: 1920 × 1080  ·  60 Hz  ·  NV12 \(5 Formate angeboten\), Signal None, gemessen ([0-9]+\.[0-9]{2}) fps$'
[[ ${m[2]} =~ $re ]] || tm_fail "format line: ${m[2]}"
rate=${BASH_REMATCH[1]}
[ "${m[3]}" = "Pixelformate der Karte: MJPEG, NV12, YUY2" ] || tm_fail "formats: ${m[3]}"
re='^([0-9]+) Bilder in 5 s, Abstand ms: min ([0-9]+\.[0-9]{2}), Median ([0-9]+\.[0-9]{2}), max ([0-9]+\.[0-9]{2})$'
[[ ${m[4]} =~ $re ]] || tm_fail "frames line: ${m[4]}"
count=${BASH_REMATCH[1]} min=${BASH_REMATCH[2]} median=${BASH_REMATCH[3]} max=${BASH_REMATCH[4]}
# Wide bounds: the machine runs other tests beside this one. A frame
# replaced in the slot before the probe took it is not counted.
awk -v c="$count" -v lo="$min" -v med="$median" -v hi="$max" -v r="$rate" 'BEGIN {
  exit !(c >= 200 && c <= 302 && med >= 15.0 && med <= 20.0 && lo > 0 && lo <= med && med <= hi && r >= 50 && r <= 62)
}' || tm_fail "implausible figures: $count frames, min $min, median $median, max $max, measured $rate fps"
grep -q '^Passende Tonquelle: None$' "$app_out" || tm_fail "HD60 X has no sound input among the endpoints"
echo "probe.sh: 60 fps ok: $count frames, min $min, median $median, max $max ms, measured $rate fps"

# --- A card that delivers exactly one frame and is then unplugged. A
# Magewell card: the status carries its signal, and the 59.94 Hz type the
# signal picks is labelled with a decimal comma.
cat >"$work/card1.txt" <<EOF
device "XI100DUSB-HDMI" "$xi"
  type YUY2 1920x1080 60000/1001
  type NV12 1920x1080 60000/1001
  frames=1 unplug
EOF
cat >"$work/mw1.txt" <<EOF
channel path=\\\\?\\USB#VID_2935&PID_0001&MI_00#7&1f2a&0&0000#$mwguid state=3 width=1920 height=1080 duration=166833
EOF
# The report is German whatever the interface language: --lang en changes
# nothing, not even the decimal comma inside the mode label.
probe "$work/card1.txt" "$work/mw1.txt" --lang en --probe --frames
measured_1080p
# After the end of the stream the capture thread looked again and found the
# card gone; the media type of the last open stays in the status.
[ "${m[1]}" = "Zustand: NoDevice" ] || tm_fail "state: ${m[1]}"
re='^Format: 1920 × 1080  ·  59,94 Hz  ·  NV12 \(2 Formate angeboten\), Signal Some\(Signal \{ width: 1920, height: 1080, fps: 59\.940179700658746, interlaced: false \}\), gemessen [0-9]+\.[0-9]{2} fps$'
[[ ${m[2]} =~ $re ]] || tm_fail "format line: ${m[2]}"
[ "${m[3]}" = "Pixelformate der Karte: NV12, YUY2" ] || tm_fail "formats: ${m[3]}"
[ "${m[4]}" = "1 Bilder in 5 s" ] || tm_fail "frames line: ${m[4]}"
echo "probe.sh: one frame ok"

# --- A card held by another program.
cat >"$work/busy.txt" <<EOF
device "Elgato HD60 S" "$elgato" open=0x80070020
  type NV12 1920x1080 60/1
EOF
probe "$work/busy.txt" - --probe --frames
mapfile -t m < <(measurement)
want=("Zustand: Busy" "Pixelformate der Karte: " "0 Bilder in 5 s")
[ "${m[*]}" = "${want[*]}" ] || tm_fail "busy card: got [${m[*]}]"
echo "probe.sh: busy ok"

# --- --frames alone is no probe: the window opens as usual. A settings
# folder of its own, since closing the window writes the settings file.
tm_appdata "tm-e2e-probe-$$"
tm_start TM_VIRTUAL_CARD="$work/card60.txt" -- --frames
tm_close
[ ! -s "$app_out" ] || tm_fail "the window wrote a report: $(cat "$app_out")"
[ -f "$settings" ] || tm_fail "the window saved no settings"
echo "probe.sh: --frames without --probe opens the window"

echo "probe.sh: ok"
