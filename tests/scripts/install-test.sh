#!/usr/bin/env bash
# scripts/install.sh for one user and back, in a throw-away HOME: --no-build puts
# the built plug-ins and programs in place, --uninstall takes away exactly what the
# install and its main job put there and leaves the user's presets, settings and
# other plug-ins; an install warns when the quillonv2 package is installed as well.
#
# usage: install-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 SOURCE_DIR BUILD_DIR" >&2; exit 2; }
install_sh="$1/scripts/install.sh"
export BUILD_DIR="$2"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset XDG_CONFIG_HOME XDG_DATA_HOME QUILLON_DEMO_DIR

fail() { echo "FAIL: $*" >&2; exit 1; }
tree() { (cd "$HOME" && find . | LC_ALL=C sort); }

# dpkg-query as it answers with the package installed or not ($QUILLON_TEST_PACKAGE).
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
[ "${QUILLON_TEST_PACKAGE:-}" = installed ] && { printf 'install ok installed'; exit 0; }
echo "dpkg-query: no packages found matching quillonv2" >&2
exit 1
FAKE
chmod +x "$work/bin/dpkg-query"
export PATH="$work/bin:$PATH"

#------------------------------------------------------------------------------
export HOME="$work/home"
mkdir -p "$HOME"/{Documents/Brightfold/Presets/QuillonV2,.config/QuillonV2,.lv2/Other.lv2,.vst3/Other.vst3,.local/bin,QuillonV2-demo}
echo "preset" >"$HOME/Documents/Brightfold/Presets/QuillonV2/Mine.rcp"
echo "size" >"$HOME/.config/QuillonV2/QuillonV2.settings"
echo "other" >"$HOME/.lv2/Other.lv2/manifest.ttl"
echo "other" >"$HOME/.vst3/Other.vst3/other.so"
echo "other" >"$HOME/.local/bin/other-tool"
echo "take" >"$HOME/QuillonV2-demo/my-take.wav"
before=$(tree)

out=$(bash "$install_sh" --no-build 2>&1) || fail "install --no-build failed: $out"
grep -q "warning" <<<"$out" && fail "a warning without the package: $out"
for path in .vst3/QuillonV2.vst3/Contents .lv2/QuillonV2.lv2/manifest.ttl; do
    [[ -e "$HOME/$path" ]] || fail "not installed: ~/$path"
done
for program in QuillonV2 quillon-render; do
    [[ -x "$HOME/.local/bin/$program" ]] || fail "not installed: ~/.local/bin/$program"
done
"$HOME/.local/bin/quillon-render" --help >/dev/null || fail "the installed quillon-render does not run"

# The main job's files, as it writes them beside the user's own.
for f in demo-input demo-default demo-strong; do echo "demo" >"$HOME/QuillonV2-demo/$f.wav"; done

out=$(QUILLON_TEST_PACKAGE=installed bash "$install_sh" --no-build 2>&1) || fail "install beside the package failed: $out"
grep -q "warning: the quillonv2 package is installed" <<<"$out" || fail "no warning with the package installed: $out"

out=$(bash "$install_sh" --uninstall 2>&1) || fail "--uninstall failed: $out"
after=$(tree)
[[ "$after" == "$before" ]] || fail "--uninstall left the home folder changed:
$(diff <(echo "$before") <(echo "$after"))"

out=$(bash "$install_sh" --uninstall 2>&1) || fail "a second --uninstall failed: $out"
grep -q "nothing of QuillonV2 is installed" <<<"$out" || fail "a second --uninstall says: $out"

#------------------------------------------------------------------------------
# A home that held nothing before: the demo folder goes with its files.
export HOME="$work/fresh"
mkdir -p "$HOME"
bash "$install_sh" --no-build >/dev/null 2>&1 || fail "install into an empty home failed"
mkdir -p "$HOME/QuillonV2-demo"
for f in demo-input demo-default demo-strong; do echo "demo" >"$HOME/QuillonV2-demo/$f.wav"; done
bash "$install_sh" --uninstall >/dev/null 2>&1 || fail "--uninstall from a fresh home failed"
left=$(cd "$HOME" && find . -not -type d)
[[ -z "$left" ]] || fail "--uninstall left files behind: $left"
[[ ! -e "$HOME/QuillonV2-demo" ]] || fail "--uninstall left the demo folder"

out=$(bash "$install_sh" --bogus 2>&1) && fail "an unknown option was taken"
grep -q "^usage: install.sh" <<<"$out" || fail "an unknown option answered: $out"

echo "install.sh --no-build and --uninstall: only the install's files come and go"
