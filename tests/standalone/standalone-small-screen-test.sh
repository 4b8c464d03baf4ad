#!/usr/bin/env bash
# Starts the Standalone app on an 800 x 600 virtual X display, where the editor
# at its opening size (825 pixels wide) and JUCE's frame around it do not fit,
# and checks that the whole window still opens inside the screen: fresh, and
# with a window place and an editor size stored on a bigger screen. The size
# the user chose stays stored for that bigger screen. Every wait is bounded.
#
# usage: standalone-small-screen-test.sh STANDALONE_APP
# Exit 77 (skipped) when a tool is missing; scripts/install-deps.sh installs them.
set -euo pipefail

screen_width=800
screen_height=600

# Fitted to the screen, the window still uses nearly all of its width.
narrowest_window=$((screen_width - 40))

source "$(dirname "$0")/test-helpers.sh"

#==============================================================================
# Phase two, run by xvfb-run with DISPLAY set.
if [[ "${1:-}" == "--on-display" ]]; then
    app=$2 work=$3
    failures=0

    for case_name in fresh stored-on-a-bigger-screen; do
        export HOME="$work/home-$case_name"
        mkdir -p "$HOME/.config/QuillonV2"
        editor_settings="$HOME/.config/QuillonV2/QuillonV2.settings"

        if [[ "$case_name" == stored-on-a-bigger-screen ]]; then
            # Where the window was and how big the editor was on a 1920 x 1080 screen.
            printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="windowX" val="400"/>\n  <VALUE name="windowY" val="330"/>\n</PROPERTIES>\n' \
                >"$HOME/.config/QuillonV2.settings"
            printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="sizeRatio" val="1.26545"/>\n</PROPERTIES>\n' \
                >"$editor_settings"
        fi

        "$app" >"$work/app-$case_name.log" 2>&1 &
        app_pid=$!
        (sleep 60; kill -KILL "$app_pid") >/dev/null 2>&1 &
        watchdog=$!

        # The window's place and size, once two looks a moment apart agree.
        geometry="" previous=""
        settled() {
            kill -0 "$app_pid" 2>/dev/null || return 1
            local id info
            id=$(app_window_id)
            [[ -n "$id" ]] || return 1
            info=$(xwininfo -id "$id" 2>/dev/null) || return 1
            grep -q "Map State: IsViewable" <<<"$info" || return 1
            previous=$geometry
            geometry=$(awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
                            /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x, y, w, h }' <<<"$info")
            [[ "$geometry" == "$previous" ]]
        }

        if ! wait_for 30 settled; then
            kill -KILL "$app_pid" 2>/dev/null || true
            wait "$app_pid" 2>/dev/null || true
            kill "$watchdog" 2>/dev/null || true
            echo "FAIL: $case_name: no settled window within 30 s: $(tail -n 5 "$work/app-$case_name.log")" >&2
            failures=$((failures + 1))
            continue
        fi

        read -r x y w h <<<"$geometry"
        kill -TERM "$app_pid"
        wait "$app_pid" || true
        kill "$watchdog" 2>/dev/null || true

        if ((x < 0 || y < 0 || x + w > screen_width || y + h > screen_height)); then
            echo "FAIL: $case_name: window ${w}x${h} at $x,$y reaches off the ${screen_width}x${screen_height} screen" >&2
            failures=$((failures + 1))
        elif ((w < narrowest_window)); then
            echo "FAIL: $case_name: window only $w pixels wide on a $screen_width-pixel screen" >&2
            failures=$((failures + 1))
        elif [[ "$case_name" == stored-on-a-bigger-screen ]] && ! grep -q 'name="sizeRatio" val="1.26545"' "$editor_settings"; then
            echo "FAIL: $case_name: the editor size stored for the bigger screen was replaced:" \
                 "$(grep sizeRatio "$editor_settings" || echo none)" >&2
            failures=$((failures + 1))
        else
            echo "ok: $case_name: window ${w}x${h} at $x,$y"
        fi
    done

    exit $((failures == 0 ? 0 : 1))
fi

#==============================================================================
# Phase one: tools, a private HOME, then the display.
[[ $# -eq 1 ]] || { echo "usage: $0 STANDALONE_APP" >&2; exit 2; }
app=$1

require_tools xvfb-run xwininfo timeout

[[ -x "$app" ]] || fail "no Standalone app at $app"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-small-screen.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset XDG_CONFIG_HOME XDG_DATA_HOME

timeout 150 xvfb-run -a -s "-screen 0 ${screen_width}x${screen_height}x24" "$0" --on-display "$app" "$work"
