#!/usr/bin/env bash
# Runs one command (wine, wineserver, wineboot, winepath) inside the Wine 10
# root (tools/rig/wine10-root.sh) through bubblewrap, as the calling user.
#
# The root is the whole system the command sees, read-only; every other
# top-level host folder (the rig's state, prefixes and sockets under /tmp, the
# checkout and build wherever they are: /home, /work, a CI runner's own folder)
# is bound in at the same path, so every path a script passes means the same
# inside. Only the folders that make up a system come from the root. passwd
# and group come from the host so that Wine finds the user.
#
# bwrap waits for its child and returns its status; --die-with-parent makes a
# kill of this process end the Wine process as a kill of wine would. A
# wineserver that the command starts outlives it (it is a grandchild) and
# keeps the mount namespace alive for the next call on the same prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$("$here/wine10-root.sh" path)
[ -f "$root/.tm-ready" ] || { echo "wine-root: no Wine 10 root at $root (run tools/setup.sh)" >&2; exit 127; }

# / is a tmpfs holding the root's own top-level folders (read-only) and
# links, so that a host folder can be bound at any path, also one the root
# has no mount point for.
# A fixed list of host folders once left a checkout under /check invisible
# (every exe: "failed to open … c0000135"), so the rule is the other way round.
system=" /bin /boot /dev /etc /lib /lib32 /lib64 /libx32 /opt /proc /run /sbin /sys /usr /var /lost+found "
host=()
for entry in /*; do
  [ -d "$entry" ] && [ ! -L "$entry" ] || continue
  case "$system" in *" $entry "*) continue ;; esac
  host+=("$entry")
done
IFS=: read -ra extra <<<"${TM_WINE_BINDS:-}"  # further host folders, colon-separated
args=(--tmpfs /)
for entry in "$root"/*; do
  name=/${entry##*/}
  case " ${host[*]} /proc /dev /sys " in *" $name "*) continue ;; esac
  if [ -L "$entry" ]; then
    args+=(--symlink "$(readlink "$entry")" "$name")
  elif [ -d "$entry" ]; then
    args+=(--ro-bind "$entry" "$name")
  fi
done
args+=(--proc /proc --dev /dev --ro-bind /sys /sys --die-with-parent)
for d in "${host[@]}" "${extra[@]}"; do
  [ -n "$d" ] && [ -d "$d" ] && [ ! -L "$d" ] && args+=(--bind "$d" "$d")
done
for f in /etc/passwd /etc/group; do args+=(--ro-bind "$f" "$f"); done
# The tmpfs under it all read-only too: a write outside the bound folders
# fails as it would on the host, instead of landing in a throwaway tmpfs.
args+=(--remount-ro /)
exec bwrap "${args[@]}" --setenv PATH /usr/local/bin:/usr/bin:/bin -- "$@"
