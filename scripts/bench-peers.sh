#!/usr/bin/env bash
# Speed against the compressors users compare QuillonV2 with, through their
# LV2 builds, all in one run: seconds of audio per CPU second (48 kHz stereo,
# blocks of 512), the median of interleaved rounds, and each figure as a
# ratio to LSP Compressor Stereo measured in the same rounds. A report, never
# a gate. Needs liblilv-dev and, for the peers, lsp-plugins-lv2, calf-plugins,
# x42-plugins and zam-plugins (missing peers are left out).
#   ROUNDS=7 SECONDS_PER_RUN=20 bash scripts/bench-peers.sh [BUNDLE_FOLDER [EARLIER_BUNDLE_FOLDER]]
# An earlier build's bundle folder adds its rows, measured in the same rounds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bundles="${1:-$build/plugin/QuillonV2_artefacts/Release/LV2}"
earlier="${2:-}"
# lilv needs absolute folders in LV2_PATH.
bundles="$(cd "$bundles" && pwd)"
[ -n "$earlier" ] && earlier="$(cd "$earlier" && pwd)"
rounds="${ROUNDS:-7}"
seconds="${SECONDS_PER_RUN:-20}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/lv2perf" "$root/bench/lv2perf.c" $(pkg-config --cflags --libs lilv-0) -lm

# name|uri|settings: ours as README's table gives them, the peers at typical
# settings (-20 dB, 4:1, 10 ms attack, 100 ms release, no makeup).
configs=(
    "QuillonV2 os off|urn:brightfold:quillonv2|knob2=15 TypeB_20power=1 os=0"
    "QuillonV2 2x|urn:brightfold:quillonv2|knob2=15 TypeB_20power=1 os=1"
    "QuillonV2 8x|urn:brightfold:quillonv2|knob2=15 TypeB_20power=1 os=3"
    "QuillonV2 defaults|urn:brightfold:quillonv2|"
    "LSP Compressor Stereo|http://lsp-plug.in/plugins/lv2/compressor_stereo|al=0.1 at=10 rt=100 cr=4 mk=1"
    "Calf Compressor|http://calf.sourceforge.net/plugins/Compressor|threshold=0.1 ratio=4 attack=10 release=100"
    "x42 darc (stereo)|http://gareus.org/oss/lv2/darc#stereo|threshold=-20 Ratio=0.5 attack=0.01 release=0.1"
    "ZamCompX2|urn:zamaudio:ZamCompX2|thr=-20 rat=4 att=10 rel=100"
)

if [ -n "$earlier" ]; then
    for c in "${configs[@]:0:4}"; do
        configs+=("${c/QuillonV2/QuillonV2 earlier}")
    done
fi

for round in $(seq "$rounds"); do
    for c in "${configs[@]}"; do
        IFS='|' read -r name uri settings <<< "$c"
        path="$bundles"
        [[ "$name" == "QuillonV2 earlier"* ]] && path="$earlier"
        # shellcheck disable=SC2086
        if factor=$(LV2_PATH="$path:/usr/lib/lv2" "$work/lv2perf" -s "$seconds" "$uri" $settings 2>/dev/null | awk '{ print $3 }') && [ -n "$factor" ]; then
            echo "$name|$factor" >> "$work/results"
        fi
    done
done

python3 - "$work/results" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, factor = line.rstrip("\n").split("|")
    runs.setdefault(name, []).append(float(factor))
medians = {name: statistics.median(v) for name, v in runs.items()}
lsp = medians.get("LSP Compressor Stereo")
print("| plug-in | real time | against LSP |")
print("|---|---|---|")
for name, m in medians.items():
    ratio = f"{m / lsp:.2f}x" if lsp else "-"
    print(f"| {name} | {m:.1f}x | {ratio} |")
PY
