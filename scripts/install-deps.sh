#!/usr/bin/env bash
# Installs what building, running and testing Tesselon needs on Debian (as root, or with sudo).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev libqt6svg6
  fonts-ipafont-gothic
  libgtest-dev
  libssl-dev openssl
  clang libclang-rt-14-dev
  xdg-utils shared-mime-info desktop-file-utils
  libfile-mimeinfo-perl
  time
  appstream man-db groff-base bsdutils
  e2fsprogs mount
  exfat-fuse exfatprogs
)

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
