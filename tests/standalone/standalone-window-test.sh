#!/usr/bin/env bash
# Starts the Standalone app on a virtual X display and checks that its window
# shows our editor: the editor's part of a screenshot must match the editor as
# `quillon-render --snapshot` draws it. Every wait is bounded, so a missing
# audio device or a window that never appears fails the test instead of
# hanging it.
#
# usage: standalone-window-test.sh STANDALONE_APP QUILLON_RENDER
# Exit 77 (skipped) when a tool is missing; scripts/install-deps.sh installs them.
set -euo pipefail

# A fresh HOME opens the editor at its default scale, 0.75 of 1100 x 444.
editor_width=825
editor_height=333

# The snapshot and the screen come from the same drawing code and match pixel
# for pixel. Only the gain-reduction needle may differ: both start it at rest
# (no reduction), but a running audio device would move it, which changes about
# 160 pixels over its whole swing. A turned knob changes over a thousand; a blank or generic
# window nearly all of them.
fuzz="2%"
max_differing_pixels=600

source "$(dirname "$0")/test-helpers.sh"

#==============================================================================
# Phase two, run by xvfb-run with DISPLAY set.
if [[ "${1:-}" == "--on-display" ]]; then
    app=$2 work=$3

    # Outlives both waits below; ends the app should everything else fail to.
    timeout 90 "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    trap 'kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true' EXIT

    # Looked up afresh each time: JUCE may replace the window while it sets up.
    window_info=""
    find_window() {
        kill -0 "$app_pid" 2>/dev/null || fail "the app exited early: $(tail -n 5 "$work/app.log")"
        local id
        id=$(app_window_id)
        [[ -n "$id" ]] || return 1
        window_info=$(xwininfo -id "$id" 2>/dev/null) || return 1
        grep -q "Map State: IsViewable" <<<"$window_info"
    }
    wait_for 30 find_window || fail "no QuillonV2 window appeared within 30 s"

    # Without a window manager the window's frame, title bar and notices are
    # JUCE's own: an equal border left, right and below, and the editor at the
    # bottom. Its place follows from the window's outer size.
    matched=false
    differing="(not compared)"
    compare_editor() {
        local x y w h
        find_window || { differing="the window went away"; return 1; }
        x=$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$window_info")
        y=$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$window_info")
        w=$(awk '/^ *Width:/ { print $2 }' <<<"$window_info")
        h=$(awk '/^ *Height:/ { print $2 }' <<<"$window_info")

        local border=$(((w - editor_width) / 2))
        if ((w < editor_width || h < editor_height + border || border > 16)); then
            differing="window ${w}x${h} cannot hold a ${editor_width}x${editor_height} editor"
            return 1
        fi

        local ex=$((x + border)) ey=$((y + h - border - editor_height))
        import -window root -crop "${editor_width}x${editor_height}+${ex}+${ey}" +repage "$work/screen.png" 2>/dev/null || return 1

        # compare prints the count of differing pixels; its exit status only says "different".
        differing=$(compare -metric AE -fuzz "$fuzz" "$work/expected.png" "$work/screen.png" null: 2>&1 || true)
        [[ "$differing" =~ ^[0-9]+$ ]] && ((differing <= max_differing_pixels))
    }

    # The first paint may come a little after the window is mapped.
    if wait_for 30 compare_editor; then
        echo "editor found: $differing of $((editor_width * editor_height)) pixels differ"
        exit 0
    fi

    cp "$work/expected.png" "$work/screen.png" . 2>/dev/null || true
    fail "the window does not show the editor: $differing differing pixels (limit $max_differing_pixels);" \
         "expected.png and screen.png left in $(pwd)"
fi

#==============================================================================
# Phase one: tools, a private HOME, the expected picture, then the display.
[[ $# -eq 2 ]] || { echo "usage: $0 STANDALONE_APP QUILLON_RENDER" >&2; exit 2; }
app=$1 render=$2

require_tools xvfb-run xwininfo import compare timeout

[[ -x "$app" ]] || fail "no Standalone app at $app"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-standalone.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The app keeps its settings, the editor's size and the presets in HOME.
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME

timeout 60 "$render" --snapshot "$work/expected.png" --scale 0.75 \
    || fail "quillon-render could not draw the expected editor"

timeout 150 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display "$app" "$work"
