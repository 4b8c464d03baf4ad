# Shared by the Standalone app's display tests; sourced, not run.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls "$@" every quarter second until it succeeds, for at most $1 seconds.
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    while ((SECONDS < deadline)); do
        "$@" && return 0
        sleep 0.25
    done
    return 1
}

# Exits 77 (skipped) unless every named tool is installed.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed (see scripts/install-deps.sh)"
            exit 77
        fi
    done
}

# The window id of the app's top-level window, if one is mapped.
app_window_id() {
    xwininfo -root -tree 2>/dev/null | awk '/"QuillonV2":/ { print $1; exit }'
}
