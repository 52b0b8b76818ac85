#!/bin/sh
# Runs a command under its own Xvfb display and its own D-Bus session bus.
set -eu
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$fifo_dir/display"
mkdir -m 700 "$fifo_dir/runtime"
export DISPLAY=":$number" NO_AT_BRIDGE=1 XDG_RUNTIME_DIR="$fifo_dir/runtime"
dbus-run-session -- "$@"
