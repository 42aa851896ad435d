#!/usr/bin/env bash
# Copies the rig's booted prefix template to $1, for a test that needs a
# prefix (and so a LOCALAPPDATA, Pictures, clipboard owner) of its own.
# Prints the path. Needs the rig env (TM_PREFIX_TEMPLATE).
set -eu
rm -rf "$1"
cp -a "$TM_PREFIX_TEMPLATE" "$1"
echo "$1"
