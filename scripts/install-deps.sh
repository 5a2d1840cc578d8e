#!/usr/bin/env bash
# Installs what Tesselon needs on Debian (as root, or with sudo):
#   scripts/install-deps.sh          everything: building, the tests, the fuzz targets, benchmarks
#   scripts/install-deps.sh window   only what building and running the programs needs (run.sh)
set -euo pipefail

# The programs: the compiler and build tools, Qt Widgets with its X11 platform plugin and its
# SVG plugin (the window's icon), libcrypto, zlib, and a font that holds the window's Japanese.
# IPA P Gothic, the proportional gothic that stands in for the window's MS P Gothic, holds every
# character of them and is a 3.5 MB download (12 MB installed); fonts-noto-cjk holds them too
# but is 57 MB (91 MB installed).
# gettext's msgfmt compiles the catalogues (po/) at build time; Qt's lrelease (qt6-l10n-tools)
# compiles the window's English catalogue (app/translations/), and qt6-tools-dev holds the CMake
# functions that run it (and lupdate, which updates the catalogue from the sources).
window=(
  cmake ninja-build g++ pkg-config gettext
  qt6-base-dev qt6-qpa-plugins libgl-dev libqt6svg6 qt6-tools-dev qt6-l10n-tools
  fonts-ipafont-gothic
  libssl-dev zlib1g-dev
)
# The tests and the tools they run the programs against; the sanitizer and fuzz builds (clang);
# the benchmarks; the core for Windows (scripts/windows_tests.sh): MinGW-w64 (its POSIX threads
# compilers come with g++-mingw-w64-x86-64), zlib built for it, GoogleTest's sources, and Wine
# to run the tests, with the Japanese locale's sources (locales), from which the Wine scripts of
# tests/cli_e2e/ compile a locale of their own, so that Wine's cmd runs on code page 932.
tests=(
  libgtest-dev
  openssl par2
  clang libclang-rt-14-dev
  xdg-utils shared-mime-info desktop-file-utils
  libfile-mimeinfo-perl
  time
  appstream man-db groff-base bsdutils
  e2fsprogs mount
  libbenchmark-dev libgf-complete-dev
  exfat-fuse exfatprogs dosfstools user-mode-linux kmod
  g++-mingw-w64-x86-64 libz-mingw-w64-dev googletest wine wine64 locales
)

case "${1:-all}" in
  window) packages=("${window[@]}") ;;
  all) packages=("${window[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [window | all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
