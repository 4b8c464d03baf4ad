#!/usr/bin/env bash
# Builds the Debian package quillonv2_<version>_<arch>.deb with CPack from the
# Release build in BUILD_DIR (default: build/) and prints its path. The package
# lands in BUILD_DIR/package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

BUILD_DIR="$build" bash "$root/scripts/build.sh"

# A package left from an earlier version must not be mistaken for this one.
rm -f "$build"/package/*.deb
(cd "$build" && cpack -G DEB -B "$build/package")

debs=("$build"/package/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: expected one .deb in $build/package" >&2; exit 1; }
echo "${debs[0]}"
