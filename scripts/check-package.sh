#!/usr/bin/env bash
# Checks a built Debian package the way a user meets it:
#   lintian (no errors), the desktop entry, quillon-render's manual page (rendered
#   without warnings) and bash completion (parsed), then everything run from the package
#   unpacked into a temporary root: quillon-render, the LV2 bundle in a lilv host
#   (lv2ls, lv2info) and lv2_validate, and both bundles in the JUCE host tests of
#   BUILD_DIR.
# usage: check-package.sh PACKAGE.deb   (BUILD_DIR, default build/, holds the host tests)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
deb="$(realpath "${1:?usage: check-package.sh PACKAGE.deb}")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The programs below create preset and settings folders: keep them in the temp dir.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

step() { echo; echo "== $*"; }

step "lintian"
# Root runs are warned about, not refused; the warnings left are explained in README.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "lintian: no errors"

step "contents"
unpacked="$work/root"
dpkg-deb -x "$deb" "$unpacked"
usr="$unpacked/usr"
for path in bin/QuillonV2 bin/quillon-render lib/lv2/QuillonV2.lv2/manifest.ttl \
            "lib/vst3/QuillonV2.vst3/Contents/*-linux/QuillonV2.so" \
            share/applications/quillonv2.desktop share/icons/hicolor/256x256/apps/quillonv2.png \
            share/doc/quillonv2/copyright share/doc/quillonv2/changelog.gz \
            share/man/man1/quillon-render.1.gz share/bash-completion/completions/quillon-render; do
    compgen -G "$usr/$path" >/dev/null || { echo "missing from the package: /usr/$path"; exit 1; }
done
desktop-file-validate "$usr/share/applications/quillonv2.desktop"
echo "files in place, desktop entry valid"

step "manual page and bash completion of quillon-render"
man_page="$usr/share/man/man1/quillon-render.1.gz"
warnings="$(zcat "$man_page" | groff -man -ww -z 2>&1)"
[ -z "$warnings" ] || { echo "groff warns about the manual page:"; echo "$warnings"; exit 1; }
shown="$(LC_ALL=C MANWIDTH=80 man -l "$man_page" 2>&1)"
grep -q -- "--set ID=VALUE" <<<"$shown" || { echo "man -l shows no --set:"; echo "$shown"; exit 1; }
completion="$usr/share/bash-completion/completions/quillon-render"
bash -n "$completion"
bash -c 'source "$1" && complete -p quillon-render' _ "$completion"
echo "manual page renders without warnings, completion parses"

step "quillon-render from the package"
render="$usr/bin/quillon-render"
"$render" --make-demo "$work/demo.wav"
"$render" "$work/demo.wav" "$work/out.wav" --set knob2=15 --os 2x
"$render" --snapshot "$work/editor.png" --scale 0.5
[ -s "$work/out.wav" ] && [ -s "$work/editor.png" ] || { echo "quillon-render wrote nothing"; exit 1; }

step "lilv host (lv2ls, lv2info) on the packaged LV2 bundle"
export LV2_PATH="$usr/lib/lv2"
lv2ls | grep -qx "urn:brightfold:quillonv2" || { echo "lv2ls does not list urn:brightfold:quillonv2"; lv2ls; exit 1; }
info="$(lv2info urn:brightfold:quillonv2)"
echo "$info" | grep -E "^\s*(Name|Author|Author Email|Author Homepage):" | head -n 4
echo "$info" | grep -Eq "Author Email:\s+mailto:[^/ ]+@" || { echo "lv2info shows no mailto: address"; exit 1; }
unset LV2_PATH
sh "$root/tests/host/lv2-validate.sh" "$usr/lib/lv2/QuillonV2.lv2" "$root/tests/host/lv2-validate-baseline.txt"

step "JUCE host tests against the packaged bundles"
host_tests="$build/tests/host/quillon_host_tests_artefacts/Release/quillon_host_tests"
QUILLON_VST3_BUNDLE="$usr/lib/vst3/QuillonV2.vst3" QUILLON_LV2_BUNDLE="$usr/lib/lv2/QuillonV2.lv2" \
QUILLON_RENDER="$render" \
    "$root/tests/host/run-with-display.sh" "$host_tests"

echo
echo "package checks passed: $(basename "$deb")"
