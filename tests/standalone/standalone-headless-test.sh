#!/usr/bin/env bash
# The Standalone app where there is no display (over SSH, in a service):
# --help and --version answer, and a plain start says so in one line and
# exits 1 instead of crashing.
#
# usage: standalone-headless-test.sh STANDALONE_APP
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 STANDALONE_APP" >&2; exit 2; }
app=$1
[[ -x "$app" ]] || { echo "FAIL: no Standalone app at $app" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-headless.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME WAYLAND_DISPLAY

# A display number no X server here uses; with DISPLAY unset JUCE tries :0,
# so that row runs only where there is no :0.
displays=(":65535")
[[ -e /tmp/.X11-unix/X0 ]] || displays+=("")

failures=0

# check NAME DISPLAY EXPECTED_STATUS STDOUT_REGEX STDERR_REGEX [ARGS...]
# An empty regex means the stream must be empty; stderr, when not, one line.
check() {
    local name=$1 display=$2 want_status=$3 want_out=$4 want_err=$5
    shift 5
    local status=0
    if [[ -n "$display" ]]; then
        DISPLAY="$display" timeout 30 "$app" "$@" >"$work/out" 2>"$work/err" || status=$?
    else
        env -u DISPLAY timeout 30 "$app" "$@" >"$work/out" 2>"$work/err" || status=$?
    fi

    local problem=""
    ((status == want_status)) || problem=" exit status $status, expected $want_status;"

    if [[ -z "$want_out" ]]; then
        [[ -s "$work/out" ]] && problem+=" stdout not empty;"
    else
        grep -Eq "$want_out" "$work/out" || problem+=" stdout does not match /$want_out/;"
    fi

    if [[ -z "$want_err" ]]; then
        [[ -s "$work/err" ]] && problem+=" stderr not empty;"
    else
        grep -Eq "$want_err" "$work/err" || problem+=" stderr does not match /$want_err/;"
        (($(wc -l <"$work/err") == 1)) || problem+=" stderr is not one line;"
    fi

    if [[ -n "$problem" ]]; then
        echo "FAIL: $name (DISPLAY=${display:-unset}): $problem" >&2
        sed 's/^/    stdout: /' "$work/out" >&2
        sed 's/^/    stderr: /' "$work/err" >&2
        failures=$((failures + 1))
    else
        echo "ok: $name (DISPLAY=${display:-unset})"
    fi
}

for display in "${displays[@]}"; do
    check "--help"             "$display" 0 '^usage: QuillonV2 ' ''                         --help
    check "--version"          "$display" 0 '^QuillonV2 [0-9]+\.[0-9]+\.[0-9]+$' ''         --version
    check "a start, no display" "$display" 1 ''               '^QuillonV2: no display .*'
done

((failures == 0))
