#!/usr/bin/env bash
# The main job: render a synthesised drum-like demo through the plug-in, once
# with the default preset and once with a strong setting, and print both summaries.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
render="${QUILLON_RENDER:-$root/build/tools/render/quillon-render}"
out="${QUILLON_DEMO_DIR:-$HOME/QuillonV2-demo}"
mkdir -p "$out"

"$render" --make-demo "$out/demo-input.wav"

echo
echo "== Default preset =="
"$render" "$out/demo-input.wav" "$out/demo-default.wav"

echo
echo "== Strong: Smash 15, Type II, 4x oversampling, Post HighCut 9 kHz, Output Gain -24 dB =="
"$render" "$out/demo-input.wav" "$out/demo-strong.wav" \
    --set knob2=15 --set "TypeB power=on" --set knob6=9000 --os 4x --set knob8=-24

echo
echo "Demo files are in $out"
