#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need (Debian 12, as root).
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source            # JUCE 7.0.5 modules, CMake package, juceaide, LV2 helper
    libflac-dev libvorbis-dev libogg-dev ladspa-sdk
    libebur128-dev                 # BS.1770 loudness in quillon-render and the preset tests
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core              # the preset font embedded at build time
    xvfb x11-utils imagemagick     # headless editor and Standalone checks
    lv2-dev sordi                  # lv2_validate
    ardour sox bc                  # a real DAW for the host tests, and audio comparisons
    jalv jackd2 jack-capture jack-tools procps  # LV2 state restored in a second host
    dpkg-dev file lintian          # the Debian package: dpkg-shlibdeps, CPack's ELF check, its checks
    desktop-file-utils lilv-utils  # the package's menu entry and its LV2 bundle in lv2ls/lv2info
    groff-base man-db              # quillon-render's manual page checked as man shows it
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
