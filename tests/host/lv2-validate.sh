#!/bin/sh
# lv2_validate on the built bundle. JUCE's metadata generator produces a known
# set of errors; those are recorded in the baseline. Any other error fails.
# usage: lv2-validate.sh BUNDLE BASELINE
set -eu
bundle=$1 baseline=$2
found=$(mktemp)
trap 'rm -f "$found"' EXIT

# One line per error: the message and its three detail lines, with blank-node
# names (which change from run to run) made uniform.
lv2_validate "$bundle"/*.ttl 2>&1 \
    | awk '/^error:/ { if (rec) print rec; rec = $0; n = 3; next }
           n > 0 { sub(/^ +/, ""); rec = rec " | " $0; n--; next }
           END { if (rec) print rec }' \
    | sed -E 's/\| b[0-9]+ /| _:b /g; s/\| b[0-9]+$/| _:b/' \
    | sort -u > "$found"

sort -u "$baseline" > "$found.base"
new=$(comm -23 "$found" "$found.base")
rm -f "$found.base"

if [ -n "$new" ]; then
    echo "lv2_validate reports errors beyond the recorded baseline:"
    echo "$new"
    exit 1
fi

echo "lv2_validate: $(wc -l < "$found") known errors from the generated metadata, nothing new"
