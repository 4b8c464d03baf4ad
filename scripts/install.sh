#!/usr/bin/env bash
# Builds the plug-in, installs it for the current user and runs the main job:
#   VST3       -> ~/.vst3/QuillonV2.vst3
#   LV2        -> ~/.lv2/QuillonV2.lv2
#   Standalone -> ~/.local/bin/QuillonV2 (with the command-line tools beside it)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
BUILD_DIR="$root/build" bash scripts/build.sh

artefacts="$root/build/plugin/QuillonV2_artefacts/Release"
bin="$HOME/.local/bin"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$bin"

rm -rf "$HOME/.vst3/QuillonV2.vst3" "$HOME/.lv2/QuillonV2.lv2"
cp -R "$artefacts/VST3/QuillonV2.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/QuillonV2.lv2" "$HOME/.lv2/"
install -m 755 "$artefacts/Standalone/QuillonV2" "$bin/QuillonV2"
install -m 755 "$root/build/tools/render/quillon-render" "$bin/quillon-render"

echo "Installed:"
echo "  VST3        $HOME/.vst3/QuillonV2.vst3"
echo "  LV2         $HOME/.lv2/QuillonV2.lv2"
echo "  Standalone  $bin/QuillonV2"
case ":$PATH:" in *":$bin:"*) ;; *) echo "  (add $bin to your PATH to start QuillonV2 by name)";; esac

bash "$root/scripts/main-job.sh"
