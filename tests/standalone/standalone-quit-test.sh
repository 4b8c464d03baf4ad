#!/usr/bin/env bash
# The Standalone app on a virtual X display, ended by SIGTERM (as at logout),
# SIGHUP and SIGINT: each must quit as the close button does, with exit
# status 0 and the plug-in's state stored in its settings file. Every wait is
# bounded.
#
# usage: standalone-quit-test.sh STANDALONE_APP
# Exit 77 (skipped) when a tool is missing; scripts/install-deps.sh installs them.
set -euo pipefail

source "$(dirname "$0")/test-helpers.sh"

#==============================================================================
# Phase two, run by xvfb-run with DISPLAY set.
if [[ "${1:-}" == "--on-display" ]]; then
    app=$2 work=$3
    failures=0

    for signal in TERM HUP INT; do
        # A fresh HOME each time: the state must come from this run.
        export HOME="$work/home-$signal"
        mkdir -p "$HOME"
        settings="$HOME/.config/QuillonV2.settings"

        # Signalled directly, not through timeout(1), which would pass the
        # signal to its whole process group; a watchdog bounds the run instead.
        "$app" >"$work/app-$signal.log" 2>&1 &
        app_pid=$!
        (sleep 60; kill -KILL "$app_pid") >/dev/null 2>&1 &
        watchdog=$!

        window_shown() {
            kill -0 "$app_pid" 2>/dev/null || return 1
            local id
            id=$(app_window_id)
            [[ -n "$id" ]] && xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"
        }

        status=0

        if wait_for 30 window_shown; then
            kill -"$signal" "$app_pid"
            wait "$app_pid" || status=$?
            kill "$watchdog" 2>/dev/null || true
        else
            kill -KILL "$app_pid" 2>/dev/null || true
            wait "$app_pid" 2>/dev/null || true
            kill "$watchdog" 2>/dev/null || true
            echo "FAIL: SIG$signal: no window appeared: $(tail -n 5 "$work/app-$signal.log")" >&2
            failures=$((failures + 1))
            continue
        fi

        if ((status != 0)); then
            echo "FAIL: SIG$signal: exit status $status, expected 0 (a quit, not a kill)" >&2
            failures=$((failures + 1))
        elif ! grep -q 'name="filterState"' "$settings" 2>/dev/null; then
            echo "FAIL: SIG$signal: no plug-in state stored in $settings" >&2
            failures=$((failures + 1))
        else
            echo "ok: SIG$signal quits and stores the state"
        fi
    done

    exit $((failures == 0 ? 0 : 1))
fi

#==============================================================================
# Phase one: tools, then the display.
[[ $# -eq 1 ]] || { echo "usage: $0 STANDALONE_APP" >&2; exit 2; }
app=$1

require_tools xvfb-run xwininfo timeout

[[ -x "$app" ]] || fail "no Standalone app at $app"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-quit.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset XDG_CONFIG_HOME XDG_DATA_HOME

timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display "$app" "$work"
