#!/usr/bin/env bash
# Builds the plug-in, installs it for the current user and runs the main job:
#   VST3       -> ~/.vst3/QuillonV2.vst3
#   LV2        -> ~/.lv2/QuillonV2.lv2
#   Standalone -> ~/.local/bin/QuillonV2 (with quillon-render beside it)
#
# usage: install.sh               install-deps, build into BUILD_DIR (default build/), install, main job
#        install.sh --no-build    install what BUILD_DIR already holds, nothing else
#        install.sh --uninstall   remove what the install put there; presets and settings stay
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

mode=install
case "${1:-}" in
    "")            ;;
    --no-build)    mode=no-build ;;
    --uninstall)   mode=uninstall ;;
    *)             echo "usage: install.sh [--no-build | --uninstall]" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: install.sh [--no-build | --uninstall]" >&2; exit 2; }

bin="$HOME/.local/bin"
# Everything the install puts in the home folder, and nothing else: the uninstall
# removes exactly these. The preset folder and the settings are the user's.
installed=("$HOME/.vst3/QuillonV2.vst3" "$HOME/.lv2/QuillonV2.lv2" "$bin/QuillonV2" "$bin/quillon-render")
# What the main job writes (scripts/main-job.sh).
demo_dir="${QUILLON_DEMO_DIR:-$HOME/QuillonV2-demo}"
demo_files=("$demo_dir/demo-input.wav" "$demo_dir/demo-default.wav" "$demo_dir/demo-strong.wav")

# The package puts the same plug-ins in /usr/lib and quillon-render in /usr/bin:
# with both, lilv picks one of the two LV2 bundles arbitrarily, VST3 hosts find
# two copies, and which quillon-render runs depends on PATH.
if [ "$mode" != uninstall ] &&
   dpkg-query -W -f='${Status}' quillonv2 2>/dev/null | grep -q "install ok installed"; then
    echo "warning: the quillonv2 package is installed as well; keep one of the two:" >&2
    echo "         'sudo apt remove quillonv2', or 'bash scripts/install.sh --uninstall' afterwards" >&2
fi

if [ "$mode" = uninstall ]; then
    removed=0
    for path in "${installed[@]}" "${demo_files[@]}"; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            rm -rf -- "$path"
            echo "removed  $path"
            removed=$((removed + 1))
        fi
    done
    # The demo folder goes only if the main job's files were all it held.
    [ -d "$demo_dir" ] && rmdir -- "$demo_dir" 2>/dev/null && echo "removed  $demo_dir/"
    [ "$removed" -gt 0 ] || echo "nothing of QuillonV2 is installed in $HOME"
    echo "left in place: the presets (~/Documents/Brightfold/Presets/QuillonV2) and settings (~/.config/QuillonV2)"
    exit 0
fi

if [ "$mode" = install ]; then
    bash "$root/scripts/install-deps.sh"
    BUILD_DIR="$build" bash "$root/scripts/build.sh"
fi

artefacts="$build/plugin/QuillonV2_artefacts/Release"
for path in "$artefacts/VST3/QuillonV2.vst3" "$artefacts/LV2/QuillonV2.lv2" "$artefacts/Standalone/QuillonV2" \
            "$build/tools/render/quillon-render"; do
    [ -e "$path" ] || { echo "install.sh: $path is missing; build first (bash scripts/install.sh)" >&2; exit 1; }
done

mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$bin"

rm -rf "$HOME/.vst3/QuillonV2.vst3" "$HOME/.lv2/QuillonV2.lv2"
cp -R "$artefacts/VST3/QuillonV2.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/QuillonV2.lv2" "$HOME/.lv2/"
install -m 755 "$artefacts/Standalone/QuillonV2" "$bin/QuillonV2"
install -m 755 "$build/tools/render/quillon-render" "$bin/quillon-render"

echo "Installed (bash scripts/install.sh --uninstall removes it again):"
echo "  VST3        $HOME/.vst3/QuillonV2.vst3"
echo "  LV2         $HOME/.lv2/QuillonV2.lv2"
echo "  Standalone  $bin/QuillonV2"
echo "  Renderer    $bin/quillon-render"
case ":$PATH:" in *":$bin:"*) ;; *) echo "  (add $bin to your PATH to start QuillonV2 by name)";; esac

if [ "$mode" = install ]; then
    QUILLON_RENDER="$build/tools/render/quillon-render" bash "$root/scripts/main-job.sh"
fi
