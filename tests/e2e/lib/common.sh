# Shared by the end-to-end scripts (sourced, not run). The rig steps every
# script repeats: the rig env, a prefix or settings folder of its own, the
# program started and closed, what Windows knows about its window, waits with
# deadlines, the saved settings, screen pixels.
#
#   tm_init EXE BUILD       $exe $bin $build $root, $work (removed at exit)
#   tm_rig                  rig env (TM_RIG, else a private rig), fake DLLs preferred
#   tm_prefix               a Wine prefix of the script's own: $WINEPREFIX,
#                           $settings, $pictures, $log_file; its own wineserver
#   tm_appdata NAME         a settings folder of its own in the rig's prefix,
#                           reached through LOCALAPPDATA: $settings
#   tm_pulse                a PulseAudio server of the script's own
#   tm_start [CHANGE... --] [ARGS...]
#                           tallowmere.exe in the background ($app_pid,
#                           standard output in $app_out, standard error in
#                           $app_err), until its window is visible
#   tm_run [CHANGE... --] [ARGS...]
#                           tallowmere.exe in the foreground, 60 s at most,
#                           status 0 expected: its output without CRs in
#                           $app_out, standard error in $app_err, its run
#                           time in $run_ms (ms)
#     CHANGE: one change of the program's environment as env_launcher.exe
#     takes it: NAME=VALUE, NAME= (set and empty), -NAME (removed), up to the
#     first lone --; without one every word is the program's. After
#     tm_appdata LOCALAPPDATA is always one of them.
#   tm_close                WM_CLOSE (taskkill without /f), then tm_wait_end
#   tm_wait_end [SECONDS]   until the program has ended; status 0 expected
#   tm_info, tm_field KEY   window_info.exe: all lines, one value
#   tm_wait_field S KEY V   until KEY reads V (S seconds at most)
#   tm_until S CMD...       until CMD succeeds (S seconds at most, 50 ms steps)
#   tm_focus                pointer to the window's centre ($cx, $cy), focus
#   tm_saved EXPR           a Python expression over the saved settings `s`
#   tm_wait_saved S EXPR V  until it prints V
#   tm_screen FILE          the Xvfb screen as PNG
#   tm_rgb FILE X Y         "R G B" (0-255) of one pixel
#   tm_client               the client area on the screen: $X $Y $W $H
#   tm_lit X0 Y0 X1 Y1 [P]  pixels of that part of the client area (end
#                           exclusive) brighter than P % (default 10)
#   tm_streams              "capture playback": the program's streams on the
#                           card's source and on the default output
#   tm_output_peak [SINK]   "PEAK FRAMES": the left channel played into SINK
#                           (default lautsprecher), 0.4 s recorded; a sink
#                           without streams records no frames at all
#   tm_fail MESSAGE         what the window, settings and program said; exit 1
#                           (with TM_E2E_FAIL_SHOT=FILE also the screen)
#   tm_on_exit CMD          one more cleanup step (run first, failures ignored)
# TM_E2E_KEEP=1 keeps $work (screenshots, program output) after the run; a
# script may define tm_fail_more to add its own diagnostics to tm_fail.
# Times are in seconds unless a name says otherwise; tm_now_ms is the clock.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
exe="" bin="" build="" work=""
app_pid="" app_out="" app_err="" run_ms="" settings="" pictures="" log_file="" appdata_win=""
tm_own_rig="" tm_own_prefix="" tm_own_pulse="" tm_exit_steps=()

tm_now_ms() { date +%s%3N; }

tm_init() {
  exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  bin=$(dirname "$exe")
  build=${2:-}
  work=$(mktemp -d "/tmp/tm-e2e-$(basename "$0" .sh).XXXXXX")
  app_out="$work/program.out"
  app_err="$work/program.err"
  trap tm_cleanup EXIT
  # A command that fails outside a check (set -e) says where, instead of
  # ending the script without a word; failures inside command substitutions
  # are the caller's to judge, so only the script's own shell speaks.
  set -E
  trap 'tm_status=$?; [ "$BASH_SUBSHELL" -eq 0 ] &&
        echo "FAIL: ${BASH_SOURCE[0]##*/}:$LINENO: \"$BASH_COMMAND\" ended with status $tm_status" >&2' ERR
}

tm_on_exit() { tm_exit_steps+=("$*"); }

# Runs on every exit, failures included: nothing here may stop it early.
tm_cleanup() {
  set +e
  trap - ERR  # what fails here is expected (gone processes, absent files)
  local step
  for step in "${tm_exit_steps[@]}"; do eval "$step" >/dev/null 2>&1; done
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1
    for _ in $(seq 1 30); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$app_pid" 2>/dev/null
  fi
  [ -n "$tm_own_prefix" ] && WINEPREFIX="$tm_own_prefix" wineserver -k 2>/dev/null
  [ -n "$tm_own_pulse" ] && bash "$root/tools/rig/pulse.sh" stop "$tm_own_pulse" 2>/dev/null
  [ -n "$appdata_win" ] && [ -n "${tm_appdata_dir:-}" ] && rm -rf "$tm_appdata_dir"
  if [ -n "$tm_own_rig" ]; then bash "$root/tools/rig/stop.sh" "$tm_own_rig"; rm -rf "$tm_own_rig"; fi
  if [ -n "$work" ]; then
    if [ -n "${TM_E2E_KEEP:-}" ]; then echo "$(basename "$0"): files kept in $work" >&2; else rm -rf "$work"; fi
  fi
  return 0
}

tm_rig() {
  if [ -z "${TM_RIG:-}" ] || [ ! -f "$TM_RIG/env" ]; then
    tm_own_rig=$(mktemp -d /tmp/tm-rig.XXXXXX)
    bash "$root/tools/rig/start.sh" "$tm_own_rig" >/dev/null
    TM_RIG=$tm_own_rig
  fi
  # shellcheck disable=SC1091
  . "$TM_RIG/env"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-$TM_WINE_OVERRIDES}"
}

tm_prefix() {
  local prefix="$work/prefix" user
  bash "$root/tools/rig/new-prefix.sh" "$prefix" >/dev/null
  export WINEPREFIX="$prefix"
  tm_own_prefix=$prefix
  user=$(find "$prefix/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)
  [ -n "$user" ] || tm_fail "no user folder in the prefix"
  tm_user_dir="$prefix/drive_c/users/$user"
  settings="$tm_user_dir/AppData/Local/Tallowmere/einstellungen.json"
  pictures="$tm_user_dir/Pictures/Tallowmere"
  # GetTempPathW: the profile's TEMP, as the prefix's user.reg has it
  # (Wine 8: C:\users\<user>\Temp; Wine 10, as Windows:
  # C:\users\<user>\AppData\Local\Temp).
  local temp
  temp=$(sed -n 's/^"TEMP"="C:\\\\\(.*\)"$/\1/p' "$prefix/user.reg" | head -n 1 | sed 's/\\\\/\//g')
  [ -n "$temp" ] || tm_fail "no TEMP in $prefix/user.reg"
  log_file="$prefix/drive_c/$temp/tallowmere-protokoll.txt"
}

# Wine ignores a Unix LOCALAPPDATA; tm_start and tm_run hand it to the
# program through env_launcher.exe. Nothing of an earlier run is left in it.
tm_appdata() {
  appdata_win="C:\\$1"
  tm_appdata_dir="$WINEPREFIX/drive_c/$1"
  rm -rf "$tm_appdata_dir"
  settings="$tm_appdata_dir/Tallowmere/einstellungen.json"
}

tm_pulse() {
  tm_own_pulse="$work/pulse-rig"
  eval "$(bash "$root/tools/rig/pulse.sh" start "$tm_own_pulse")"
}

# tm_command [CHANGE... --] [ARGS...]: the command line that starts the
# program, in tm_cmd. Only a changed environment goes through env_launcher:
# an empty variable never reaches a Wine process from Unix, and cmd's
# "set NAME=" removes it instead of emptying it.
tm_cmd=()
tm_command() {
  local changes=() i
  for (( i = 1; i <= $#; i++ )); do
    if [ "${!i}" = -- ]; then
      changes=("${@:1:i-1}")
      shift "$i"
      break
    fi
  done
  [ -n "$appdata_win" ] && changes=("LOCALAPPDATA=$appdata_win" "${changes[@]}")
  if [ "${#changes[@]}" -eq 0 ]; then
    tm_cmd=(wine "$exe" "$@")
  else
    [ -f "$bin/env_launcher.exe" ] || tm_fail "no $bin/env_launcher.exe"
    tm_cmd=(wine "$bin/env_launcher.exe" "${changes[@]}" -- "$(winepath -w "$exe" 2>/dev/null)" "$@")
  fi
}

tm_start() {
  tm_command "$@"
  "${tm_cmd[@]}" >"$app_out" 2>"$app_err" &
  app_pid=$!
  tm_until 15 tm_visible || tm_fail "the window did not appear"
}

tm_run() {
  local started status=0
  tm_command "$@"
  started=$(tm_now_ms)
  timeout 60 "${tm_cmd[@]}" >"$work/program.raw" 2>"$app_err" || status=$?
  run_ms=$(( $(tm_now_ms) - started ))
  # A console under Wine ends lines with CR LF.
  tr -d '\r' <"$work/program.raw" >"$app_out"
  [ "$status" -eq 0 ] || tm_fail "exit status $status for ${tm_cmd[*]:2}"
}

tm_visible() {
  kill -0 "$app_pid" 2>/dev/null || tm_fail "the program ended before its window was visible"
  [ "$(tm_field visible)" = 1 ]
}

tm_close() {
  wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || tm_fail "taskkill failed"
  tm_wait_end 15
}

tm_wait_end() {
  local status=0
  tm_until "${1:-10}" tm_ended || tm_fail "the program did not end within ${1:-10} s"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || tm_fail "exit status $status"
}

tm_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

tm_info() { wine "$bin/window_info.exe" 2>/dev/null | tr -d '\r'; }
tm_field() { tm_info | sed -n "s/^$1 //p"; }

tm_until() {
  local deadline=$(( $(tm_now_ms) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }') ))
  shift
  while :; do
    "$@" && return 0
    [ "$(tm_now_ms)" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

tm_field_is() { [ "$(tm_field "$1")" = "$2" ]; }
tm_wait_field() { tm_until "$1" tm_field_is "$2" "$3"; }

tm_focus() {
  local left top right bottom
  read -r left top right bottom <<<"$(tm_field rect)"
  cx=$(( (left + right) / 2 )); cy=$(( (top + bottom) / 2 ))
  # Without a window manager focus follows the pointer: put it inside.
  xdotool mousemove $((cx - 10)) $((cy - 10)) mousemove "$cx" "$cy"
  tm_wait_field 5 foreground 1 || tm_fail "the window did not get the focus"
}

# tm_saved EXPR: the expression over the parsed settings file `s`, printed;
# empty while the file is missing or half-written.
tm_saved() {
  python3 - "$settings" "$1" <<'PY' 2>/dev/null || true
import json, sys
try:
    s = json.load(open(sys.argv[1], encoding="utf-8"))
except Exception:
    sys.exit(0)
print(eval(sys.argv[2]))
PY
}

tm_saved_is() { [ "$(tm_saved "$1")" = "$2" ]; }
tm_wait_saved() { tm_until "$1" tm_saved_is "$2" "$3"; }

tm_screen() { import -window root "$1" 2>/dev/null; }

tm_rgb() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# The frame is as wide on the left, right and bottom; the title bar takes
# the rest at the top (none when frameless or in full screen).
X=0 Y=0 W=0 H=0
tm_client() {
  local i left top right bottom border
  i=$(tm_info)
  read -r left top right bottom <<<"$(sed -n 's/^rect //p' <<<"$i")"
  read -r W H <<<"$(sed -n 's/^client //p' <<<"$i")"
  border=$(( (right - left - W) / 2 ))
  X=$(( left + border ))
  Y=$(( bottom - border - H ))
}

tm_lit() {
  import -window root -crop "$(( $3 - $1 ))x$(( $4 - $2 ))+$(( X + $1 ))+$(( Y + $2 ))" miff:- 2>/dev/null |
    convert - -colorspace gray -threshold "${5:-10}%" -format '%[fx:round(mean*w*h)]' info:
}

tm_streams() {
  local src sink
  src=$(pactl list short sources | awk '$2 == "card" {print $1}')
  sink=$(pactl list short sinks | awk '$2 == "lautsprecher" {print $1}')
  printf '%s %s' \
    "$(pactl list short source-outputs | awk -v s="${src:--}" '$2 == s && $4 == "protocol-native.c"' | wc -l)" \
    "$(pactl list short sink-inputs | awk -v s="$sink" '$2 == s' | wc -l)"
}

tm_output_peak() {
  timeout 0.6 parecord --device="${1:-lautsprecher}.monitor" --raw --format=float32le --rate=48000 --channels=2 \
    --latency-msec=10 >"$work/rec.raw" 2>/dev/null || true
  python3 -c '
import array, sys
raw = open(sys.argv[1], "rb").read()
a = array.array("f")
a.frombytes(raw[: len(raw) // 8 * 8])
left = a[0::2][4800:]  # past the first 0.1 s
print("%.3f %d" % (max((abs(x) for x in left), default=0.0), len(left)))' "$work/rec.raw"
}

tm_fail() {
  echo "FAIL: $*" >&2
  # TM_E2E_FAIL_SHOT=FILE keeps the screen as it was at the failure.
  [ -n "${TM_E2E_FAIL_SHOT:-}" ] && [ -n "${DISPLAY:-}" ] && import -window root "$TM_E2E_FAIL_SHOT" 2>/dev/null
  if [ -n "$bin" ] && [ -n "${WINEPREFIX:-}" ]; then
    echo "--- window:" >&2
    tm_info >&2 || true
  fi
  if [ -n "$settings" ]; then
    echo "--- settings:" >&2
    cat "$settings" >&2 2>/dev/null || echo "(none)" >&2
    echo >&2
  fi
  if [ -s "$app_out" ]; then
    echo "--- program output:" >&2
    tail -20 "$app_out" >&2
  fi
  if [ -s "$app_err" ]; then
    echo "--- program errors:" >&2
    tail -20 "$app_err" >&2
  fi
  if declare -F tm_fail_more >/dev/null; then tm_fail_more >&2 || true; fi
  exit 1
}
