#!/bin/sh
# Renders a test file through the built VST3 and LV2 in a headless Ardour
# session and through quillon-render with the same settings; the two must null
# (residual below -120 dBFS) once the plug-in's start-up glides are over
# (Ardour creates the instance first and sends the settings with its first
# blocks).
# usage: compare.sh QUILLON_RENDER VST3_BUNDLE LV2_BUNDLE WORKDIR
set -eu
render=$1 vst3=$2 lv2=$3 work=$4
here=$(dirname "$(realpath "$0")")
rm -rf "$work"; mkdir -p "$work/home/.vst3" "$work/home/.lv2"
export HOME="$work/home"
cp -R "$vst3" "$HOME/.vst3/"; cp -R "$lv2" "$HOME/.lv2/"
# Ardour trusts its VST3 index only when the index is newer than the module;
# a bundle copied in the same second as the scan would be ignored.
find "$HOME/.vst3" -exec touch -d "@$(( $(date +%s) - 60 ))" {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner "$HOME/.vst3/$(basename "$vst3")" > /dev/null 2>&1 || true

sox -n -r 48000 -c 2 -b 24 "$work/in.wav" synth 3 sine 220 sine 330 vol 0.5
"$render" "$work/in.wav" "$work/ref.wav" --float --quiet --set knob2=12 --set knob1=3 --os 2x --set knob7=80

status=0
for format in LV2 VST3; do
    if [ "$format" = LV2 ]; then
        plugin=urn:brightfold:quillonv2; set="knob2=12;knob1=3;os=1;knob7=80"
    else
        plugin=QuillonV2; set="Smash=0.48;Crust=0.79411765;OverSampling=0.33333334;Dry/Wet=0.8"
    fi

    # ardour7-export hangs now and then (render.sh bounds it); one more try.
    for try in 1 2; do
        sh "$here/render.sh" "$format" "$plugin" "$set" "$work/in.wav" "$work/out-$format.wav" "$work/session-$format" > "$work/$format.log" 2>&1 \
            && ! grep -q "plugin not found" "$work/$format.log" && break
    done

    if grep -q "plugin not found\|session not created" "$work/$format.log" || [ ! -s "$work/out-$format.wav" ]; then
        echo "$format: Ardour could not render"; tail -5 "$work/$format.log"; status=1; continue
    fi

    sox -m -v 1 "$work/out-$format.wav" -v -1 "$work/ref.wav" "$work/diff-$format.wav"
    peak=$(sox "$work/diff-$format.wav" -n trim 1 stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
    level=$(sox "$work/out-$format.wav" -n trim 1 stat 2>&1 | awk '/RMS     amplitude/ { print $3 }')

    if awk -v p="$peak" -v l="$level" 'BEGIN { exit !(p < 1e-6 && l > 0.01) }'; then
        echo "$format: residual peak $peak after the first second (output RMS $level): null"
    else
        echo "$format: residual peak $peak (output RMS $level): does not null against quillon-render"
        status=1
    fi
done

exit $status
