#!/usr/bin/env bash
# Configures and builds Tesselon in build/ (or in the folder named by BUILD_DIR); the arguments
# go to the configuration (-DTESSELON_TESTS=OFF, ...). BUILD_TARGET names the one target to build
# (all of them otherwise).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" --parallel ${BUILD_TARGET:+--target "$BUILD_TARGET"}
