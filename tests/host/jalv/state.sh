#!/bin/sh
# Restores the LV2 state that Ardour saved (host_ardour's session) in jalv and
# checks by level that the restored settings are in effect: a
# setStateInformation that silently did nothing would sound like the defaults.
# usage: state.sh QUILLON_RENDER LV2_BUNDLE ARDOUR_WORKDIR WORKDIR
set -eu
render=$1 lv2=$2 ardour=$3 work=$4
here=$(dirname "$(realpath "$0")")
rm -rf "$work"; mkdir -p "$work/home/.lv2"
export HOME="$work/home" LV2_PATH="$work/home/.lv2"
cp -R "$lv2" "$HOME/.lv2/"

state=$(dirname "$(find "$ardour/session-LV2" -name state.ttl | head -1)")
[ -d "$state" ] || { echo "no saved LV2 state in $ardour"; exit 1; }

in="$ardour/in.wav"
"$render" "$in" "$work/ref-state.wav" --quiet --set knob2=12 --set knob1=3 --os 2x --set knob7=80
"$render" "$in" "$work/ref-default.wav" --quiet

sh "$here/render.sh" urn:brightfold:quillonv2 "" "$in" "$work/jalv-state.wav" "$state" > "$work/state.log" 2>&1
sh "$here/render.sh" urn:brightfold:quillonv2 "" "$in" "$work/jalv-default.wav" > "$work/default.log" 2>&1

# RMS in dB over the steady middle of each file (jalv's output is not
# sample-aligned, so levels are compared, not samples).
level() { sox "$1" -n trim 1 1 stat 2>&1 | awk '/RMS     amplitude/ { printf "%.2f", 20 * log($3) / log(10) }'; }

refState=$(level "$work/ref-state.wav"); refDefault=$(level "$work/ref-default.wav")
gotState=$(level "$work/jalv-state.wav"); gotDefault=$(level "$work/jalv-default.wav")
echo "restored state: jalv $gotState dB, expected $refState dB; defaults: jalv $gotDefault dB, expected $refDefault dB"

awk -v a="$gotState" -v b="$refState" -v c="$gotDefault" -v d="$refDefault" 'BEGIN {
    ok = (a - b < 0.5 && b - a < 0.5) && (c - d < 0.5 && d - c < 0.5) && (b - d > 3 || d - b > 3)
    exit !ok }'
