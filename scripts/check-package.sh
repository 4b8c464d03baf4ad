#!/usr/bin/env bash
# Checks a built Debian package the way a user meets it:
#   lintian (no errors), the desktop entry, quillon-render's manual page (rendered
#   without warnings) and bash completion (parsed), then everything run from the package
#   unpacked into a temporary root: quillon-render, the LV2 bundle in a lilv host
#   (lv2ls, lv2info) and lv2_validate, both bundles in the JUCE host tests of
#   BUILD_DIR, and the libraries the Standalone app maps with its window open
#   against the package's dependencies.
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

step "libraries of the packaged Standalone app's open window against the dependencies"
# JUCE loads libraries with dlopen that dpkg-shlibdeps cannot see. Every library
# the app has mapped with its window open must be the package's own or belong
# (dpkg -S) to a package in the closure of its Depends and Pre-Depends.
timeout 120 "$root/tests/host/run-with-display.sh" \
    "$root/tests/standalone/mapped-libraries.sh" "$usr/bin/QuillonV2" >"$work/mapped.txt"
[ -s "$work/mapped.txt" ] || { echo "no libraries read from the app"; exit 1; }

# The names in a Depends-style field: every alternative, no versions or architectures.
package_names() {
    tr ',|' '\n\n' <<<"$1" | sed -E 's/\(.*\)//; s/\[.*\]//; s/:[a-z0-9]+//; s/[[:space:]]//g' | grep -v '^$' || true
}

# Every installed package with its Depends and Pre-Depends and what it provides.
dpkg-query -W -f='${db:Status-Abbrev};${Package};${Depends}, ${Pre-Depends};${Provides}\n' >"$work/installed.txt"

# The installed packages reached from the names on standard input (one a line)
# through Depends, Pre-Depends (every alternative) and the providers of virtual
# names, one a line.
dependency_closure() {
    awk -F';' '
        # The package names in a relationship field, into out[1..n].
        function names(field, out,    parts, n, i, k, name) {
            gsub(/\([^)]*\)|\[[^]]*\]|<[^>]*>/, "", field)
            n = split(field, parts, /[,|]/)
            k = 0
            for (i = 1; i <= n; ++i) {
                name = parts[i]
                gsub(/[[:space:]]|:.*/, "", name)
                if (name != "") out[++k] = name
            }
            return k
        }
        NR == FNR { if ($0 != "") queue[++count] = $0; next }
        $1 == "ii " {
            depends[$2] = depends[$2] ", " $3
            n = names($4, provided)
            for (i = 1; i <= n; ++i) providers[provided[i]] = providers[provided[i]] " " $2
        }
        END {
            while (count > 0) {
                name = queue[count--]
                if (name in seen) continue
                seen[name] = 1
                n = split(providers[name], found, " ")
                for (i = 1; i <= n; ++i) queue[++count] = found[i]
                n = names(depends[name], found)
                for (i = 1; i <= n; ++i) queue[++count] = found[i]
            }
            for (name in seen) print name
        }' - "$work/installed.txt"
}

# The owners of every mapped library, by path. Under the merged /usr the
# kernel names /usr/lib/... where dpkg may have recorded /lib/..., so both are asked.
declare -A owners=()
mapfile -t libraries <"$work/mapped.txt"
asked=()
for lib in "${libraries[@]}"; do asked+=("$lib" "${lib#/usr}"); done
while IFS= read -r line; do
    case "$line" in diversion*) continue ;; esac
    path=${line#*: } packages=$(sed 's/:[a-z0-9]*,/,/g; s/:[a-z0-9]*$//; s/,//g' <<<"${line%%: *}")
    owners[$path]="${owners[$path]:+${owners[$path]} }$packages"
done < <(dpkg -S "${asked[@]}" 2>/dev/null || true)

# Prints each library that neither the package nor the closure of the dependency
# names on standard input holds.
undeclared_libraries() {
    local -A reached=()
    local name lib found
    while IFS= read -r name; do reached[$name]=1; done < <(dependency_closure)
    for lib in "${libraries[@]}"; do
        case "$lib" in "$unpacked"/*) continue ;; esac
        found=""
        for name in ${owners[$lib]:-} ${owners[${lib#/usr}]:-}; do
            [ -z "${reached[$name]:-}" ] || found=$name
        done
        [ -n "$found" ] || echo "  $lib (from ${owners[$lib]:-${owners[${lib#/usr}]:-no package}})"
    done
}

declared="$(package_names "$(dpkg-deb -f "$deb" Depends), $(dpkg-deb -f "$deb" Pre-Depends)")"
missing="$(undeclared_libraries <<<"$declared")"
[ -z "$missing" ] || { echo "mapped by the app, but in no package the package depends on:"; echo "$missing"; exit 1; }
echo "$(wc -l <"$work/mapped.txt") libraries mapped, each in the dependency closure or the package"

# The check itself: with libxrandr2, which only JUCE's dlopen asks for, taken out
# of the dependencies it must name libXrandr.
control="$(undeclared_libraries < <(grep -vx libxrandr2 <<<"$declared"))"
grep -q "libXrandr" <<<"$control" \
    || { echo "the check missed libXrandr with libxrandr2 taken out of the dependencies"; exit 1; }
echo "control: without libxrandr2 in the dependencies the check reports"
echo "$control"

echo
echo "package checks passed: $(basename "$deb")"
