#!/usr/bin/env bash
# Starts the Standalone app on the X display in DISPLAY, waits until its window
# is open, and prints every shared library the process has mapped then (from
# /proc/PID/maps), one path a line. scripts/check-package.sh runs it under Xvfb.
#
# usage: mapped-libraries.sh STANDALONE_APP
set -euo pipefail
source "$(dirname "$0")/test-helpers.sh"
[[ $# -eq 1 ]] || { echo "usage: $0 STANDALONE_APP" >&2; exit 2; }

log=$(mktemp)
# Started directly, not under timeout(1): the maps read are the app's own.
"$1" >"$log" 2>&1 &
app_pid=$!
trap 'kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; rm -f "$log"' EXIT

window_open() {
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited early: $(tail -n 5 "$log")"
    local id
    id=$(app_window_id)
    [[ -n "$id" ]] && xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"
}
wait_for 30 window_open || fail "no QuillonV2 window appeared within 30 s"

# What the first paints and the audio device's start load counts as well.
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the app exited: $(tail -n 5 "$log")"
awk '$6 ~ /\.so(\.[0-9]+)*$/ { print $6 }' "/proc/$app_pid/maps" | LC_ALL=C sort -u
