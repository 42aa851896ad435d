#!/usr/bin/env bash
# The form of the C++ in src/ and tests/, kept by clang-format 14 with the
# tree's .clang-format (another clang-format version lays out some lines
# differently, so this one is asked for by name).
#
#   tools/format.sh check   prints the difference of every file whose form is
#                           off and fails if there is one (the CI gate)
#   tools/format.sh apply   rewrites those files in place
#
# The generated Unicode tables are left as tools/gen_unicode.py writes them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=${1:-check}
cf=${TM_CLANG_FORMAT:-clang-format-14}
command -v "$cf" >/dev/null || { echo "format: $cf is missing (tools/setup.sh installs it)" >&2; exit 2; }

files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h'
  else
    find src tests -name '*.cpp' -o -name '*.h'
  fi | grep -vx 'src/base/unicode_tables.cpp' | sort
}

case "$mode" in
  apply)
    files | xargs -r "$cf" -i --style=file
    ;;
  check)
    off=0
    while IFS= read -r f; do
      if ! "$cf" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - ; then
        off=$((off + 1))
      fi
    done < <(files)
    if [ "$off" -gt 0 ]; then
      echo "format: $off file(s) differ from .clang-format; tools/format.sh apply rewrites them" >&2
      exit 1
    fi
    echo "format: every file as .clang-format lays it out"
    ;;
  *)
    echo "usage: tools/format.sh check|apply" >&2
    exit 2
    ;;
esac
